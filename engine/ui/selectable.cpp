/*
 * Decides whether a control accepts input and which tint its graphic gets while it refuses. Both
 * answers combine the control's own flag, its active state and its canvas groups.
 */
#include "engine/ui/selectable.h"

#include "engine/core/scene_object.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

void Selectable::Describe(ClassBuilder<Selectable>& c) {
    c.Name("Selectable")
        .Namespace("Engine")
        .Base<Component>()
        .Field("interactable", &Selectable::interactable)
        .Field("targetGraphic", &Selectable::targetGraphic)
        .Field("disabledColor", &Selectable::disabledColor)
        .Method("IsInteractable", &Selectable::IsInteractable);
}

bool Selectable::IsInteractable() const {
    return interactable && IsActiveAndEnabled() && CanvasGroup::AllowsInteraction(Owner());
}

bool Selectable::ShowsDisabled() const {
    // Not the opposite of IsInteractable: an inactive or disabled control is neither interactable
    // nor shown as disabled.
    return IsActiveAndEnabled() && !(interactable && CanvasGroup::AllowsInteraction(Owner()));
}

const Color* Selectable::DisabledTintOf(const Graphic& graphic) {
    const SceneObject& object = graphic.Owner();
    for (size_t i = 0, n = object.ComponentCount(); i < n; ++i) {
        const auto* selectable = dynamic_cast<const Selectable*>(object.ComponentAt(i));
        // The first match wins. The returned pointer refers to the control's own field.
        if (selectable && selectable->targetGraphic.Get() == &graphic && selectable->ShowsDisabled())
            return &selectable->disabledColor;
    }
    return nullptr;
}

}  // namespace engine::ui
