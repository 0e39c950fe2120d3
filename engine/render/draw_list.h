#pragma once
// One frame's drawing as a flat list of axis-aligned quads in target pixels (origin bottom-left, y up), in
// painting order. Each quad is a plain colour, a piece of an RGBA image (sprites) or of a coverage image
// (glyphs), times a tint, clipped to a pixel rectangle (masks and the target), optionally cut to a wedge
// (radial fills). The rasterizer draws it; nothing in it refers back to the scene.
#include <cstdint>
#include <vector>

#include "engine/core/color.h"

namespace engine::render {

struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive

    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    PixelRect Intersect(const PixelRect& o) const {
        return {x0 > o.x0 ? x0 : o.x0, y0 > o.y0 ? y0 : o.y0, x1 < o.x1 ? x1 : o.x1, y1 < o.y1 ? y1 : o.y1};
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Pixels a quad samples: rows bottom first, `width` pixels per row.
struct SourceImage {
    enum class Format : uint8_t { None, Rgba, Coverage };
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    Format format = Format::None;
};

// Keeps the part of a quad inside a wedge around a centre. Angles are radians counter-clockwise from +x,
// measured with the offsets from the centre divided by (extentX, extentY) so that a wedge reaches the
// corners of the area it fills whatever its aspect. sweep < 0 turns clockwise.
struct Wedge {
    bool active = false;
    float centerX = 0, centerY = 0;
    float extentX = 1, extentY = 1;
    float start = 0;
    float sweep = 0;
};

struct DrawCommand {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // target pixels
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // source pixels, mapped onto x0..x1 and y0..y1
    SourceImage source;
    Color32 tint{255, 255, 255, 255};
    PixelRect clip;
    Wedge wedge;
};

struct DrawList {
    std::vector<DrawCommand> commands;
    void Clear() { commands.clear(); }
};

}  // namespace engine::render
