#pragma once
// Resumable routines: C++20 coroutines run on a component by the world's routine runner.
//
//   engine::Routine Fade() {
//       co_await engine::NextFrame{};          // resume next frame
//       co_await engine::WaitSeconds{0.5};     // scaled time
//       co_await engine::WaitRealSeconds{1};   // unscaled time
//       co_await engine::EndOfFrame{};         // after late ticks and presenting
//       co_await engine::NextFixedStep{};      // after the next fixed-step ticks
//       co_await OtherRoutine();               // runs it at once; resumes when it has ended
//       co_await someAsyncOperation;           // shared_ptr<T : AsyncOperation>; resumes once done
//       co_await handle;                       // a routine started elsewhere; resumes once it has ended
//       co_await engine::WaitUntil{[&] { return ready; }};
//   }
//
// A started routine runs at once up to its first wait. An exception ends the routine and every routine
// awaiting it (rethrown at their co_await); a routine started on a component logs it with severity Exception.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/async_operation.h"
#include "engine/core/object.h"

namespace engine {

class Component;
struct RoutineState;

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        std::coroutine_handle<> continuation;
        RoutineState* state = nullptr;
        std::exception_ptr error;
        std::string errorTrace;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    ~Routine();

    bool Valid() const { return static_cast<bool>(_handle); }
    bool Done() const { return !_handle || _handle.done(); }

    // Awaiting a routine runs it as a child of the awaiting one.
    struct ChildAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume();
    };
    ChildAwaiter operator co_await() & noexcept { return ChildAwaiter{_handle}; }
    // A temporary stays alive in the awaiting frame for the whole await.
    struct OwningChildAwaiter;
    OwningChildAwaiter operator co_await() && noexcept;

    Handle Release() { return std::exchange(_handle, {}); }

private:
    explicit Routine(Handle h) : _handle(h) {}
    Handle _handle;
};

struct Routine::OwningChildAwaiter : ChildAwaiter {
    Routine owned;
};
inline Routine::OwningChildAwaiter Routine::operator co_await() && noexcept {
    OwningChildAwaiter a{{_handle}, {}};
    a.owned._handle = std::exchange(_handle, {});
    return a;
}

// What a running routine waits for.
enum class WaitKind : uint8_t { None, NextFrame, ScaledSeconds, RealSeconds, EndOfFrame, FixedStep, Operation, Routine, Predicate };

struct RoutineState {
    Routine::Handle root;
    std::coroutine_handle<> current;  // innermost frame to resume
    ObjectRef<Component> owner;
    bool hasOwner = false;
    WaitKind wait = WaitKind::None;
    uint64_t waitFrame = 0;
    double waitUntil = 0;
    std::shared_ptr<AsyncOperation> waitOperation;
    std::shared_ptr<RoutineState> waitRoutine;
    std::function<bool()> waitPredicate;
    bool running = false;
    bool finished = false;
    bool stopRequested = false;
    std::string name;
    std::exception_ptr error;
    std::string errorTrace;
};

// A started routine, as its starter sees it. Also awaitable and an AsyncOperation.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<RoutineState> state) : _state(std::move(state)) {}
    bool IsDone() const { return !_state || _state->finished; }
    bool Valid() const { return static_cast<bool>(_state); }
    void Stop();
    const std::shared_ptr<RoutineState>& State() const { return _state; }
    bool operator==(const RoutineHandle& other) const { return _state == other._state; }

    struct Awaiter {
        std::shared_ptr<RoutineState> target;
        bool await_ready() const noexcept { return !target || target->finished; }
        void await_suspend(Routine::Handle h) noexcept;
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const noexcept { return Awaiter{_state}; }

private:
    std::shared_ptr<RoutineState> _state;
};

namespace detail {
void SuspendOn(Routine::Handle h, WaitKind kind);
}

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { detail::SuspendOn(h, WaitKind::NextFrame); }
    void await_resume() const noexcept {}
};
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { detail::SuspendOn(h, WaitKind::EndOfFrame); }
    void await_resume() const noexcept {}
};
struct NextFixedStep {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { detail::SuspendOn(h, WaitKind::FixedStep); }
    void await_resume() const noexcept {}
};
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};
struct WaitUntil {
    std::function<bool()> predicate;
    bool await_ready() const { return predicate(); }
    void await_suspend(Routine::Handle h) noexcept;
    void await_resume() const noexcept {}
};
struct WaitWhile {
    std::function<bool()> predicate;
    bool await_ready() const { return !predicate(); }
    void await_suspend(Routine::Handle h) noexcept;
    void await_resume() const noexcept {}
};

struct OperationAwaiter {
    std::shared_ptr<AsyncOperation> operation;
    bool await_ready() const { return !operation || operation->IsDone(); }
    void await_suspend(Routine::Handle h) noexcept;
    void await_resume() const noexcept {}
};
template <class T>
    requires std::is_base_of_v<AsyncOperation, T>
OperationAwaiter operator co_await(std::shared_ptr<T> operation) {
    return OperationAwaiter{std::move(operation)};
}

}  // namespace engine
