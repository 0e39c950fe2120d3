#pragma once
// The scripts' control surface over a walking unit: a NavAgent (path search and following) and an
// AvoidanceController (local avoidance) on the same scene object. It walks the agent to a target's ground
// position at the agent's own height, follows a moving target at the agent's search rate, and passes speed,
// radius and locking through.
//
// Beyond the plain surface: a target destroyed while followed is dropped (the unit stops) rather than
// read; Velocity is the agent's real velocity on the ground plane (x, z); a negative speed is refused;
// SetTarget with the current target still takes the new arrival distance; SetTarget(nil) clears the target.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/navigation/nav_agent.h"

class SimpleRVOAI : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<SimpleRVOAI>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<SimpleRVOAI>(); }

    void SetTarget(engine::Transform* target, float endReachedDistance);
    void ClearTarget();
    // Throws std::invalid_argument for a negative or non-finite speed.
    void SetSpeed(float speed);
    void SetRadius(float radius);
    void SetLockWhenNotMoving(bool lockWhenNotMoving);
    void RemoveCollider();
    engine::Vector2 Velocity() const;

    engine::navigation::AvoidanceController* controller = nullptr;
    engine::ObjectRef<engine::Transform> target;
    float speed = 0.0f;

    engine::navigation::NavAgent* Agent() const { return _agent; }

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void UpdateDestination();
    bool _following = false;  // a target was set and not cleared: a null `target` then means it was destroyed
    engine::navigation::NavAgent* _agent = nullptr;
};
