#pragma once
// An interface event (a button's click, a toggle's change, a slider's value): two kinds of listeners.
//   Persistent listeners are bound in the layout (loaded from an object template, see persistent_call.h):
//   they can be switched off but not removed, and they run first, in layout order.
//   Run-time listeners are added and removed while the game runs, each with an id for removal.
// Invoke runs from a cached list of calls that it rebuilds only after a change, as the prepare step
// (PrepareInvoke) does on request: until then the cache still holds listeners removed since it was built
// (they are skipped, but stay referenced). A listener removed while the event runs is not called any more;
// one added while it runs waits for the next Invoke. An exception from a listener leaves Invoke (and skips
// the rest): the caller decides how to report it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "engine/ui/persistent_call.h"

namespace engine::ui {

using ListenerId = uint64_t;  // never 0

template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    Event() = default;
    // Copying would share listeners between two controls.
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    ListenerId AddListener(Listener listener) {
        if (!listener) throw std::invalid_argument("an event listener must be callable");
        auto entry = std::make_shared<Entry>(Entry{++_lastId, std::move(listener), false});
        _entries.push_back(entry);
        _dirty = true;
        return entry->id;
    }

    // False when no listener has this id (already removed, or never added here).
    bool RemoveListener(ListenerId id) {
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->removed = true;
                _entries.erase(it);
                _dirty = true;
                return true;
            }
        }
        return false;
    }

    void RemoveAllListeners() {
        for (auto& entry : _entries) entry->removed = true;
        _entries.clear();
        _dirty = true;
    }

    bool HasListener(ListenerId id) const {
        for (auto& entry : _entries)
            if (entry->id == id) return true;
        return false;
    }
    size_t ListenerCount() const { return _entries.size(); }

    // Listeners bound in the layout.
    std::vector<PersistentCall>& PersistentCalls() { return _persistent; }
    const std::vector<PersistentCall>& PersistentCalls() const { return _persistent; }
    size_t PersistentCount() const { return _persistent.size(); }
    size_t EnabledPersistentCount() const {
        size_t n = 0;
        for (const PersistentCall& c : _persistent) n += c.enabled ? 1 : 0;
        return n;
    }
    void ReleasePersistentListeners() {
        for (PersistentCall& c : _persistent) c.enabled = false;
    }

    // Rebuilds the cached call list from the listeners present now.
    void PrepareInvoke() {
        _cache = _entries;
        _dirty = false;
    }
    // Run-time listeners the cached list still refers to, removed ones included.
    size_t CachedCallCount() const { return _cache.size(); }

    void Invoke(Args... args) {
        if (PropertyCopyScope::Active()) return;  // raised by a copy still being made
        if (!_persistent.empty()) InvokePersistent(args...);
        if (_dirty) PrepareInvoke();
        if (_cache.empty()) return;
        // The copy also keeps a listener alive while it runs, even if it removes itself.
        auto snapshot = _cache;
        for (auto& entry : snapshot)
            if (!entry->removed) entry->listener(args...);
    }

private:
    struct Entry {
        ListenerId id;
        Listener listener;
        bool removed;
    };

    void InvokePersistent(const Args&... args) {
        const std::array<Value, sizeof...(Args)> values{ValueTraits<std::decay_t<Args>>::To(args)...};
        // Index loop: a call may bind more listeners (it cannot remove any).
        for (size_t i = 0; i < _persistent.size(); ++i) {
            PersistentCall call = _persistent[i];
            call.Invoke(std::span<const Value>(values.data(), values.size()));
        }
    }

    std::vector<std::shared_ptr<Entry>> _entries;
    std::vector<std::shared_ptr<Entry>> _cache;
    std::vector<PersistentCall> _persistent;
    ListenerId _lastId = 0;
    bool _dirty = false;
};

}  // namespace engine::ui
