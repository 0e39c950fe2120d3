#pragma once
// The system share sheet: a payload of texts and media files, shown to the player, completing later on the
// main thread with shared, cancelled or failed.
#include <functional>
#include <string>
#include <vector>

namespace engine::services {

struct SharePayload {
    std::vector<std::string> texts;
    std::vector<std::string> files;  // paths of media files
};

enum class ShareResult { Shared, Cancelled, Failed };

class ShareSheet {
public:
    using Completion = std::function<void(ShareResult, const std::string& error)>;
    virtual ~ShareSheet() = default;
    virtual void Share(SharePayload payload, Completion done) = 0;
};

}  // namespace engine::services
