#pragma once
// A share sheet without a system: each share ends with a scripted outcome a frame or more later. A media
// file that does not exist fails the share, as the system's sheet would.
#include <string>
#include <vector>

#include "engine/services/completion_queue.h"
#include "engine/services/scripted_outcomes.h"
#include "engine/services/share.h"

namespace engine::services {

struct SimulatedShareOutcome {
    ShareResult result = ShareResult::Shared;
    std::string error = "the share sheet failed";  // for Failed
    int frames = 2;
};

class SimulatedShareSheet : public ShareSheet {
public:
    void Share(SharePayload payload, Completion done) override;

    ScriptedOutcomes<SimulatedShareOutcome>& Outcomes() { return _outcomes; }
    const std::vector<SharePayload>& Shares() const { return _shares; }

private:
    ScriptedOutcomes<SimulatedShareOutcome> _outcomes;
    std::vector<SharePayload> _shares;
    CompletionQueue _queue;
};

}  // namespace engine::services
