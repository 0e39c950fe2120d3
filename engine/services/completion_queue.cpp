#include "engine/services/completion_queue.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine::services {

CompletionQueue::~CompletionQueue() {
    if (Engine* engine = Engine::Current()) engine->RemoveFrameService(this);
}

void CompletionQueue::Post(std::function<void()> completion, int frames) {
    Engine* engine = Engine::Current();
    if (!engine) throw std::logic_error("a platform service answered with no engine running to deliver it");
    engine->AddFrameService(this);  // no-op when already registered
    _pending.push_back({_deliveries + static_cast<uint64_t>(std::max(frames, 1)), std::move(completion)});
}

void CompletionQueue::DeliverCompletions() {
    ++_deliveries;
    // Completions may post more: those wait for a later frame, so take the due ones out first.
    std::vector<Item> due;
    auto firstLater = std::stable_partition(_pending.begin(), _pending.end(),
                                            [this](const Item& item) { return item.dueDelivery <= _deliveries; });
    due.assign(std::make_move_iterator(_pending.begin()), std::make_move_iterator(firstLater));
    _pending.erase(_pending.begin(), firstLater);
    // A failing handler ends only its own delivery, as an error in a tick or a routine does.
    for (Item& item : due) {
        try {
            item.completion();
        } catch (const std::exception& e) {
            Log::Exception(e.what(), CurrentStackTrace());
        }
    }
}

}  // namespace engine::services
