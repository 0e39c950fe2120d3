/*
 * Turns a label's text into glyph bitmaps placed in pixels. Layout strips the markup into plain
 * text and colour spans, splits the text at newlines, cuts each paragraph into runs of one face,
 * shapes them with HarfBuzz, breaks lines, and only then aligns the lines and fetches images from
 * the atlas. Byte offsets into the stripped text tie the stages together: a glyph's cluster is
 * what finds its colour span at the end. TextCache stands in front and calls Layout only for a new
 * entry or a changed text or style; the frame counter that EndFrame advances decides which entries
 * are dropped.
 */
#include "engine/render/text_layout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/render/font_library.h"
#include "engine/render/glyph_atlas.h"

namespace engine::render {

namespace {

using Alignment = ui::TextLabel::Alignment;

// Decodes one UTF-8 character at `i`, advancing it; malformed bytes read as U+FFFD one byte at a time.
char32_t NextCodepoint(std::string_view s, size_t& i) {
    // The caller must make sure that `i` is inside the text, since this byte is read unchecked;
    // the bytes after it are bounds-checked by `continuation`.
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto continuation = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // How many continuation bytes must follow. Stray continuation bytes (0x80 to 0xBF) and 0xC0
    // and 0xC1, which could only begin overlong forms, give -1.
    int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
    if (extra < 0) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1 and the mask 0x1F,
    // so c starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    char32_t c = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if (!continuation(i + k)) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read again as
            // the start of its own character.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += extra + 1;
    return c;
}

bool IsWideScript(char32_t c) {
    // Ideographs, kana, hangul and their punctuation: a line may break between any two of them.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Layout uses this in three ways: a space chooses no face, a line may break after it, and it is
// trimmed from the end of a line.
bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}

// Takes a name (matched case-sensitively) or # with 3, 4, 6 or 8 hex digits. No value makes
// ParseMarkup keep the whole tag as text.
std::optional<Color32> ParseColor(std::string_view v) {
    static const struct {
        const char* name;
        Color32 color;
    } kNamed[] = {{"white", {255, 255, 255}}, {"black", {0, 0, 0}},       {"red", {255, 0, 0}},
                  {"green", {0, 255, 0}},     {"blue", {0, 0, 255}},      {"yellow", {255, 235, 4}},
                  {"orange", {255, 128, 0}},  {"grey", {128, 128, 128}},  {"gray", {128, 128, 128}},
                  {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}}, {"purple", {160, 32, 240}}};
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    for (const auto& n : kNamed)
        if (v == n.name) return n.color;
    if (v.empty() || v[0] != '#') return std::nullopt;
    v.remove_prefix(1);
    auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    std::vector<int> digits;
    for (char ch : v) {
        int d = hex(ch);
        if (d < 0) return std::nullopt;
        digits.push_back(d);
    }
    if (digits.size() == 3 || digits.size() == 4) {
        uint8_t c[4] = {255, 255, 255, 255};
        // Multiplying by 17 repeats the digit: 8 becomes 136, which is 0x88, and F becomes 255.
        // With three digits the alpha keeps its preset 255.
        for (size_t k = 0; k < digits.size(); ++k) c[k] = static_cast<uint8_t>(digits[k] * 17);
        return Color32(c[0], c[1], c[2], c[3]);
    }
    if (digits.size() == 6 || digits.size() == 8) {
        uint8_t c[4] = {255, 255, 255, 255};
        for (size_t k = 0; k < digits.size() / 2; ++k)
            c[k] = static_cast<uint8_t>(digits[2 * k] * 16 + digits[2 * k + 1]);
        return Color32(c[0], c[1], c[2], c[3]);
    }
    return std::nullopt;
}

// One glyph as HarfBuzz returns it, before lines are broken, with lengths in pixels. The face
// travels with it because a glyph index means something only within its own face.
struct ShapedGlyph {
    FontFace* face;
    uint32_t glyph;
    uint32_t cluster;  // byte offset of its character in the text
    float advance, offsetX, offsetY;
    char32_t character;  // the first character of its cluster
};

}  // namespace

// Span offsets count bytes of the output, not of the source: "a<color=red>b</color>c" gives the
// text "abc" and a red span from 1 to 2, end excluded.
MarkedText ParseMarkup(std::string_view text) {
    MarkedText out;
    std::vector<std::pair<size_t, Color32>> open;  // start in the output, colour
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const size_t close = text.find('>', i);
            if (close != std::string_view::npos) {
                std::string_view tag = text.substr(i + 1, close - i - 1);
                bool known = true;
                if (tag.rfind("color=", 0) == 0) {
                    if (auto color = ParseColor(tag.substr(6)))
                        open.emplace_back(out.text.size(), *color);
                    else
                        known = false;
                } else if (tag == "/color") {
                    // A closing tag with nothing open records no span but is still left out of the
                    // text.
                    if (!open.empty()) {
                        out.colors.push_back({open.back().first, out.text.size(), open.back().second});
                        open.pop_back();
                    }
                } else if (!(tag == "b" || tag == "/b" || tag == "i" || tag == "/i" || tag.rfind("size=", 0) == 0 ||
                             tag == "/size")) {
                    known = false;
                }
                if (known) {
                    i = close + 1;
                    continue;
                }
            }
        }
        // An unknown tag loses nothing: only its '<' is copied here and scanning goes on right
        // after it. In "<<b>" the first '<' pairs with the '>' as the unknown tag "<b" and is
        // kept, then "<b>" is recognised and dropped, leaving "<".
        out.text += text[i++];
    }
    // A tag left open colours the rest of the text; inner spans were recorded first and stay on top.
    while (!open.empty()) {
        // The innermost open tag is popped first and each insert goes to the front, so outer tags
        // end up before inner ones. Layout lets the last covering span win, which among these is
        // the innermost.
        out.colors.insert(out.colors.begin(), {open.back().first, out.text.size(), open.back().second});
        open.pop_back();
    }
    return out;
}

// Empty text, a size of zero or less, or an empty font chain gives an empty layout and leaves the
// shape count alone.
TextLayout TextShaper::Layout(std::string_view source, const TextStyle& style) {
    TextLayout layout;
    if (source.empty() || style.pixelSize <= 0) return layout;
    const std::vector<FontFace*>& chain = _fonts.Chain(style.font);
    if (chain.empty()) return layout;
    ++_shapeCount;

    MarkedText marked = style.richText ? ParseMarkup(source) : MarkedText{std::string(source), {}};
    const std::string& text = marked.text;
    // The size is state of the face, and other styles may have left another one there, so it is
    // set before any metrics are read or text is shaped.
    for (FontFace* face : chain) face->SetPixelSize(style.pixelSize);
    FontFace& primary = *chain.front();
    const float ascender = primary.Ascender();
    // Never below the pixel size, hence at least 1, which the division by it under Truncate relies
    // on.
    const float lineHeight = std::max(primary.LineHeight(), static_cast<float>(style.pixelSize));
    // With an infinite width the overflow test below is never true, so only newlines end a line.
    const float maxWidth = style.wordWrap && style.width > 0 ? static_cast<float>(style.width) : INFINITY;

    struct Line {
        std::vector<ShapedGlyph> glyphs;
        float width = 0;
    };
    std::vector<Line> lines;
    // One buffer serves every run and is destroyed after the loop; a return added in between would
    // leak it.
    hb_buffer_t* buffer = hb_buffer_create();

    size_t paragraphStart = 0;
    // The comparison includes the end of the text, so "a\n" gives two lines, the second empty, and
    // text made only of tags still gives one empty line.
    while (paragraphStart <= text.size()) {
        size_t paragraphEnd = text.find('\n', paragraphStart);
        if (paragraphEnd == std::string::npos) paragraphEnd = text.size();
        std::string_view paragraph(text.data() + paragraphStart, paragraphEnd - paragraphStart);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);

        // Runs of characters drawn with the same face: the first in the chain that has the character;
        // spaces and characters no face has stay with the run they are in.
        std::vector<ShapedGlyph> shaped;
        size_t i = 0;
        while (i < paragraph.size()) {
            const size_t runStart = i;
            FontFace* runFace = nullptr;
            while (i < paragraph.size()) {
                size_t next = i;
                const char32_t c = NextCodepoint(paragraph, next);
                FontFace* face = nullptr;
                if (!IsSpace(c))
                    for (FontFace* candidate : chain)
                        if (candidate->HasCharacter(c)) {
                            face = candidate;
                            break;
                        }
                // Leading spaces leave the run without a face until the first character that has
                // one, and so join that character's run.
                if (!runFace) runFace = face;
                // Leaves before `i` advances, so this character opens the next run. The first face
                // found becomes the run's own, so each run takes at least one character.
                if (face && face != runFace) break;
                i = next;
            }
            if (!runFace) runFace = &primary;
            hb_buffer_clear_contents(buffer);
            // The whole paragraph is passed with the run as a slice of it: HarfBuzz sees the
            // neighbouring characters as context, and clusters count from the start of the
            // paragraph.
            hb_buffer_add_utf8(buffer, paragraph.data(), static_cast<int>(paragraph.size()),
                               static_cast<unsigned>(runStart), static_cast<int>(i - runStart));
            // Set before the guess, which fills in only what is still unset. Glyphs then come out
            // in text order, as the line breaking below assumes.
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(runFace->Shaper(), buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned k = 0; k < count; ++k) {
                size_t at = infos[k].cluster;
                const char32_t c = NextCodepoint(paragraph, at);
                // After shaping, `codepoint` holds a glyph index. Adding paragraphStart turns the
                // cluster into an offset in the whole text, as colour spans use; positions are in
                // 64ths of a pixel, so 640 means 10.
                shaped.push_back({runFace, infos[k].codepoint, static_cast<uint32_t>(infos[k].cluster + paragraphStart),
                                  positions[k].x_advance / 64.0f, positions[k].x_offset / 64.0f,
                                  positions[k].y_offset / 64.0f, c});
            }
        }

        // Greedy line breaking: a line may end before a glyph that follows a space, or between two glyphs
        // when either is an ideograph; a word longer than the line is cut where it overflows.
        size_t lineStart = 0;
        float x = 0;
        size_t lastBreak = 0;
        // Trailing spaces go before the width is summed, so they do not shift centred or
        // right-aligned lines. An empty range still adds a line, which keeps the height of blank
        // lines.
        auto emit = [&](size_t from, size_t to) {
            Line line;
            line.glyphs.assign(shaped.begin() + static_cast<ptrdiff_t>(from),
                               shaped.begin() + static_cast<ptrdiff_t>(to));
            while (!line.glyphs.empty() && IsSpace(line.glyphs.back().character)) line.glyphs.pop_back();
            for (const auto& g : line.glyphs) line.width += g.advance;
            lines.push_back(std::move(line));
        };
        for (size_t k = 0; k < shaped.size(); ++k) {
            const ShapedGlyph& g = shaped[k];
            if (k > lineStart) {
                const ShapedGlyph& previous = shaped[k - 1];
                if ((IsSpace(previous.character) && !IsSpace(g.character)) || IsWideScript(g.character) ||
                    IsWideScript(previous.character))
                    lastBreak = k;
            }
            // A line keeps at least one glyph however narrow the width, and spaces may hang over
            // the edge. With a width of 50 and advances of 10, "abc defg" overflows at 'e'; the
            // cut falls before 'd', "abc" is emitted with width 30, and x restarts at 10 for the
            // 'd' already passed.
            if (x + g.advance > maxWidth && k > lineStart && !IsSpace(g.character)) {
                const size_t cut = lastBreak > lineStart ? lastBreak : k;
                emit(lineStart, cut);
                lineStart = cut;
                lastBreak = cut;
                x = 0;
                for (size_t j = cut; j < k; ++j) x += shaped[j].advance;
            }
            x += g.advance;
        }
        emit(lineStart, shaped.size());
        paragraphStart = paragraphEnd + 1;
    }
    hb_buffer_destroy(buffer);

    // Lines that do not fit the height are left out when truncating (the first one included).
    size_t shown = lines.size();
    if (style.overflow == ui::TextLabel::Overflow::Truncate) {
        // Half a pixel of tolerance: a height of 80 with lines of 40.2 shows two lines, where a
        // strict division would give one.
        const float room = static_cast<float>(style.height) + 0.5f;
        shown = static_cast<size_t>(std::max(0.0f, std::floor(room / lineHeight)));
        shown = std::min(shown, lines.size());
    }
    layout.lineCount = static_cast<int>(shown);
    layout.height = lineHeight * static_cast<float>(shown);
    // Relies on the enum running row by row, three to a row: value 5 is column 2, row 1, so right
    // and middle.
    const int column = static_cast<int>(style.alignment) % 3;  // 0 left, 1 centre, 2 right
    const int row = static_cast<int>(style.alignment) / 3;     // 0 top, 1 middle, 2 bottom
    // y grows upwards from the rectangle's top edge. With a height of 100 and a block of 40,
    // middle starts at -30 and bottom at -60; a block of 140 in the middle starts at +20, above
    // the rectangle.
    const float blockTop = row == 0   ? 0.0f
                           : row == 1 ? -(static_cast<float>(style.height) - layout.height) * 0.5f
                                      : -(static_cast<float>(style.height) - layout.height);

    for (size_t l = 0; l < shown; ++l) {
        const Line& line = lines[l];
        layout.width = std::max(layout.width, line.width);
        const float startX = column == 0   ? 0.0f
                             : column == 1 ? (static_cast<float>(style.width) - line.width) * 0.5f
                                           : static_cast<float>(style.width) - line.width;
        const float baseline = std::round(blockTop - ascender - lineHeight * static_cast<float>(l));
        // Only the start is rounded; the pen then keeps its fractions and each glyph is rounded on
        // its own, so errors do not add up. Advances of 7.4 from 0 put glyphs at 0, 7 and 15.
        float pen = std::round(startX);
        for (const ShapedGlyph& g : line.glyphs) {
            // The atlas is handed the face but no size, so the face must be at this style's size
            // when asked.
            g.face->SetPixelSize(style.pixelSize);
            const GlyphImage& image = _atlas.Get(*g.face, g.glyph);
            if (image.page.pixels) {
                PlacedGlyph placed;
                // A pointer, not a copy: the layout can be drawn only as long as the image stays
                // where it is.
                placed.image = &image;
                placed.x = static_cast<int>(std::lround(pen + g.offsetX)) + image.left;
                // `top` is measured up from the baseline and y names the bottom row: baseline -30,
                // top 20 and height 25 give -35.
                placed.y = static_cast<int>(std::lround(baseline + g.offsetY)) + image.top - image.height;
                for (const auto& span : marked.colors)
                    if (span.begin <= g.cluster && g.cluster < span.end) {
                        placed.color = span.color;
                        placed.markupColor = true;
                    }
                const PixelRect bounds{placed.x, placed.y, placed.x + image.width, placed.y + image.height};
                layout.ink = layout.glyphs.empty()
                                 ? bounds
                                 : PixelRect{std::min(layout.ink.x0, bounds.x0), std::min(layout.ink.y0, bounds.y0),
                                             std::max(layout.ink.x1, bounds.x1), std::max(layout.ink.y1, bounds.y1)};
                layout.glyphs.push_back(placed);
            }
            // Outside the bitmap test, so glyphs without pixels, such as spaces, still move the
            // pen.
            pen += g.advance;
        }
    }
    return layout;
}

// Entries are keyed by the label's address, which is never dereferenced later, and a new label at
// a reused address is caught by the comparison of text and style. The reference holds until the
// entry is laid out again or dropped by EndFrame.
const TextLayout& TextCache::Get(const ui::TextLabel& label, const TextStyle& style) {
    Entry& entry = _entries[&label];
    if (entry.lastUsed == 0 || entry.text != label.text || !(entry.style == style)) {
        entry.text = label.text;
        entry.style = style;
        entry.layout = _shaper.Layout(label.text, style);
    }
    // The 1 is added so that use in frame 0 differs from the 0 that marks a new entry.
    entry.lastUsed = _frame + 1;
    return entry.layout;
}

// Sweeps only every 60th frame, so entries can outlive kKeepFrames a little: one last used in
// frame 0 has lastUsed 1, survives the sweep at 300 and goes at 360.
void TextCache::EndFrame() {
    ++_frame;
    if (_frame % 60 != 0) return;
    std::erase_if(_entries, [this](const auto& item) { return item.second.lastUsed + kKeepFrames < _frame; });
}

}  // namespace engine::render
