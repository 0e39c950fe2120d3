#pragma once
// The scene's navigation: the current mesh and the crowd of agents on it, stepped once per frame after the
// frame ticks. Setting a mesh (or none) moves every enabled agent onto the new crowd.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/core/tick_batch.h"
#include "engine/navigation/nav_mesh.h"

class dtCrowd;

namespace engine::navigation {

class NavAgent;

// Sets the crowd's four avoidance qualities (NavAgent::avoidanceQuality 0 to 3).
void ConfigureAvoidance(dtCrowd& crowd);

// The scene's navigation as scripts see it (Engine.Navigation).
class Navigation {
public:
    static void Describe(ClassBuilder<Navigation>& c);
    // A flat field of columns x rows cells from origin (its minimum corner); false, with a warning, when no
    // mesh could be made.
    static bool BuildFromGrid(Vector3 origin, int32_t columns, int32_t rows, float cellSize);
    static void Clear();
    static bool HasMesh();
};

class Crowd final : public TickBatch {
public:
    static constexpr int kMaxAgents = 2048;
    static Crowd& Instance();

    // Takes the mesh; null clears it (agents stay put with a warning when asked to move).
    void SetMesh(std::shared_ptr<NavMesh> mesh);
    const std::shared_ptr<NavMesh>& Mesh() const { return _mesh; }
    // Builds and sets a mesh from triangles or a grid; on failure logs a warning naming the reason, keeps no
    // mesh and returns false.
    bool BuildFromGeometry(const std::vector<Vector3>& vertices, const std::vector<int32_t>& triangles,
                           const NavMeshSettings& settings = {});
    bool BuildFromGrid(Vector3 origin, int32_t columns, int32_t rows, float cellSize,
                       const std::vector<bool>& blocked = {}, const NavMeshSettings& settings = {});

    // One step of every agent: searches that are due, the crowd's movement, transforms.
    void Update(float dt);
    size_t AgentCount() const { return _agents.size(); }
    dtCrowd* Detour() const { return _crowd; }

    void RunTicks() override;
    const char* BatchName() const override { return "navigation crowd"; }

    // Internal, for agents.
    void Add(NavAgent& agent);
    void Remove(NavAgent& agent);
    void RequestPath(NavAgent& agent);
    void Refresh(NavAgent& agent);  // parameters changed

private:
    Crowd();
    ~Crowd();
    void Place(NavAgent& agent);

    std::shared_ptr<NavMesh> _mesh;
    dtCrowd* _crowd = nullptr;
    std::vector<NavAgent*> _agents;
};

}  // namespace engine::navigation
