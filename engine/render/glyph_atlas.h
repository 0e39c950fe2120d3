#pragma once
// Rendered glyphs kept for reuse: coverage bitmaps packed into pages (rows bottom first, like every image
// the rasterizer reads), one entry per face, glyph and pixel size, rendered by FreeType the first time
// they are asked for. Pages are added as they fill; entries stay put, so a cached text layout can keep
// pointing at them.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/draw_list.h"

namespace engine::render {

class FontFace;

struct GlyphImage {
    SourceImage page;  // the page that holds it (format Coverage); pixels null for an empty glyph
    int x = 0, y = 0;  // its bottom-left corner in the page
    int width = 0, height = 0;
    int left = 0, top = 0;  // bitmap offset from the pen position: right, and up to its top row
};

class GlyphAtlas {
public:
    static constexpr int kPageSize = 1024;

    // The glyph at the face's current pixel size.
    const GlyphImage& Get(FontFace& face, uint32_t glyph);
    size_t PageCount() const { return _pages.size(); }
    size_t GlyphCount() const { return _glyphs.size(); }

private:
    struct Page {
        std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kPageSize) * kPageSize, 0);
        int shelfX = 0, shelfY = 0, shelfHeight = 0;
    };
    GlyphImage Place(int width, int height, const uint8_t* rowsTopFirst, int pitch);

    std::vector<std::unique_ptr<Page>> _pages;
    std::unordered_map<uint64_t, GlyphImage> _glyphs;
};

}  // namespace engine::render
