#pragma once
// A control's click event as an object of its own, so scripts can hold it and call
// `button.onClick:AddListener(f)`. It lives and dies with its control: a destroyed control's listeners,
// script functions included, are released with it.
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/ui/event.h"

namespace engine::ui {

class ClickEvent : public Object {
public:
    using Listener = Event<>::Listener;

    static void Describe(ClassBuilder<ClickEvent>& c);

    ListenerId AddListener(Listener listener) { return _event.AddListener(std::move(listener)); }
    bool RemoveListener(ListenerId id) { return _event.RemoveListener(id); }
    void RemoveAllListeners() { _event.RemoveAllListeners(); }
    bool HasListener(ListenerId id) const { return _event.HasListener(id); }
    size_t ListenerCount() const { return _event.ListenerCount(); }
    void Invoke() { _event.Invoke(); }

private:
    Event<> _event;
};

}  // namespace engine::ui
