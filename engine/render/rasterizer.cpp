#include "engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::render {

namespace {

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
    d[0] = static_cast<uint8_t>(Div255(r * a + d[0] * keep));
    d[1] = static_cast<uint8_t>(Div255(g * a + d[1] * keep));
    d[2] = static_cast<uint8_t>(Div255(b * a + d[2] * keep));
    d[3] = static_cast<uint8_t>(a + Div255(d[3] * keep));
}

// First pixel whose centre is at or past `edge`.
inline int FirstPixel(float edge) {
    return static_cast<int>(std::ceil(edge - 0.5f));
}

struct WedgeTest {
    bool active = false;
    float cx, cy, sx, sy, start, sweep;
    bool clockwise;

    explicit WedgeTest(const Wedge& w) : active(w.active) {
        if (!active) return;
        constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
        if (std::fabs(w.sweep) >= kTurn - 1e-5f) {
            active = false;
            return;
        }
        cx = w.centerX;
        cy = w.centerY;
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
        float from = clockwise ? start - angle : angle - start;
        from = std::fmod(from, kTurn);
        if (from < 0) from += kTurn;
        return from <= sweep;
    }
};

}  // namespace

void RasterizeCommand(const DrawCommand& c, RenderTarget& target) {
    if (c.tint.a == 0 || !(c.x1 > c.x0) || !(c.y1 > c.y0)) return;
    PixelRect area{FirstPixel(c.x0), FirstPixel(c.y0), FirstPixel(c.x1), FirstPixel(c.y1)};
    area = area.Intersect(c.clip).Intersect({0, 0, target.Width(), target.Height()});
    if (area.Empty()) return;
    const WedgeTest wedge(c.wedge);
    const uint32_t tr = c.tint.r, tg = c.tint.g, tb = c.tint.b, ta = c.tint.a;

    if (c.source.format == SourceImage::Format::None || !c.source.pixels) {
        for (int y = area.y0; y < area.y1; ++y) {
            uint8_t* row = target.Row(y);
            for (int x = area.x0; x < area.x1; ++x)
                if (!wedge.active || wedge.Inside(x + 0.5f, y + 0.5f)) Blend(row + x * 4, tr, tg, tb, ta);
        }
        return;
    }

    const float du = (c.u1 - c.u0) / (c.x1 - c.x0);
    const float dv = (c.v1 - c.v0) / (c.y1 - c.y0);
    const SourceImage& src = c.source;
    // Samples stay inside the named piece of the image (and the image itself).
    const int minX = std::clamp(static_cast<int>(std::floor(std::min(c.u0, c.u1))), 0, src.width - 1);
    const int maxX = std::clamp(static_cast<int>(std::ceil(std::max(c.u0, c.u1))) - 1, 0, src.width - 1);
    const int minY = std::clamp(static_cast<int>(std::floor(std::min(c.v0, c.v1))), 0, src.height - 1);
    const int maxY = std::clamp(static_cast<int>(std::ceil(std::max(c.v0, c.v1))) - 1, 0, src.height - 1);
    const bool nearest = std::fabs(std::fabs(du) - 1.0f) < 0.02f && std::fabs(std::fabs(dv) - 1.0f) < 0.02f;

    if (src.format == SourceImage::Format::Coverage) {
        for (int y = area.y0; y < area.y1; ++y) {
            const int sy = std::clamp(static_cast<int>(std::floor(c.v0 + (y + 0.5f - c.y0) * dv)), minY, maxY);
            const uint8_t* srow = src.pixels + static_cast<size_t>(sy) * src.width;
            uint8_t* row = target.Row(y);
            for (int x = area.x0; x < area.x1; ++x) {
                const int sx = std::clamp(static_cast<int>(std::floor(c.u0 + (x + 0.5f - c.x0) * du)), minX, maxX);
                const uint32_t coverage = srow[sx];
                if (coverage == 0) continue;
                if (wedge.active && !wedge.Inside(x + 0.5f, y + 0.5f)) continue;
                Blend(row + x * 4, tr, tg, tb, Div255(coverage * ta));
            }
        }
        return;
    }

    const size_t stride = static_cast<size_t>(src.width) * 4;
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
        // Bilinear: weights in 1/256ths between the two nearest texel centres on each axis.
        const float fy = std::clamp(v - 0.5f, static_cast<float>(minY), static_cast<float>(maxY));
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, maxY);
        const uint32_t wy = static_cast<uint32_t>((fy - y0) * 256.0f);
        const uint8_t* r0 = src.pixels + stride * y0;
        const uint8_t* r1 = src.pixels + stride * y1;
        for (int x = area.x0; x < area.x1; ++x) {
            if (wedge.active && !wedge.Inside(x + 0.5f, y + 0.5f)) continue;
            const float fx =
                std::clamp(c.u0 + (x + 0.5f - c.x0) * du - 0.5f, static_cast<float>(minX), static_cast<float>(maxX));
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, maxX);
            const uint32_t wx = static_cast<uint32_t>((fx - x0) * 256.0f);
            const uint8_t* p00 = r0 + x0 * 4;
            const uint8_t* p01 = r0 + x1 * 4;
            const uint8_t* p10 = r1 + x0 * 4;
            const uint8_t* p11 = r1 + x1 * 4;
            uint32_t out[4];
            // Colours are weighted by their alpha so that transparent texels do not darken the edges.
            uint32_t w00 = (256 - wx) * (256 - wy) * p00[3], w01 = wx * (256 - wy) * p01[3];
            uint32_t w10 = (256 - wx) * wy * p10[3], w11 = wx * wy * p11[3];
            const uint32_t wsum = w00 + w01 + w10 + w11;
            if (wsum == 0) continue;
            const uint64_t ws = wsum;
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint32_t>(
                    (static_cast<uint64_t>(p00[k]) * w00 + static_cast<uint64_t>(p01[k]) * w01 +
                     static_cast<uint64_t>(p10[k]) * w10 + static_cast<uint64_t>(p11[k]) * w11 + ws / 2) /
                    ws);
            out[3] = (wsum + (1u << 15)) >> 16;
            Blend(row + x * 4, Div255(out[0] * tr), Div255(out[1] * tg), Div255(out[2] * tb), Div255(out[3] * ta));
        }
    }
}

void Rasterize(const DrawList& list, RenderTarget& target) {
    for (const DrawCommand& c : list.commands) RasterizeCommand(c, target);
}

}  // namespace engine::render
