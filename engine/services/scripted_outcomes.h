#pragma once
// What a simulated service answers next: outcomes queued by a test or platform.json are used once each, in
// order; after them the default answers every call.
#include <deque>
#include <utility>

namespace engine::services {

template <class Outcome>
class ScriptedOutcomes {
public:
    void Queue(Outcome outcome) { _queued.push_back(std::move(outcome)); }
    void SetDefault(Outcome outcome) { _default = std::move(outcome); }
    const Outcome& Default() const { return _default; }
    size_t Queued() const { return _queued.size(); }
    void Clear() { _queued.clear(); }

    Outcome Next() {
        if (_queued.empty()) return _default;
        Outcome next = std::move(_queued.front());
        _queued.pop_front();
        return next;
    }

private:
    std::deque<Outcome> _queued;
    Outcome _default{};
};

}  // namespace engine::services
