#pragma once
// An interface event (a button's click, later a toggle's change): listeners added at run time, each with an
// id for removal. Invoke calls the listeners present when it starts, in the order they were added; one
// removed while the event runs is not called any more, one added while it runs waits for the next Invoke.
// An exception from a listener leaves Invoke (and skips the rest): the caller decides how to report it.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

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
        return entry->id;
    }

    // False when no listener has this id (already removed, or never added here).
    bool RemoveListener(ListenerId id) {
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->removed = true;
                _entries.erase(it);
                return true;
            }
        }
        return false;
    }

    void RemoveAllListeners() {
        for (auto& entry : _entries) entry->removed = true;
        _entries.clear();
    }

    bool HasListener(ListenerId id) const {
        for (auto& entry : _entries)
            if (entry->id == id) return true;
        return false;
    }
    size_t ListenerCount() const { return _entries.size(); }

    void Invoke(Args... args) {
        // The snapshot also keeps a listener alive while it runs, even if it removes itself.
        auto snapshot = _entries;
        for (auto& entry : snapshot)
            if (!entry->removed) entry->listener(args...);
    }

private:
    struct Entry {
        ListenerId id;
        Listener listener;
        bool removed;
    };
    std::vector<std::shared_ptr<Entry>> _entries;
    ListenerId _lastId = 0;
};

}  // namespace engine::ui
