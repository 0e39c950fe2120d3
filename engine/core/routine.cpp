/*
 * Links coroutine frames into a chain of parents and children that share one RoutineState, and
 * records there what the chain is waiting for. Awaiting a child passes the state down and moves
 * `current` to it; finishing moves `current` back to the parent. The wait awaiters all go through
 * SuspendOn, then store their own deadline, predicate or target.
 */
#include "engine/core/routine.h"

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/world.h"

namespace engine {

void Routine::promise_type::unhandled_exception() {
    error = std::current_exception();
    errorTrace = TraceFor(error, 2);
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    promise_type& p = h.promise();
    RoutineState* state = p.state;
    if (p.continuation) {
        if (state) {
            state->current = p.continuation;
            // The deepest frame to fail gets here first, so its trace is kept when parents rethrow
            // the same error.
            if (p.error && state->errorTrace.empty()) state->errorTrace = p.errorTrace;
        }
        return p.continuation;
    }
    if (state) {
        state->finished = true;
        if (p.error) {
            state->error = p.error;
            if (state->errorTrace.empty()) state->errorTrace = p.errorTrace;
        }
    }
    // With no parent to resume, control returns to whoever resumed this chain.
    return std::noop_coroutine();
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (_handle) _handle.destroy();
        // Emptying the source leaves one owner, so the frame is destroyed once.
        _handle = std::exchange(other._handle, {});
    }
    return *this;
}

Routine::~Routine() {
    if (_handle) _handle.destroy();
}

std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle parent) noexcept {
    promise_type& p = child.promise();
    p.continuation = parent;
    p.state = parent.promise().state;
    if (p.state) p.state->current = child;
    return child;  // run the child now, on this stack
}

void Routine::ChildAwaiter::await_resume() {
    // Rethrows inside the parent's body; if uncaught there, the parent's own unhandled_exception
    // stores it and the error climbs one level.
    if (child && child.promise().error) std::rethrow_exception(child.promise().error);
}

void RoutineHandle::Stop() {
    if (_state) World::Instance().StopRoutine(_state);
}

namespace detail {
void SuspendOn(Routine::Handle h, WaitKind kind) {
    RoutineState* state = h.promise().state;
    if (!state) return;
    state->wait = kind;
    state->current = h;
    state->waitFrame = Time::frameCount;
}
}  // namespace detail

void WaitSeconds::await_suspend(Routine::Handle h) const noexcept {
    detail::SuspendOn(h, WaitKind::ScaledSeconds);
    // At time 10.0, a wait of 0.5 gives a deadline of 10.5.
    if (auto* s = h.promise().state) s->waitUntil = Time::time + seconds;
}

void WaitRealSeconds::await_suspend(Routine::Handle h) const noexcept {
    detail::SuspendOn(h, WaitKind::RealSeconds);
    if (auto* s = h.promise().state) s->waitUntil = Time::RealtimeSinceStartup() + seconds;
}

void WaitUntil::await_suspend(Routine::Handle h) noexcept {
    detail::SuspendOn(h, WaitKind::Predicate);
    if (auto* s = h.promise().state) s->waitPredicate = predicate;
}

void WaitWhile::await_suspend(Routine::Handle h) noexcept {
    detail::SuspendOn(h, WaitKind::Predicate);
    // Stored predicates mean "true ends the wait", as in WaitUntil, so the condition is negated.
    if (auto* s = h.promise().state) s->waitPredicate = [p = predicate] { return !p(); };
}

void OperationAwaiter::await_suspend(Routine::Handle h) noexcept {
    detail::SuspendOn(h, WaitKind::Operation);
    if (auto* s = h.promise().state) s->waitOperation = operation;
}

void RoutineHandle::Awaiter::await_suspend(Routine::Handle h) noexcept {
    detail::SuspendOn(h, WaitKind::Routine);
    // Sharing ownership keeps the target's state alive even if its other handles are dropped.
    if (auto* s = h.promise().state) s->waitRoutine = target;
}

}  // namespace engine
