#pragma once
// A control that raises onClick when clicked while interactable. A click on a button that is not
// interactable stops at the button: it reaches neither its listeners nor the objects behind or above it.
#include "engine/ui/click_event.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Button : public Selectable, public PointerClickHandler {
public:
    static void Describe(ClassBuilder<Button>& c);
    const ClassDescription& Class() const override { return ClassOf<Button>(); }

    ClickEvent onClick;

    void OnPointerClick(PointerEvent& event) override;
    // Clicks the button without a pointer (scripts, keyboard, tests): same rules as a pointer click.
    void Press();
};

}  // namespace engine::ui
