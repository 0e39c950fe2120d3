#pragma once
// The base of interface controls (buttons now; toggles, sliders and the like later): whether the control
// takes input, and the graphic that shows its state.
#include "engine/core/color.h"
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
    // What the target graphic's colour is multiplied by while the control takes no input, so a player sees
    // that it will not answer.
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    // Its own flag, its canvas groups, and being active and enabled.
    bool IsInteractable() const;
    // An enabled control that refuses input (its flag or a canvas group): drawn with disabledColor.
    bool ShowsDisabled() const;
    // The tint for a graphic that a control on its own object shows its state with; null when none does
    // or the control takes input.
    static const Color* DisabledTintOf(const Graphic& graphic);
};

}  // namespace engine::ui
