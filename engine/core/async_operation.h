#pragma once
// Something that finishes later and is observed once per frame: an HTTP request, a catalogue handle.
// A routine can `co_await` a std::shared_ptr<AsyncOperation>; it resumes in the first frame that sees IsDone().
#include <memory>

namespace engine {

class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    virtual bool IsDone() const = 0;
    virtual float Progress() const { return IsDone() ? 1.0f : 0.0f; }
};

using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

}  // namespace engine
