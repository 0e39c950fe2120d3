/*
 * Records each share and posts one result for it, where a failed check of the payload replaces the
 * scripted outcome.
 */
#include "engine/services/simulated_share.h"

#include <filesystem>

namespace engine::services {

void SimulatedShareSheet::Share(SharePayload payload, Completion done) {
    SimulatedShareOutcome outcome = _outcomes.Next();
    for (const std::string& file : payload.files) {
        std::error_code ec;
        // With an error code the check does not throw; a directory or an unreadable path counts as
        // missing.
        if (!std::filesystem::is_regular_file(file, ec)) {
            outcome = {ShareResult::Failed, "the media file " + file + " does not exist", 1};
            break;
        }
    }
    if (payload.texts.empty() && payload.files.empty()) outcome = {ShareResult::Failed, "nothing to share", 1};
    _shares.push_back(std::move(payload));
    _queue.Post(
        [outcome, done = std::move(done)] {
            // The caller may pass no handler.
            if (done) done(outcome.result, outcome.error);
        },
        outcome.frames);
}

}  // namespace engine::services
