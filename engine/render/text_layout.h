#pragma once
// Text laid out for drawing: markup read, characters given to the faces that have them, each run shaped
// with HarfBuzz, lines broken at the width (between words, and between ideographs, which need no spaces),
// aligned in the rectangle, and every glyph rendered into the glyph atlas. The result is positions relative
// to the rectangle's top-left corner, in pixels, ready to be copied into a draw list.
//
// TextCache keeps each label's layout and gives it back as long as nothing it depends on changed (text,
// font, size, rectangle, alignment, wrapping, overflow, markup): unchanged text is never shaped again.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/color.h"
#include "engine/render/draw_list.h"
#include "engine/ui/text_label.h"

namespace engine::render {

class FontLibrary;
class GlyphAtlas;
struct GlyphImage;

struct TextStyle {
    std::shared_ptr<ui::FontAsset> font;  // null: the default fonts
    int pixelSize = 36;
    int width = 0;  // the rectangle, in pixels
    int height = 0;
    ui::TextLabel::Alignment alignment = ui::TextLabel::Alignment::TopLeft;
    bool wordWrap = true;
    ui::TextLabel::Overflow overflow = ui::TextLabel::Overflow::Overflow;
    bool richText = true;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct PlacedGlyph {
    const GlyphImage* image = nullptr;
    int x = 0;  // the bitmap's left column, right of the rectangle's left edge
    int y = 0;  // its bottom row, above the rectangle's top edge (so negative inside it)
    Color32 color;
    bool markupColor = false;  // colour from a <color> tag, instead of the label's
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    int lineCount = 0;
    float width = 0;   // the widest line
    float height = 0;  // the lines' total height
    PixelRect ink;     // the bounds of the glyphs' bitmaps, placed as they are
};

// Markup the labels understand: <color=#RGB>, <color=#RRGGBB>, <color=#RRGGBBAA> or <color=NAME> ... </color>;
// <b>, <i>, <size=...> and their closing tags are accepted and left out. Anything else stays as text.
struct MarkedText {
    std::string text;
    struct Span {
        size_t begin, end;
        Color32 color;
    };
    std::vector<Span> colors;
};
MarkedText ParseMarkup(std::string_view text);

class TextShaper {
public:
    TextShaper(FontLibrary& fonts, GlyphAtlas& atlas) : _fonts(fonts), _atlas(atlas) {}
    TextLayout Layout(std::string_view text, const TextStyle& style);
    // Texts shaped so far (one per Layout call with text in it).
    uint64_t ShapeCount() const { return _shapeCount; }

private:
    FontLibrary& _fonts;
    GlyphAtlas& _atlas;
    uint64_t _shapeCount = 0;
};

class TextCache {
public:
    explicit TextCache(TextShaper& shaper) : _shaper(shaper) {}
    // The layout of `label` with `style`, shaped again only when the text or the style changed.
    const TextLayout& Get(const ui::TextLabel& label, const TextStyle& style);
    // Ends a frame: layouts not asked for in the last kKeepFrames frames (labels gone or long hidden) are
    // forgotten.
    void EndFrame();
    static constexpr uint64_t kKeepFrames = 300;
    size_t Size() const { return _entries.size(); }

private:
    struct Entry {
        std::string text;
        TextStyle style;
        TextLayout layout;
        uint64_t lastUsed = 0;
    };
    TextShaper& _shaper;
    uint64_t _frame = 0;
    std::unordered_map<const ui::TextLabel*, Entry> _entries;
};

}  // namespace engine::render
