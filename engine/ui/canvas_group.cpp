/*
 * Works out the settings that apply to an object by walking from it up through its ancestors on
 * every call, with nothing cached. The three queries share that walk and differ in how they
 * combine groups: alpha multiplies, while the two permissions need every group to agree.
 */
#include "engine/ui/canvas_group.h"

#include "engine/core/scene_object.h"

namespace engine::ui {

void CanvasGroup::Describe(ClassBuilder<CanvasGroup>& c) {
    c.Name("CanvasGroup")
        .Namespace("Engine")
        .Base<Component>()
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

namespace {
// Calls visit(group) for each group over `object`, nearest first; visit returns false to stop early.
template <class F>
void ForEachGroup(const SceneObject& object, F&& visit) {
    for (const Transform* t = &object.GetTransform(); t; t = t->Parent()) {
        bool lastLevel = false;
        for (CanvasGroup* group : t->Owner().GetComponents<CanvasGroup>()) {
            if (!group->IsActiveAndEnabled()) continue;
            if (!visit(*group)) return;
            // Only noted here, so the other groups on the same object still count before the walk
            // ends.
            lastLevel = lastLevel || group->ignoreParentGroups;
        }
        if (lastLevel) return;
    }
}
}  // namespace

float CanvasGroup::EffectiveAlpha(const SceneObject& object) {
    float alpha = 1.0f;
    ForEachGroup(object, [&](const CanvasGroup& g) {
        // Nested alphas of 0.5 and 0.5 give 0.25.
        alpha *= g.alpha;
        return true;
    });
    return alpha;
}

bool CanvasGroup::AllowsInteraction(const SceneObject& object) {
    bool allowed = true;
    // The assigned value is also the visitor's result, so the first group that refuses ends the
    // walk.
    ForEachGroup(object, [&](const CanvasGroup& g) { return allowed = g.interactable; });
    return allowed;
}

bool CanvasGroup::AllowsRaycasts(const SceneObject& object) {
    bool allowed = true;
    ForEachGroup(object, [&](const CanvasGroup& g) { return allowed = g.blocksRaycasts; });
    return allowed;
}

}  // namespace engine::ui
