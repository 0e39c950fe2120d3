/*
 * Connects agent components to the shared Crowd: enabling one adds it, disabling one removes it,
 * and a search request is passed on. The path request itself outlives being disabled, because only
 * the slot is given up.
 */
#include "engine/navigation/nav_agent.h"

#include <DetourCrowd.h>

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/navigation/crowd.h"

namespace engine::navigation {

void NavAgent::Describe(ClassBuilder<NavAgent>& c) {
    c.Name("NavAgent")
        .Namespace("Engine")
        .Base<Component>()
        .Field("canSearch", &NavAgent::canSearch)
        .Field("canMove", &NavAgent::canMove)
        .Field("destination", &NavAgent::destination)
        .Field("endReachedDistance", &NavAgent::endReachedDistance)
        .Field("maxSpeed", &NavAgent::maxSpeed)
        .Field("radius", &NavAgent::radius)
        .Field("height", &NavAgent::height)
        .Field("maxAcceleration", &NavAgent::maxAcceleration)
        .Field("repathRate", &NavAgent::repathRate)
        .Field("avoidanceQuality", &NavAgent::avoidanceQuality)
        .Property("velocity", &NavAgent::Velocity)
        .Property("reachedDestination", &NavAgent::ReachedDestination)
        .Method("SearchPath", &NavAgent::SearchPath);
}

void NavAgent::OnEnable() {
    Crowd::Instance().Add(*this);
}
void NavAgent::OnDisable() {
    Crowd::Instance().Remove(*this);
}

// While the agent is disabled only the wish is recorded; Place turns it into a real request when
// the agent is next added.
void NavAgent::SearchPath() {
    if (IsActiveAndEnabled())
        Crowd::Instance().RequestPath(*this);
    else
        _hasTarget = true;
}

// Reads the live crowd slot, and gives zero for an agent that is held or may not move, even if the
// crowd computed a push for it.
Vector3 NavAgent::Velocity() const {
    dtCrowd* crowd = Crowd::Instance().Detour();
    if (!crowd || _index < 0 || !canMove) return Vector3::zero;
    const dtCrowdAgent* a = crowd->getAgent(_index);
    if (_holding) return Vector3::zero;
    return {a->vel[0], a->vel[1], a->vel[2]};
}

// Compares positions only, ignoring height and whether a path was ever requested. With the default
// 0.2, an agent 0.1 off on both x and z has arrived, as the distance is about 0.14.
bool NavAgent::ReachedDestination() const {
    const Vector3 p = GetTransform().Position();
    return std::hypot(p.x - destination.x, p.z - destination.z) <= endReachedDistance;
}

void AvoidanceController::Describe(ClassBuilder<AvoidanceController>& c) {
    c.Name("AvoidanceController")
        .Namespace("Engine")
        .Base<Component>()
        .Field("lockWhenNotMoving", &AvoidanceController::lockWhenNotMoving)
        .Field("layer", &AvoidanceController::layer)
        .Field("avoidedLayers", &AvoidanceController::avoidedLayers);
}

}  // namespace engine::navigation
