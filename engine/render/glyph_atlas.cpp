/*
 * Renders glyphs through FreeType on first request, packs their grey bitmaps in rows ("shelves")
 * on square pages, and serves them from a cache afterwards. Get builds the key from the face's
 * current size, so the caller sets that size first; on a miss it renders and lets Place copy the
 * bitmap into the last page.
 */
#include "engine/render/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "engine/render/font_library.h"

namespace engine::render {

namespace {
constexpr int kPadding = 1;  // an empty pixel between glyphs, so bilinear reads never mix two of them
}

const GlyphImage& GlyphAtlas::Get(FontFace& face, uint32_t glyph) {
    // The glyph takes bits 0 to 23, the size starts at bit 24 and the face id at bit 44: face 2,
    // size 16, glyph 36 gives 2 << 44 | 16 << 24 | 36.
    const uint64_t key =
        (static_cast<uint64_t>(face.Id()) << 44) | (static_cast<uint64_t>(face.PixelSize()) << 24) | (glyph & 0xFFFFFF);
    if (auto found = _glyphs.find(key); found != _glyphs.end()) return found->second;
    // A glyph that fails to load or has no pixels, such as a space, is cached like this as well
    // and not tried again.
    GlyphImage image;
    FT_Face ft = face.Face();
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0 &&
        FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bitmap = ft->glyph->bitmap;
        const int width = static_cast<int>(bitmap.width);
        const int height = static_cast<int>(bitmap.rows);
        if (width > 0 && height > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && width + 2 * kPadding <= kPageSize &&
            height + 2 * kPadding <= kPageSize)
            image = Place(width, height, bitmap.buffer, bitmap.pitch);
        // Place's result replaces the whole record, so the offsets are filled in after it.
        image.left = ft->glyph->bitmap_left;
        image.top = ft->glyph->bitmap_top;
    }
    return _glyphs.emplace(key, image).first->second;
}

// Expects a bitmap that fits an empty page, which Get has checked. Rows are flipped: with height 3
// placed at y 1, bitmap row 0 lands in page row 3.
GlyphImage GlyphAtlas::Place(int width, int height, const uint8_t* rowsTopFirst, int pitch) {
    const int w = width + kPadding, h = height + kPadding;
    Page* page = _pages.empty() ? nullptr : _pages.back().get();
    // At shelfX 1000 a glyph 30 wide needs 31, passes 1024 and opens a new shelf above the tallest
    // glyph of this one.
    if (page && page->shelfX + w > kPageSize) {
        page->shelfY += page->shelfHeight;
        page->shelfX = kPadding;
        page->shelfHeight = 0;
    }
    // Only the last page is filled; space left on earlier ones is not revisited.
    if (!page || page->shelfY + h > kPageSize) {
        _pages.push_back(std::make_unique<Page>());
        page = _pages.back().get();
        page->shelfX = page->shelfY = kPadding;
    }
    GlyphImage image;
    image.x = page->shelfX;
    image.y = page->shelfY;
    image.width = width;
    image.height = height;
    // The bitmap's top row goes to the highest row of its place.
    for (int row = 0; row < height; ++row)
        std::memcpy(&page->pixels[static_cast<size_t>(image.y + height - 1 - row) * kPageSize + image.x],
                    rowsTopFirst + static_cast<ptrdiff_t>(row) * pitch, static_cast<size_t>(width));
    page->shelfX += w;
    page->shelfHeight = std::max(page->shelfHeight, h);
    image.page = SourceImage{page->pixels.data(), kPageSize, kPageSize, SourceImage::Format::Coverage};
    return image;
}

}  // namespace engine::render
