#pragma once
// The base of interface controls (buttons now; toggles, sliders and the like later): whether the control
// takes input, and the graphic that shows its state.
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {

class Graphic;

class Selectable : public Component {
public:
    static void Describe(ClassBuilder<Selectable>& c);
    const ClassDescription& Class() const override { return ClassOf<Selectable>(); }

    bool interactable = true;
    ObjectRef<Graphic> targetGraphic;

    // Its own flag, its canvas groups, and being active and enabled.
    bool IsInteractable() const;
};

}  // namespace engine::ui
