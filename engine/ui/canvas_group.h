#pragma once
// Settings shared by an interface subtree: an alpha the presenter multiplies in, whether its controls take
// input, and whether its graphics can be hit by the pointer at all. Groups nest: an object is under every
// enabled group on itself and its ancestors, up to and including the first one that ignores its parents.
#include "engine/core/component.h"
#include "engine/ui/fraction.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class CanvasGroup : public Component {
public:
    static void Describe(ClassBuilder<CanvasGroup>& c);
    const ClassDescription& Class() const override { return ClassOf<CanvasGroup>(); }

    Fraction alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // The combined settings of the groups over `object`.
    static float EffectiveAlpha(const SceneObject& object);
    static bool AllowsInteraction(const SceneObject& object);
    static bool AllowsRaycasts(const SceneObject& object);
};

}  // namespace engine::ui
