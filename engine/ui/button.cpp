/*
 * Sends a pointer click and a scripted press through the same interactable check, then raises the
 * event.
 */
#include "engine/ui/button.h"

namespace engine::ui {

void Button::Describe(ClassBuilder<Button>& c) {
    c.Name("Button")
        .Namespace("Engine")
        .Base<Selectable>()
        .Property("onClick", [](const Button& b) { return const_cast<ClickEvent*>(&b.onClick); })
        .RecordListOf<PersistentCall>(
            "onClickListeners", [](Button & b) -> auto& { return b.onClick.PersistentCalls(); })
        .Method("Press", &Button::Press);
}

void Button::OnPointerClick(PointerEvent& event) {
    // Used up before Press checks anything, so a refused click is consumed too.
    event.Use();
    Press();
}

void Button::Press() {
    if (!IsInteractable()) return;
    onClick.Invoke();
}

}  // namespace engine::ui
