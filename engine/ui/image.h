#pragma once
// A graphic that draws a sprite (or a plain rectangle of its colour when it has none): stretched over the
// rectangle, nine-sliced along the sprite's border, tiled, or partly filled as a bar or a dial.
#include <memory>

#include "engine/ui/fraction.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

class Sprite;

class Image : public Graphic {
public:
    // Tiled repeats the sprite at its own size over the rectangle (its middle only, when it has a border).
    enum class Type : int32_t { Simple = 0, Sliced = 1, Filled = 2, Tiled = 3 };
    enum class FillMethod : int32_t { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    // Where the fill starts, read per method: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top;
    // Radial90 0..3 the corners bottom-left, top-left, top-right, bottom-right; Radial180 and Radial360
    // 0..3 the sides bottom, left, top, right.

    static void Describe(ClassBuilder<Image>& c);
    const ClassDescription& Class() const override { return ClassOf<Image>(); }

    std::shared_ptr<Sprite> sprite;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int32_t fillOrigin = 0;
    Fraction fillAmount = 1.0f;
    bool fillClockwise = true;
    // Sliced drawing: whether the middle piece is drawn.
    bool fillCenter = true;
    // Simple and filled drawing: keep the sprite's aspect inside the rectangle.
    bool preserveAspect = false;

    bool HasBorder() const;
    // How the presenter draws: a sliced image whose sprite has no border is drawn whole, like a simple one.
    bool DrawsSliced() const { return type == Type::Sliced && HasBorder(); }
    bool DrawsFilled() const { return type == Type::Filled; }
};

}  // namespace engine::ui
