#pragma once
// Where a simulated platform service keeps its results until the frame that delivers them. Client libraries
// on a device answer asynchronously on the main thread, never inside the call that asked; the simulation
// keeps that promise by running each result at the start of a later frame (step 1 of the frame).
//
// The queue joins the current engine's frame services on the first Post, so a service made before the
// engine, or living on after one engine into the next (as tests do), keeps delivering.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/frame_service.h"

namespace engine {
class Engine;
}

namespace engine::services {

class CompletionQueue : public FrameService {
public:
    CompletionQueue() = default;
    ~CompletionQueue() override;
    CompletionQueue(const CompletionQueue&) = delete;
    CompletionQueue& operator=(const CompletionQueue&) = delete;

    // Runs `completion` at the start of the `frames`-th frame from now (at least the next one). Throws
    // std::logic_error when no engine runs to deliver it.
    void Post(std::function<void()> completion, int frames = 1);
    size_t Pending() const { return _pending.size(); }
    void Clear() { _pending.clear(); }

    void DeliverCompletions() override;

private:
    struct Item {
        uint64_t dueDelivery;
        std::function<void()> completion;
    };
    uint64_t _deliveries = 0;    // DeliverCompletions calls so far
    std::vector<Item> _pending;  // in posting order
};

}  // namespace engine::services
