#pragma once
// A control's events as objects of their own, so scripts can hold them and call
// `button.onClick:AddListener(f)` or `toggle.onValueChanged:AddListener(function(on) ... end)`. An event
// lives and dies with its control: a destroyed control's listeners, script functions included, are released
// with it. ClickEvent takes no argument; ValueEvent<V> hands its listeners the control's new value.
#include <string>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/ui/event.h"

namespace engine::ui {

template <class... Args>
class EventObject : public Object {
public:
    using Listener = typename Event<Args...>::Listener;

    ListenerId AddListener(Listener listener) { return _event.AddListener(std::move(listener)); }
    bool RemoveListener(ListenerId id) { return _event.RemoveListener(id); }
    void RemoveAllListeners() { _event.RemoveAllListeners(); }
    bool HasListener(ListenerId id) const { return _event.HasListener(id); }
    size_t ListenerCount() const { return _event.ListenerCount(); }
    void Invoke(Args... args) { _event.Invoke(args...); }

    // The layout's listeners and the cached call list (see event.h).
    std::vector<PersistentCall>& PersistentCalls() { return _event.PersistentCalls(); }
    size_t PersistentCount() const { return _event.PersistentCount(); }
    size_t EnabledPersistentCount() const { return _event.EnabledPersistentCount(); }
    void ReleasePersistentListeners() { _event.ReleasePersistentListeners(); }
    void PrepareInvoke() { _event.PrepareInvoke(); }
    size_t CachedCallCount() const { return _event.CachedCallCount(); }

protected:
    // The operations are the base's; described as the event class's own (member pointers converted).
    template <class E>
    static void DescribeCommon(ClassBuilder<E>& c) {
        c.Namespace("Engine")
            .Method("AddListener", static_cast<ListenerId (E::*)(Listener)>(&E::AddListener))
            .Method("RemoveListener", static_cast<bool (E::*)(ListenerId)>(&E::RemoveListener))
            .Method("RemoveAllListeners", static_cast<void (E::*)()>(&E::RemoveAllListeners))
            .Property("listenerCount", [](const E& e) { return static_cast<int64_t>(e.ListenerCount()); })
            .Property("persistentListenerCount",
                      [](const E& e) { return static_cast<int64_t>(e.EnabledPersistentCount()); })
            .Method("Invoke", static_cast<void (E::*)(Args...)>(&E::Invoke));
    }

private:
    Event<Args...> _event;
};

class ClickEvent : public EventObject<> {
public:
    static void Describe(ClassBuilder<ClickEvent>& c);
};

template <class V>
struct ValueEventName;
template <>
struct ValueEventName<bool> {
    static constexpr const char* name = "BoolEvent";
};
template <>
struct ValueEventName<float> {
    static constexpr const char* name = "FloatEvent";
};
template <>
struct ValueEventName<int32_t> {
    static constexpr const char* name = "IntEvent";
};
template <>
struct ValueEventName<std::string> {
    static constexpr const char* name = "StringEvent";
};
template <>
struct ValueEventName<Vector2> {
    static constexpr const char* name = "Vector2Event";
};

template <class V>
class ValueEvent : public EventObject<V> {
public:
    static void Describe(ClassBuilder<ValueEvent>& c) {
        c.Name(ValueEventName<V>::name);
        EventObject<V>::DescribeCommon(c);
    }
};

using BoolEvent = ValueEvent<bool>;
using FloatEvent = ValueEvent<float>;
using IntEvent = ValueEvent<int32_t>;
using StringEvent = ValueEvent<std::string>;
using Vector2Event = ValueEvent<Vector2>;

}  // namespace engine::ui
