#pragma once
// A navigation mesh: the walkable surface of a level, built by Recast from the level's triangles (or from
// a grid of walkable and blocked cells) and queried through Detour. A build that finds no walkable area
// makes no mesh and says why.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace engine::navigation {

struct NavMeshSettings {
    float cellSize = 0.2f;       // xz resolution, world units
    float cellHeight = 0.1f;     // y resolution
    float agentHeight = 2.0f;    // clearance an agent needs
    float agentRadius = 0.3f;    // walls are kept this far from the walkable edge
    float agentMaxClimb = 0.4f;  // steps an agent walks up
    float maxSlope = 45.0f;      // degrees
};

class NavMesh {
public:
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // From triangles (three indices each, counter-clockwise seen from above). On failure returns null and
    // sets `error` to the reason ("no walkable area", a bad index...).
    static std::unique_ptr<NavMesh> Build(const std::vector<Vector3>& vertices, const std::vector<int32_t>& triangles,
                                          const NavMeshSettings& settings, std::string& error);
    // A flat grid at height `y` from `origin` (its minimum corner on x and z), `columns` x `rows` cells of
    // `cellSize`; blocked[row * columns + column] marks a cell with no floor (empty: all walkable).
    static std::unique_ptr<NavMesh> BuildGrid(Vector3 origin, int32_t columns, int32_t rows, float cellSize,
                                              const std::vector<bool>& blocked, const NavMeshSettings& settings,
                                              std::string& error);

    // The nearest point on the mesh within `reach` (on each axis; y twice as far) of `point`, if any.
    std::optional<Vector3> SamplePosition(Vector3 point, float reach = 1.0f) const;
    // The corners of the shortest path between two points on the mesh (both ends included), or empty when
    // either end is off the mesh. A goal that cannot be reached gives the path to the nearest reachable point.
    std::vector<Vector3> FindPath(Vector3 from, Vector3 to, float reach = 1.0f) const;
    Bounds GetBounds() const { return _bounds; }
    int32_t PolygonCount() const { return _polygons; }

    // For the crowd.
    dtNavMesh* Detour() const { return _mesh; }
    const dtQueryFilter& Filter() const;

private:
    NavMesh() = default;
    dtNavMesh* _mesh = nullptr;
    dtNavMeshQuery* _query = nullptr;
    std::unique_ptr<dtQueryFilter> _filter;
    Bounds _bounds;
    int32_t _polygons = 0;
};

}  // namespace engine::navigation
