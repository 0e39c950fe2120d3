#pragma once
// Which graphics lie under a screen point, topmost first. A graphic is a candidate when it is active and
// enabled, has raycastTarget, sits on a rectangle under an enabled root canvas, is not under a canvas group
// that lets rays through (blocksRaycasts off), contains the point in its rectangle, is not clipped away there by a mask
// above it, and accepts the location. Within a canvas, later in the depth-first drawing order is on top (children over
// their parent, later siblings over earlier ones); across root canvases, a higher sort order is on top.
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/pointer_event.h"

namespace engine::ui {

class Canvas;

// Hits on one canvas's tree, appended to `out` topmost first.
void RaycastCanvas(Canvas& canvas, Vector2 screenPoint, std::vector<GraphicHit>& out);
// Hits on every enabled root canvas, topmost first.
std::vector<GraphicHit> RaycastAll(Vector2 screenPoint);

}  // namespace engine::ui
