#pragma once
// A graphic that draws a line or block of text with a font asset and a style material.
#include <memory>
#include <string>

#include "engine/ui/graphic.h"

namespace engine::ui {

class FontAsset;
class MaterialAsset;

class TextLabel : public Graphic {
public:
    enum class Alignment : int32_t {
        TopLeft = 0,
        Top = 1,
        TopRight = 2,
        Left = 3,
        Center = 4,
        Right = 5,
        BottomLeft = 6,
        Bottom = 7,
        BottomRight = 8,
    };

    // What happens to lines that do not fit the rectangle's height: drawn past its edge, or left out.
    enum class Overflow : int32_t { Overflow = 0, Truncate = 1 };

    static void Describe(ClassBuilder<TextLabel>& c);
    const ClassDescription& Class() const override { return ClassOf<TextLabel>(); }

    std::string text;
    // None: the presenter's default font and style.
    std::shared_ptr<FontAsset> font;
    std::shared_ptr<MaterialAsset> fontMaterial;
    float fontSize = 36.0f;
    Alignment alignment = Alignment::TopLeft;
    // Whether markup tags in the text are read as styling rather than shown.
    bool richText = true;
    // Whether lines break at the rectangle's width (between words, or between ideographs); without it a
    // line only ends at a line break in the text.
    bool wordWrap = true;
    Overflow overflow = Overflow::Overflow;
};

}  // namespace engine::ui
