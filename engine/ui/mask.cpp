/*
 * Reduces a mask's rectangle to an axis-aligned box and tests points against the masks above an
 * object. PassesMasks climbs the parents and asks ScreenRect of each enabled mask, which rebuilds
 * the box from world corners on every call.
 */
#include "engine/ui/mask.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

void Mask::Describe(ClassBuilder<Mask>& c) {
    c.Name("Mask")
        .Namespace("Engine")
        .Base<Component>()
        .Field("showMaskGraphic", &Mask::showMaskGraphic)
        .Property("rectTransform", [](const Mask& m) { return m.GetRectTransform(); });
}

RectTransform* Mask::GetRectTransform() const {
    return dynamic_cast<RectTransform*>(&GetTransform());
}

Rect Mask::ScreenRect() const {
    RectTransform* rect = GetRectTransform();
    if (!rect) return {};
    auto corners = rect->GetWorldCorners();
    // The extremes may lie at any corner once the rectangle is rotated: a square of side 2 turned
    // 45 degrees gives a box about 2.83 wide.
    float x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Vector3& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Mask::PassesMasks(const SceneObject& object, Vector2 screenPoint) {
    for (const Transform* t = object.GetTransform().Parent(); t; t = t->Parent())
        for (size_t i = 0; i < t->Owner().ComponentCount(); ++i) {
            auto* mask = dynamic_cast<const Mask*>(t->Owner().ComponentAt(i));
            if (mask && mask->IsActiveAndEnabled() && !mask->ScreenRect().Contains(screenPoint)) return false;
        }
    // Also reached when nothing above carries an enabled mask.
    return true;
}

}  // namespace engine::ui
