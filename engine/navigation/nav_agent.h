#pragma once
// Agents walking on the navigation mesh, steered around each other by the crowd (DetourCrowd: path
// corridors, and local avoidance by sampled velocity obstacles).
//
// NavAgent follows paths: with path search on, it searches a path to its destination every `repathRate`
// seconds (calling onBeforeSearch first, so its owner can move the destination); with movement on, the
// crowd moves it and its transform follows. A destination off the mesh, or an agent that is not on one, is
// a warning (once per destination) and the agent stays put.
// AvoidanceController sits beside it: whether a still agent holds its place rather than being pushed, and
// which avoidance layers it steers around (none: it ignores the others, who still avoid it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine::navigation {

class Crowd;

class NavAgent : public Component {
public:
    static void Describe(ClassBuilder<NavAgent>& c);
    const ClassDescription& Class() const override { return ClassOf<NavAgent>(); }

    bool canSearch = true;
    bool canMove = true;
    Vector3 destination = Vector3::zero;
    float endReachedDistance = 0.2f;
    float maxSpeed = 3.5f;
    float radius = 0.5f;
    float height = 2.0f;
    float maxAcceleration = 8.0f;
    float repathRate = 0.5f;  // seconds between automatic searches
    // How hard avoidance looks for a good velocity: 0 coarse and cheap to 3 fine and dear.
    int32_t avoidanceQuality = 1;
    std::function<void()> onBeforeSearch;

    // Searches a path to `destination` now.
    void SearchPath();
    // The crowd's velocity of this agent (world units per second), zero when it is not in a crowd.
    Vector3 Velocity() const;
    bool ReachedDestination() const;
    bool HasPath() const { return _hasTarget; }

    // Internal, for the crowd.
    int32_t CrowdIndex() const { return _index; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class Crowd;
    int32_t _index = -1;
    bool _hasTarget = false;
    float _sinceSearch = 0;
    std::optional<Vector3> _warnedAbout;  // the destination last reported as unreachable
    Vector3 _heldAt;
    bool _holding = false;
};

class AvoidanceController : public Component {
public:
    static void Describe(ClassBuilder<AvoidanceController>& c);
    const ClassDescription& Class() const override { return ClassOf<AvoidanceController>(); }

    bool lockWhenNotMoving = false;
    int32_t layer = 0;           // this agent's avoidance layer (0..31)
    int32_t avoidedLayers = -1;  // the layers whose agents it steers around
};

}  // namespace engine::navigation
