/*
 * Keeps the enabled agents in a Detour crowd over the current navigation mesh and copies the
 * crowd's positions back to their transforms. Agents sit in a list of bare pointers, and each
 * holds its slot number in the crowd, -1 meaning none. Replacing the mesh rebuilds the crowd and
 * places every listed agent again, so slot numbers do not survive it. A step runs in two passes:
 * the first takes in outside changes and starts searches that are due, then the crowd advances,
 * and the second pass writes the results back.
 */
#include "engine/navigation/crowd.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/navigation/nav_agent.h"

namespace engine::navigation {

namespace {

// Half sizes of the search box on x, y and z: a point 3 units above the mesh is still found, one 3
// units beyond its edge is not.
constexpr float kReach[3] = {2.0f, 4.0f, 2.0f};  // how far off the mesh a point may be and still count

std::string Point(Vector3 p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", p.x, p.y, p.z);
    return text;
}

// Builds the whole parameter block from the agent's fields and its optional AvoidanceController.
// An agent without a controller avoids others; with one, avoidance and separation are dropped only
// when avoidedLayers is 0. The quality is clamped because it picks one of the four sets from
// ConfigureAvoidance, so 7 becomes 3 and -1 becomes 0.
dtCrowdAgentParams ParamsOf(const NavAgent& a) {
    dtCrowdAgentParams p{};
    p.radius = a.radius;
    p.height = a.height;
    p.maxAcceleration = a.maxAcceleration;
    p.maxSpeed = std::max(0.0f, a.maxSpeed);
    p.collisionQueryRange = a.radius * 8.0f;  // neighbours within four body widths
    p.pathOptimizationRange = a.radius * 30.0f;
    p.separationWeight = 2.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    const auto* avoidance = a.GetComponent<AvoidanceController>();
    if (!avoidance || avoidance->avoidedLayers != 0) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    p.obstacleAvoidanceType = static_cast<unsigned char>(std::clamp(a.avoidanceQuality, 0, 3));
    // RequestPath looks up destinations with filter 0 too, so targets and steering accept the same
    // polygons.
    p.queryFilterType = 0;
    p.userData = const_cast<NavAgent*>(&a);
    return p;
}

// Leaves out the two ranges because both follow from the radius. A new agent setting used in
// ParamsOf must be compared here as well, or Update will not notice it changing.
bool SameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
    return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
           a.maxSpeed == b.maxSpeed && a.updateFlags == b.updateFlags &&
           a.obstacleAvoidanceType == b.obstacleAvoidanceType;
}

float FlatDistance(const float* a, Vector3 b) {
    return std::hypot(a[0] - b.x, a[2] - b.z);
}

}  // namespace

void ConfigureAvoidance(dtCrowd& crowd) {
    // Velocity sampling from coarse to fine: more divisions, rings and refinement steps find better
    // velocities at a higher price per agent.
    const unsigned char divs[4] = {5, 5, 7, 7}, rings[4] = {2, 2, 2, 3}, depth[4] = {1, 2, 3, 3};
    for (int q = 0; q < 4; ++q) {
        // Starts from the crowd's existing set so that the weights not touched here keep their
        // values. Quality 3, for example, ends up with 7 divisions, 3 rings and a depth of 3.
        dtObstacleAvoidanceParams params = *crowd.getObstacleAvoidanceParams(q);
        params.adaptiveDivs = divs[q];
        params.adaptiveRings = rings[q];
        params.adaptiveDepth = depth[q];
        crowd.setObstacleAvoidanceParams(q, &params);
    }
}

void Navigation::Describe(ClassBuilder<Navigation>& c) {
    c.Name("Navigation")
        .Namespace("Engine")
        .StaticMethod("BuildFromGrid", &Navigation::BuildFromGrid)
        .StaticMethod("Clear", &Navigation::Clear)
        .StaticProperty("hasMesh", &Navigation::HasMesh);
}

bool Navigation::BuildFromGrid(Vector3 origin, int32_t columns, int32_t rows, float cellSize) {
    return Crowd::Instance().BuildFromGrid(origin, columns, rows, cellSize);
}
// Agents stay listed while there is no mesh, so the next build places them again.
void Navigation::Clear() {
    Crowd::Instance().SetMesh(nullptr);
}
bool Navigation::HasMesh() {
    return Crowd::Instance().Mesh() != nullptr;
}

Crowd& Crowd::Instance() {
    static Crowd* instance = new Crowd();  // lives to the end of the process, like the World
    return *instance;
}

// Registering here is what gets RunTicks called each frame, so nothing is stepped before the first
// call to Instance().
Crowd::Crowd() {
    World::Instance().AddTickBatch(kFrameTick, this);
}
Crowd::~Crowd() {
    World::Instance().RemoveTickBatch(kFrameTick, this);
    dtFreeCrowd(_crowd);
}

void Crowd::SetMesh(std::shared_ptr<NavMesh> mesh) {
    // The slots belong to the crowd about to be freed, so no agent may keep one.
    for (NavAgent* a : _agents) a->_index = -1;
    // The crowd points at its mesh, so it is freed before the mesh is let go.
    dtFreeCrowd(_crowd);
    _crowd = nullptr;
    _mesh = std::move(mesh);
    if (_mesh) {
        _crowd = dtAllocCrowd();
        // 4.0 is the largest agent radius the crowd is laid out for. init also fills in default
        // avoidance sets, so ConfigureAvoidance has to come after it.
        _crowd->init(kMaxAgents, 4.0f, _mesh->Detour());
        ConfigureAvoidance(*_crowd);
    }
    for (NavAgent* a : _agents) Place(*a);
}

bool Crowd::BuildFromGeometry(const std::vector<Vector3>& vertices, const std::vector<int32_t>& triangles,
                              const NavMeshSettings& settings) {
    std::string error;
    std::shared_ptr<NavMesh> mesh = NavMesh::Build(vertices, triangles, settings, error);
    if (!mesh) Log::Warning("Navigation mesh not built: " + error + ". Agents stay where they are.");
    // A failed build arrives here as null, which takes down the previous mesh and its crowd too.
    SetMesh(std::move(mesh));
    return _mesh != nullptr;
}

bool Crowd::BuildFromGrid(Vector3 origin, int32_t columns, int32_t rows, float cellSize,
                          const std::vector<bool>& blocked, const NavMeshSettings& settings) {
    std::string error;
    std::shared_ptr<NavMesh> mesh = NavMesh::BuildGrid(origin, columns, rows, cellSize, blocked, settings, error);
    if (!mesh) Log::Warning("Navigation mesh not built: " + error + ". Agents stay where they are.");
    SetMesh(std::move(mesh));
    return _mesh != nullptr;
}

// Stores only the address, so the agent must go through Remove before it is destroyed. It stays
// listed even if it gets no slot, and the next SetMesh tries again.
void Crowd::Add(NavAgent& agent) {
    _agents.push_back(&agent);
    Place(agent);
}

void Crowd::Remove(NavAgent& agent) {
    if (_crowd && agent._index >= 0) _crowd->removeAgent(agent._index);
    agent._index = -1;
    std::erase(_agents, &agent);
}

// Gives the agent a slot at its transform's position, or leaves it at -1 when there is no crowd or
// no room. A new slot knows nothing of earlier targets, so an agent that had one asks for its path
// again here.
void Crowd::Place(NavAgent& agent) {
    agent._index = -1;
    if (!_crowd) return;
    const dtCrowdAgentParams params = ParamsOf(agent);
    const Vector3 p = agent.GetTransform().Position();
    agent._index = _crowd->addAgent(&p.x, &params);
    agent._heldAt = p;
    if (agent._index < 0)
        Log::Warning("NavAgent '" + agent.Owner().Name() + "': the crowd is full (" + std::to_string(kMaxAgents) +
                     " agents); it stays put");
    else if (agent._hasTarget)
        RequestPath(agent);
}

// Applies changed settings at once; otherwise Update picks them up on its next pass.
void Crowd::Refresh(NavAgent& agent) {
    if (!_crowd || agent._index < 0) return;
    const dtCrowdAgentParams params = ParamsOf(agent);
    _crowd->updateAgentParameters(agent._index, &params);
}

// Restarts the search timer and marks the agent as wanting a path even when the request fails, so
// later searches and placements try again.
void Crowd::RequestPath(NavAgent& agent) {
    agent._sinceSearch = 0;
    agent._hasTarget = true;
    auto warn = [&](const std::string& why) {
        if (agent._warnedAbout && *agent._warnedAbout == agent.destination) return;
        agent._warnedAbout = agent.destination;
        Log::Warning("NavAgent '" + agent.Owner().Name() + "': " + why + "; the agent stays put");
    };
    if (!_crowd || agent._index < 0) {
        // With a mesh but no slot the crowd was full, and Place has already warned about that.
        if (!_mesh) warn("there is no navigation mesh to walk to " + Point(agent.destination));
        return;
    }
    dtPolyRef ref = 0;
    float onMesh[3];
    const dtQueryFilter* filter = _crowd->getFilter(0);
    _crowd->getNavMeshQuery()->findNearestPoly(&agent.destination.x, kReach, filter, &ref, onMesh);
    const dtCrowdAgent* a = _crowd->getAgent(agent._index);
    if (!ref) {
        // Drops the old target, otherwise the agent would go on walking to its previous
        // destination.
        _crowd->resetMoveTarget(agent._index);
        warn("the destination " + Point(agent.destination) + " is off the navigation mesh");
        return;
    }
    if (a->state == DT_CROWDAGENT_STATE_INVALID) {
        _crowd->resetMoveTarget(agent._index);
        warn("it stands off the navigation mesh at " + Point(agent.GetTransform().Position()));
        return;
    }
    // A success forgets the last complaint, so the same destination is reported again if it fails
    // later.
    agent._warnedAbout.reset();
    _crowd->requestMoveTarget(agent._index, ref, onMesh);
}

void Crowd::Update(float dt) {
    if (!_crowd) return;
    // Index loops: a before-search callback may enable or disable agents.
    for (size_t i = 0; i < _agents.size(); ++i) {
        NavAgent& agent = *_agents[i];
        if (agent._index < 0) continue;
        dtCrowdAgent* a = _crowd->getEditableAgent(agent._index);
        // Moved by hand since the last step: the crowd takes the new place.
        const Vector3 at = agent.GetTransform().Position();
        // The end of each step copies npos to the transform, so a gap beyond rounding means
        // something else moved it. Height is not compared: a change of y alone is overwritten when
        // the step ends.
        if (agent.canMove && (std::fabs(at.x - a->npos[0]) > 1e-3f || std::fabs(at.z - a->npos[2]) > 1e-3f)) {
            _crowd->removeAgent(agent._index);
            Place(agent);
            if (agent._index < 0) continue;
            a = _crowd->getEditableAgent(agent._index);
        }
        const dtCrowdAgentParams wanted = ParamsOf(agent);
        if (!SameParams(wanted, a->params)) _crowd->updateAgentParameters(agent._index, &wanted);
        if (agent._hasTarget && agent.canSearch) {
            agent._sinceSearch += dt;
            // RequestPath sets the timer back to 0 rather than carrying the excess. With a rate of
            // 0.5 and steps of 0.016, a search falls on every 32nd step (0.512).
            if (agent._sinceSearch >= agent.repathRate) {
                if (agent.onBeforeSearch) agent.onBeforeSearch();
                // The callback may have disabled the agent and so cleared its slot.
                if (agent._index >= 0) RequestPath(agent);
            }
        }
        if (agent._index < 0) continue;
        // Fetched again because the callback may have caused the agent to be placed in another
        // slot.
        a = _crowd->getEditableAgent(agent._index);
        const bool moving = agent.canMove && agent._hasTarget && a->targetState != DT_CROWDAGENT_TARGET_NONE;
        if (!moving && a->targetState != DT_CROWDAGENT_TARGET_NONE) _crowd->resetMoveTarget(agent._index);
        const auto* avoidance = agent.GetComponent<AvoidanceController>();
        agent._holding = !moving && avoidance && avoidance->lockWhenNotMoving;
        // Remembers the spot before the crowd moves, since neighbours may push the agent during
        // the update; the second pass puts it back.
        if (agent._holding) agent._heldAt = {a->npos[0], a->npos[1], a->npos[2]};
    }
    _crowd->update(dt, nullptr);
    for (size_t i = 0; i < _agents.size(); ++i) {
        NavAgent& agent = *_agents[i];
        if (agent._index < 0) continue;
        dtCrowdAgent* a = _crowd->getEditableAgent(agent._index);
        if (agent._holding) {
            a->npos[0] = agent._heldAt.x;
            a->npos[1] = agent._heldAt.y;
            a->npos[2] = agent._heldAt.z;
            a->vel[0] = a->vel[1] = a->vel[2] = 0;
            a->nvel[0] = a->nvel[1] = a->nvel[2] = 0;
        }
        if (!agent.canMove) continue;
        // Arrival is measured on the ground plane only. _hasTarget stays set, so periodic searches
        // continue and the agent sets off again once its destination moves away.
        if (agent._hasTarget && a->targetState != DT_CROWDAGENT_TARGET_NONE &&
            FlatDistance(a->npos, agent.destination) <= agent.endReachedDistance) {
            _crowd->resetMoveTarget(agent._index);
            a->vel[0] = a->vel[1] = a->vel[2] = 0;
        }
        agent.GetTransform().SetPosition({a->npos[0], a->npos[1], a->npos[2]});
    }
}

void Crowd::RunTicks() {
    Update(Time::deltaTime);
}

}  // namespace engine::navigation
