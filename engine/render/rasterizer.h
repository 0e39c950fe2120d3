#pragma once
// The software rasterizer: paints a draw list over a target, source-over blending with straight alpha.
// A pixel belongs to a quad when its centre lies inside it (half-open), so quads that share an edge never
// paint a pixel twice. Images sample with the nearest pixel when drawn at their own size and bilinearly
// when scaled, never reading outside the piece a quad names (no bleeding from neighbours in an atlas).
#include "engine/render/draw_list.h"
#include "engine/render/render_target.h"

namespace engine::render {

void Rasterize(const DrawList& list, RenderTarget& target);
void RasterizeCommand(const DrawCommand& command, RenderTarget& target);

}  // namespace engine::render
