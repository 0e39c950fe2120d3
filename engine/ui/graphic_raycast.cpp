/*
 * Flattens each canvas's tree into drawing order, then tests it backwards, so hits come out
 * topmost first. RaycastAll does the same with the canvases, and callers take the first hit as the
 * one under the pointer.
 */
#include "engine/ui/graphic_raycast.h"

#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mask.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

namespace {
void CollectInDrawOrder(const SceneObject& object, std::vector<Graphic*>& out) {
    // Returning here also skips the children, so an inactive parent hides its whole subtree from
    // rays.
    if (!object.ActiveInHierarchy() || object.IsBeingDestroyed()) return;
    // Index loop rather than GetComponents: no list made per object on the hit path.
    for (size_t i = 0; i < object.ComponentCount(); ++i)
        if (auto* g = dynamic_cast<Graphic*>(object.ComponentAt(i)); g && g->IsActiveAndEnabled()) out.push_back(g);
    for (Transform* child : object.GetTransform().Children()) CollectInDrawOrder(child->Owner(), out);
}
}  // namespace

void RaycastCanvas(Canvas& canvas, Vector2 screenPoint, std::vector<GraphicHit>& out) {
    if (!canvas.IsActiveAndEnabled()) return;
    std::vector<Graphic*> drawn;
    CollectInDrawOrder(canvas.Owner(), drawn);
    // Counts down safely with an unsigned index: three graphics are visited as 2, 1, 0, and an
    // empty list not at all.
    for (size_t i = drawn.size(); i-- > 0;) {
        Graphic* g = drawn[i];
        if (!g->raycastTarget) continue;
        RectTransform* rect = g->GetRectTransform();
        if (!rect || !rect->ContainsScreenPoint(screenPoint)) continue;
        if (!g->IsRaycastLocationValid(screenPoint) || !CanvasGroup::AllowsRaycasts(g->Owner())) continue;
        if (!Mask::PassesMasks(g->Owner(), screenPoint)) continue;
        // The index counts every drawn graphic, including those that take no rays, so it is a
        // place in the drawing order and not among the hits.
        out.push_back(GraphicHit{g, &g->Owner(), &canvas, canvas.SortOrder(), static_cast<int32_t>(i), screenPoint});
    }
}

std::vector<GraphicHit> RaycastAll(Vector2 screenPoint) {
    std::vector<GraphicHit> hits;
    std::vector<Canvas*> canvases = Canvas::RootCanvasesInDrawOrder();
    for (size_t i = canvases.size(); i-- > 0;) RaycastCanvas(*canvases[i], screenPoint, hits);
    return hits;
}

}  // namespace engine::ui
