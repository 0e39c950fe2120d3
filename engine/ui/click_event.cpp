#include "engine/ui/click_event.h"

namespace engine::ui {

void ClickEvent::Describe(ClassBuilder<ClickEvent>& c) {
    c.Name("ClickEvent")
        .Namespace("Engine")
        .Method("AddListener", &ClickEvent::AddListener)
        .Method("RemoveListener", &ClickEvent::RemoveListener)
        .Method("RemoveAllListeners", &ClickEvent::RemoveAllListeners)
        .Property("listenerCount", [](const ClickEvent& e) { return static_cast<int64_t>(e.ListenerCount()); })
        .Method("Invoke", &ClickEvent::Invoke);
}

}  // namespace engine::ui
