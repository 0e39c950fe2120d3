/*
 * Steers a NavAgent and an AvoidanceController found on the same object on behalf of scripts.
 * SetTarget starts the walk, and the agent's onBeforeSearch hook then calls UpdateDestination, so
 * that a moving target is followed. ClearTarget stops searching and moving together. The hook is
 * set only while the component is enabled, and methods tolerate a missing agent or controller.
 */
#include "host/gameplay/simple_rvo_ai.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"

using engine::navigation::AvoidanceController;
using engine::navigation::NavAgent;

void SimpleRVOAI::Describe(engine::ClassBuilder<SimpleRVOAI>& c) {
    c.Name("SimpleRVOAI")
        .Namespace("")
        .Base<engine::Component>()
        .Field("controller", &SimpleRVOAI::controller)
        .Field("target", &SimpleRVOAI::target)
        .Field("speed", &SimpleRVOAI::speed)
        .Property("Velocity", &SimpleRVOAI::Velocity)
        .Method("SetTarget", &SimpleRVOAI::SetTarget)
        .Method("ClearTarget", &SimpleRVOAI::ClearTarget)
        .Method("SetSpeed", &SimpleRVOAI::SetSpeed)
        .Method("SetRadius", &SimpleRVOAI::SetRadius)
        .Method("SetLockWhenNotMoving", &SimpleRVOAI::SetLockWhenNotMoving)
        .Method("RemoveCollider", &SimpleRVOAI::RemoveCollider);
}

void SimpleRVOAI::OnCreate() {
    controller = GetComponent<AvoidanceController>();
    _agent = GetComponent<NavAgent>();
    if (!_agent || !controller)
        engine::Log::Warning("SimpleRVOAI on '" + Owner().Name() + "' needs a NavAgent and an AvoidanceController " +
                             "on the same object; without them it cannot move the unit");
    // Starts idle: the agent neither searches nor moves until a target is set.
    ClearTarget();
}

void SimpleRVOAI::OnEnable() {
    // The callback captures `this`, so OnDisable must take it away again before the component can
    // go.
    if (_agent) _agent->onBeforeSearch = [this] { UpdateDestination(); };
}

void SimpleRVOAI::OnDisable() {
    if (_agent) _agent->onBeforeSearch = nullptr;
}

void SimpleRVOAI::SetTarget(engine::Transform* newTarget, float endReachedDistance) {
    if (!newTarget) return ClearTarget();
    // Setting the same target again updates the arrival distance without starting another search.
    if (newTarget == target.Get()) {
        if (_agent) _agent->endReachedDistance = endReachedDistance;
        return;
    }
    target = newTarget;
    _following = true;
    if (!_agent) return;
    _agent->canSearch = true;
    _agent->canMove = true;
    const engine::Vector3 at = newTarget->Position();
    // Keeps the agent's own height: a target at (3, 5, 8) and an agent at height 1 give (3, 1, 8).
    _agent->destination = {at.x, _agent->GetTransform().Position().y, at.z};
    _agent->endReachedDistance = endReachedDistance;
    // Searches at once, and after the destination is set, since the search works towards it.
    _agent->SearchPath();
}

void SimpleRVOAI::ClearTarget() {
    target = nullptr;
    _following = false;
    if (!_agent) return;
    _agent->canSearch = false;
    _agent->canMove = false;
}

void SimpleRVOAI::SetSpeed(float newSpeed) {
    // NaN fails every comparison, so the sign test alone would let it through. The throw comes
    // before any change, so the old speed stays.
    if (!std::isfinite(newSpeed) || newSpeed < 0)
        throw std::invalid_argument("SetSpeed: the speed must be zero or more, got " + std::to_string(newSpeed));
    speed = newSpeed;
    if (_agent) _agent->maxSpeed = newSpeed;
    // Overwrites what SetLockWhenNotMoving set: a speed of 3 turns locking off, 0.01 or less turns
    // it on.
    if (controller) controller->lockWhenNotMoving = newSpeed <= 0.01f;
}

void SimpleRVOAI::SetRadius(float radius) {
    if (!std::isfinite(radius) || radius <= 0)
        throw std::invalid_argument("SetRadius: the radius must be greater than zero, got " + std::to_string(radius));
    if (_agent) _agent->radius = radius;
}

void SimpleRVOAI::SetLockWhenNotMoving(bool lockWhenNotMoving) {
    if (controller) controller->lockWhenNotMoving = lockWhenNotMoving;
}

void SimpleRVOAI::RemoveCollider() {
    // An empty layer mask leaves no layer to avoid; nothing in this class restores the old mask.
    if (controller) controller->avoidedLayers = 0;
}

// Maps the world x and z to the x and y of the result; without an agent the velocity is zero.
engine::Vector2 SimpleRVOAI::Velocity() const {
    if (!_agent) return engine::Vector2::zero;
    const engine::Vector3 v = _agent->Velocity();
    return {v.x, v.z};
}

void SimpleRVOAI::UpdateDestination() {
    engine::Transform* t = target.Get();
    if (!t) {
        // Destroyed while followed: let it go rather than walk on towards a stale point.
        if (_following) ClearTarget();
        return;
    }
    if (!_agent) return;
    const engine::Vector3 at = t->Position();
    _agent->destination = {at.x, _agent->GetTransform().Position().y, at.z};
}
