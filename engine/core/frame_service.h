#pragma once
// A service whose completions are delivered at the start of every frame (HTTP, catalogue, platform services).
namespace engine {

class FrameService {
public:
    virtual ~FrameService() = default;
    virtual void DeliverCompletions() = 0;
};

}  // namespace engine
