/*
 * Gives drawable components their reflected fields and the lookups that depend on the hierarchy,
 * which are worked out on each call and not cached.
 */
#include "engine/ui/graphic.h"

#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

void Graphic::Describe(ClassBuilder<Graphic>& c) {
    c.Name("Graphic")
        .Namespace("Engine")
        .Base<Component>()
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Field("materialName", &Graphic::materialName)
        .Property("canvas", [](const Graphic& g) { return g.GetCanvas(); })
        .Property("rectTransform", [](const Graphic& g) { return g.GetRectTransform(); });
}

RectTransform* Graphic::GetRectTransform() const {
    // The cast gives null for a plain transform, so callers must check the result.
    return dynamic_cast<RectTransform*>(&GetTransform());
}

Canvas* Graphic::GetCanvas() const {
    // Starts at the graphic's own object and skips disabled canvases, so an enabled one further up
    // can be found instead.
    for (Transform* t = &GetTransform(); t; t = t->Parent())
        for (Canvas* canvas : t->Owner().GetComponents<Canvas>())
            if (canvas->IsActiveAndEnabled()) return canvas;
    return nullptr;
}

Color Graphic::EffectiveColor() const {
    Color c = color;
    // Only the copy's alpha changes: 0.5 under a group alpha of 0.5 gives 0.25.
    c.a *= CanvasGroup::EffectiveAlpha(Owner());
    return c;
}

}  // namespace engine::ui
