/*
 * Paints draw commands in list order, each blended over what is already there, so later ones end
 * up on top. RasterizeCommand reduces a quad to a rectangle of whole pixels inside its clip and
 * the target, then takes one of three paths: a plain colour, a coverage mask coloured by the tint,
 * or an RGBA image read by nearest texel or bilinearly. On each path an active wedge drops the
 * pixels outside its slice. Colours are 8-bit integers; Blend takes straight ones, and
 * BlendPremultiplied serves the bilinear mix.
 */
#include "engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace engine::render {

namespace {

// Divides by 255 with rounding and without a division, for products of two bytes (up to 65025).
// 200 * 128 = 25600 gives 100, as 25600 / 255 is 100.4.
inline uint32_t Div255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Source-over with straight alpha; `a` is the source's final alpha 0..255.
inline void Blend(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (a == 0) return;
    if (a == 255) {
        d[0] = static_cast<uint8_t>(r);
        d[1] = static_cast<uint8_t>(g);
        d[2] = static_cast<uint8_t>(b);
        d[3] = 255;
        return;
    }
    const uint32_t keep = 255 - a;
    // The two weights add up to 255, so the sum stays within Div255's range. 200 at alpha 128 over
    // 100 is (25600 + 12700) / 255, which gives 150.
    d[0] = static_cast<uint8_t>(Div255(r * a + d[0] * keep));
    d[1] = static_cast<uint8_t>(Div255(g * a + d[1] * keep));
    d[2] = static_cast<uint8_t>(Div255(b * a + d[2] * keep));
    d[3] = static_cast<uint8_t>(a + Div255(d[3] * keep));
}

// Source-over with a premultiplied source (colour already times alpha, 0..255 each).
inline void BlendPremultiplied(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (a == 0) return;
    const uint32_t keep = 255 - a;
    // Colour and alpha were rounded separately, so the sum can pass 255 slightly; without the
    // limit the byte would wrap round to black. Alpha needs none, since a + keep is 255.
    d[0] = static_cast<uint8_t>(std::min<uint32_t>(255, r + Div255(d[0] * keep)));
    d[1] = static_cast<uint8_t>(std::min<uint32_t>(255, g + Div255(d[1] * keep)));
    d[2] = static_cast<uint8_t>(std::min<uint32_t>(255, b + Div255(d[2] * keep)));
    d[3] = static_cast<uint8_t>(a + Div255(d[3] * keep));
}

// First pixel whose centre is at or past `edge`.
inline int FirstPixel(float edge) {
    // Far beyond any target, clamped so that the conversion stays defined.
    return static_cast<int>(std::ceil(std::clamp(edge, -1e7f, 1e7f) - 0.5f));
}

// Tests whether a point lies in a slice of an ellipse, with the divisions done once per quad. When
// `active` is false the other fields may be unset, so callers check it before calling Inside.
struct WedgeTest {
    bool active = false;
    float cx, cy, sx, sy, start, sweep;
    bool clockwise;

    explicit WedgeTest(const Wedge& w) : active(w.active) {
        if (!active) return;
        constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
        // A full turn leaves nothing out, so the test is switched off and the quad can take the
        // faster paths.
        if (std::fabs(w.sweep) >= kTurn - 1e-5f) {
            active = false;
            return;
        }
        cx = w.centerX;
        cy = w.centerY;
        // Scaling by the extents turns the ellipse into a circle before the angle is taken. An
        // extent of zero or less falls back to 1 to avoid dividing by zero.
        sx = w.extentX > 0 ? 1.0f / w.extentX : 1.0f;
        sy = w.extentY > 0 ? 1.0f / w.extentY : 1.0f;
        start = w.start;
        sweep = std::fabs(w.sweep);
        clockwise = w.sweep < 0;
    }
    bool Inside(float px, float py) const {
        constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
        if (sweep <= 0) return false;
        const float angle = std::atan2((py - cy) * sy, (px - cx) * sx);
        // Distance turned from the start in the sweep's direction, brought into 0 to one turn.
        // With start 90 degrees and a clockwise sweep of 90, a point at 45 gives 45 and is inside;
        // one at 180 gives -90, becomes 270 and is outside.
        float from = clockwise ? start - angle : angle - start;
        from = std::fmod(from, kTurn);
        if (from < 0) from += kTurn;
        return from <= sweep;
    }
};

}  // namespace

void RasterizeCommand(const DrawCommand& c, RenderTarget& target) {
    // Written as !(a > b) so that NaN corners are rejected along with empty and reversed quads.
    if (c.tint.a == 0 || !(c.x1 > c.x0) || !(c.y1 > c.y0)) return;
    // Both ends use the same rounding, which makes the ranges half-open: 10.2 to 12.5 covers
    // pixels 10 and 11, and a neighbour starting at 12.5 begins with 12.
    PixelRect area{FirstPixel(c.x0), FirstPixel(c.y0), FirstPixel(c.x1), FirstPixel(c.y1)};
    // From here on each x and y lies inside the target, so the loops index rows without further
    // checks.
    area = area.Intersect(c.clip).Intersect({0, 0, target.Width(), target.Height()});
    if (area.Empty()) return;
    const WedgeTest wedge(c.wedge);
    const uint32_t tr = c.tint.r, tg = c.tint.g, tb = c.tint.b, ta = c.tint.a;

    if (c.source.format == SourceImage::Format::None || !c.source.pixels) {
        // An opaque fill replaces what is there, so whole pixels are written without reading the
        // target. Going through memcpy keeps the r, g, b, a byte order on any machine.
        if (ta == 255 && !wedge.active) {
            const uint8_t px[4] = {c.tint.r, c.tint.g, c.tint.b, 255};
            uint32_t value;
            std::memcpy(&value, px, 4);
            for (int y = area.y0; y < area.y1; ++y) {
                uint8_t* row = target.Row(y) + area.x0 * 4;
                for (int x = area.x0; x < area.x1; ++x, row += 4) std::memcpy(row, &value, 4);
            }
            return;
        }
        for (int y = area.y0; y < area.y1; ++y) {
            uint8_t* row = target.Row(y);
            for (int x = area.x0; x < area.x1; ++x)
                if (!wedge.active || wedge.Inside(x + 0.5f, y + 0.5f)) Blend(row + x * 4, tr, tg, tb, ta);
        }
        return;
    }

    // Texels stepped per pixel. The u and v values are in texels, and a reversed pair gives a
    // negative step, which mirrors the image.
    const float du = (c.u1 - c.u0) / (c.x1 - c.x0);
    const float dv = (c.v1 - c.v0) / (c.y1 - c.y0);
    const SourceImage& src = c.source;
    // Samples stay inside the named piece of the image (and the image itself).
    const int minX = std::clamp(static_cast<int>(std::floor(std::min(c.u0, c.u1))), 0, src.width - 1);
    // The end is exclusive: u from 4 to 12 allows texels 4 to 11.
    const int maxX = std::clamp(static_cast<int>(std::ceil(std::max(c.u0, c.u1))) - 1, 0, src.width - 1);
    const int minY = std::clamp(static_cast<int>(std::floor(std::min(c.v0, c.v1))), 0, src.height - 1);
    const int maxY = std::clamp(static_cast<int>(std::ceil(std::max(c.v0, c.v1))) - 1, 0, src.height - 1);
    // About one texel per pixel on both axes, mirrored or not, needs no mixing.
    const bool nearest = std::fabs(std::fabs(du) - 1.0f) < 0.02f && std::fabs(std::fabs(dv) - 1.0f) < 0.02f;

    if (src.format == SourceImage::Format::Coverage) {
        for (int y = area.y0; y < area.y1; ++y) {
            // Sampled at the pixel's centre: with v0 4, y0 10 and a step of 1, pixel row 10 reads
            // 4.5, which is texel row 4.
            const int sy = std::clamp(static_cast<int>(std::floor(c.v0 + (y + 0.5f - c.y0) * dv)), minY, maxY);
            const uint8_t* srow = src.pixels + static_cast<size_t>(sy) * src.width;
            uint8_t* row = target.Row(y);
            for (int x = area.x0; x < area.x1; ++x) {
                const int sx = std::clamp(static_cast<int>(std::floor(c.u0 + (x + 0.5f - c.x0) * du)), minX, maxX);
                const uint32_t coverage = srow[sx];
                // Tested before the wedge, which costs an atan2 per pixel.
                if (coverage == 0) continue;
                if (wedge.active && !wedge.Inside(x + 0.5f, y + 0.5f)) continue;
                Blend(row + x * 4, tr, tg, tb, Div255(coverage * ta));
            }
        }
        return;
    }

    const size_t stride = static_cast<size_t>(src.width) * 4;
    struct Column {
        int left, right;  // byte offsets of the two texels in a row
        uint32_t weight;  // of the right one, in 1/256ths
    };
    // Kept between calls to reuse its memory, one per thread. It must be cleared for each quad,
    // because being empty is what makes the first bilinear row fill it.
    thread_local std::vector<Column> columns;
    columns.clear();
    for (int y = area.y0; y < area.y1; ++y) {
        uint8_t* row = target.Row(y);
        const float v = c.v0 + (y + 0.5f - c.y0) * dv;
        if (nearest) {
            const int sy = std::clamp(static_cast<int>(std::floor(v)), minY, maxY);
            const uint8_t* srow = src.pixels + stride * sy;
            for (int x = area.x0; x < area.x1; ++x) {
                const int sx = std::clamp(static_cast<int>(std::floor(c.u0 + (x + 0.5f - c.x0) * du)), minX, maxX);
                const uint8_t* s = srow + sx * 4;
                if (s[3] == 0) continue;
                if (wedge.active && !wedge.Inside(x + 0.5f, y + 0.5f)) continue;
                Blend(row + x * 4, Div255(s[0] * tr), Div255(s[1] * tg), Div255(s[2] * tb), Div255(s[3] * ta));
            }
            continue;
        }
        // Bilinear: weights in 1/256ths between the two nearest texel centres on each axis, mixed with
        // premultiplied alpha so that transparent texels do not darken the edges of what they border. The
        // columns' texels and weights are the same on every row: they are worked out once per quad.
        const float fy = std::clamp(v - 0.5f, static_cast<float>(minY), static_cast<float>(maxY));
        // fy is never negative, so the cast rounds down. Texel centres lie at halves, hence the
        // 0.5 taken off above: v 3.75 gives fy 3.25, so rows 3 and 4 with wy 64, a quarter of the
        // way to row 4.
        const int y0 = static_cast<int>(fy);
        // On the last allowed row both rows are the same one, so nothing beyond the piece is read.
        const int y1 = std::min(y0 + 1, maxY);
        const uint32_t wy = static_cast<uint32_t>((fy - static_cast<float>(y0)) * 256.0f);
        const uint8_t* r0 = src.pixels + stride * y0;
        const uint8_t* r1 = src.pixels + stride * y1;
        if (columns.empty()) {
            columns.resize(static_cast<size_t>(area.x1 - area.x0));
            for (int x = area.x0; x < area.x1; ++x) {
                const float fx = std::clamp(c.u0 + (x + 0.5f - c.x0) * du - 0.5f, static_cast<float>(minX),
                                            static_cast<float>(maxX));
                const int x0 = static_cast<int>(fx);
                columns[x - area.x0] = {x0 * 4, std::min(x0 + 1, maxX) * 4,
                                        static_cast<uint32_t>((fx - static_cast<float>(x0)) * 256.0f)};
            }
        }
        for (int x = area.x0; x < area.x1; ++x) {
            if (wedge.active && !wedge.Inside(x + 0.5f, y + 0.5f)) continue;
            const Column& col = columns[x - area.x0];
            const uint8_t* p[4] = {r0 + col.left, r0 + col.right, r1 + col.left, r1 + col.right};
            uint32_t q[4];
            for (int k = 0; k < 4; ++k) std::memcpy(&q[k], p[k], 4);
            // Comparing whole pixels as words catches the inside of plain areas, where the
            // straight-alpha Blend will do.
            if (q[0] == q[1] && q[0] == q[2] && q[0] == q[3]) {  // a flat area: no mixing needed
                if (p[0][3] == 0) continue;
                Blend(row + x * 4, Div255(p[0][0] * tr), Div255(p[0][1] * tg), Div255(p[0][2] * tb),
                      Div255(p[0][3] * ta));
                continue;
            }
            const uint32_t wx = col.weight;
            // In the order of p; the four add up to 65536. With wx 64 and wy 128 they are 24576,
            // 8192, 24576 and 8192.
            const uint32_t w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
            uint32_t alpha = 0, color[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const uint32_t a = p[k][3];
                if (a == 0) continue;
                alpha += w[k] * a;
                // c * a <= 65025, the weights (in 1/256ths here) sum to 256: the sums fit in 32 bits.
                color[0] += (w[k] >> 8) * (p[k][0] * a);
                color[1] += (w[k] >> 8) * (p[k][1] * a);
                color[2] += (w[k] >> 8) * (p[k][2] * a);
            }
            if (alpha == 0) continue;
            // Adding half before the shift rounds the mean alpha: two opaque and two clear texels
            // of equal weight sum to 8355840, which gives 128.
            const uint32_t sa = Div255(((alpha + (1u << 15)) >> 16) * ta);
            // Premultiplied colour 0..255, then the tint and its alpha.
            const uint32_t pr = Div255(Div255(Div255(color[0] >> 8) * tr) * ta);
            // In that same case, with a green of 200 in the opaque texels, color[1] is 6528000;
            // shifted and divided it gives 100, which is 200 at half alpha.
            const uint32_t pg = Div255(Div255(Div255(color[1] >> 8) * tg) * ta);
            const uint32_t pb = Div255(Div255(Div255(color[2] >> 8) * tb) * ta);
            BlendPremultiplied(row + x * 4, pr, pg, pb, sa);
        }
    }
}

void Rasterize(const DrawList& list, RenderTarget& target) {
    for (const DrawCommand& c : list.commands) RasterizeCommand(c, target);
}

}  // namespace engine::render
