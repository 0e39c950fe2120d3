/*
 * Turns level geometry into a single-tile Detour navigation mesh and answers point and path
 * queries on it. Build checks its input, runs the Recast stages in their required order and hands
 * the result to Detour; BuildGrid only makes floor quads and passes them to Build. Intermediate
 * Recast data lives until Build returns, while the finished NavMesh owns the Detour mesh, its
 * query and the filter. Queries first snap their points to nearby polygons, and a polygon
 * reference of 0 means nothing was in reach.
 */
#include "engine/navigation/nav_mesh.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>

namespace engine::navigation {

namespace {

// Limits both the polygon corridor and the corners that FindPath can return.
constexpr int kMaxPolys = 512;

// Frees Recast's intermediate results on every way out of a build.
struct RecastParts {
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    rcPolyMesh* polys = rcAllocPolyMesh();
    rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
    ~RecastParts() {
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
        rcFreePolyMesh(polys);
        rcFreePolyMeshDetail(detail);
    }
};

}  // namespace

// The query points at the mesh, so it goes first. The destructor is defined here because deleting
// _filter needs the full dtQueryFilter type, which the header only declares.
NavMesh::~NavMesh() {
    dtFreeNavMeshQuery(_query);
    dtFreeNavMesh(_mesh);
}

const dtQueryFilter& NavMesh::Filter() const {
    return *_filter;
}

std::unique_ptr<NavMesh> NavMesh::Build(const std::vector<Vector3>& vertices, const std::vector<int32_t>& triangles,
                                        const NavMeshSettings& s, std::string& error) {
    error.clear();
    if (vertices.empty() || triangles.size() < 3) {
        error = "no walkable area: the geometry has no triangles";
        return nullptr;
    }
    if (triangles.size() % 3 != 0) {
        error = "the triangle list has " + std::to_string(triangles.size()) + " indices, not a multiple of 3";
        return nullptr;
    }
    // Recast uses the indices unchecked, so a bad one would read outside the vertex array.
    for (int32_t i : triangles)
        if (i < 0 || static_cast<size_t>(i) >= vertices.size()) {
            error = "triangle index " + std::to_string(i) + " is outside the " + std::to_string(vertices.size()) +
                    " vertices";
            return nullptr;
        }
    // Written as a negated test so that NaN fails too, since every comparison with NaN is false.
    // Radius and climb may be zero.
    if (!(s.cellSize > 0 && s.cellHeight > 0 && s.agentHeight > 0 && s.agentRadius >= 0 && s.agentMaxClimb >= 0)) {
        error = "the build settings need positive cell sizes and agent height";
        return nullptr;
    }
    std::vector<float> verts;
    verts.reserve(vertices.size() * 3);
    for (const Vector3& v : vertices) verts.insert(verts.end(), {v.x, v.y, v.z});
    const int nv = static_cast<int>(vertices.size());
    const int nt = static_cast<int>(triangles.size() / 3);

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.maxSlope;
    // Recast counts in cells from here on. Height and radius round up and climb rounds down, so
    // rounding never gives an agent less clearance or a higher step than asked. The defaults give
    // 20 cells of height, 4 of climb and 2 of radius (0.3 / 0.2 = 1.5, rounded up).
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // Areas are counted in cells: with the default 0.2 cell, 64 cells are 2.56 square units.
    // Isolated patches smaller than that are dropped, and regions under 400 cells are merged into
    // neighbours where possible.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch * 1;
    rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
    cfg.bmax[1] += s.agentHeight;  // room above a flat floor
    // Rounds to the nearest whole cell, so geometry narrower than half a cell gets a width or
    // height of 0 and is refused below.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width <= 0 || cfg.height <= 0) {
        error = "no walkable area: the geometry has no extent across the ground";
        return nullptr;
    }
    // Multiplied in 64 bits because 50000 x 50000 would overflow an int. The limit is on the
    // product, so 8192 x 2048 still passes.
    if (int64_t(cfg.width) * cfg.height > 4096LL * 4096LL) {
        error = "the geometry spans " + std::to_string(cfg.width) + " x " + std::to_string(cfg.height) +
                " cells, more than one mesh takes (4096 x 4096)";
        return nullptr;
    }

    rcContext ctx(false);
    // Must outlive the Detour parameters below, which point into its arrays.
    RecastParts parts;
    auto fail = [&](const char* step) {
        error = std::string("navigation mesh build failed at ") + step;
        return nullptr;
    };
    if (!rcCreateHeightfield(&ctx, *parts.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return fail("the height field");
    // Every triangle starts as not walkable, and marking sets only those within the slope limit.
    // The test uses the upward part of the normal, so a triangle wound the wrong way stays
    // unwalkable.
    std::vector<unsigned char> areas(nt, 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, triangles.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, triangles.data(), areas.data(), nt, *parts.solid,
                              cfg.walkableClimb))
        return fail("rasterizing");
    // This filter makes low obstacles walkable, while the next two take walkability away from
    // ledges and low ceilings. Run after them, it could bring back spans they had ruled out.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *parts.solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *parts.solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *parts.solid);
    if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *parts.solid, *parts.compact))
        return fail("the compact height field");
    // Pulls the walkable area in by the agent's radius, so that later queries can treat the agent
    // as a point. It has to happen before regions are formed.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *parts.compact)) return fail("eroding");
    // rcBuildRegions grows its regions from this distance field and needs it in place.
    if (!rcBuildDistanceField(&ctx, *parts.compact)) return fail("the distance field");
    if (!rcBuildRegions(&ctx, *parts.compact, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return fail("regions");
    if (!rcBuildContours(&ctx, *parts.compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *parts.contours))
        return fail("contours");
    if (!rcBuildPolyMesh(&ctx, *parts.contours, cfg.maxVertsPerPoly, *parts.polys)) return fail("polygons");
    // Caught here to give a useful reason, as Detour would simply refuse a mesh without polygons.
    if (parts.polys->npolys == 0) {
        error = "no walkable area: nothing in the geometry is flat, wide and high enough for an agent";
        return nullptr;
    }
    if (!rcBuildPolyMeshDetail(&ctx, *parts.polys, *parts.compact, cfg.detailSampleDist, cfg.detailSampleMaxError,
                               *parts.detail))
        return fail("the detail mesh");
    // Detour's default filter rejects polygons that have no flag bit set, so without this no query
    // would find the surface.
    for (int i = 0; i < parts.polys->npolys; ++i)
        if (parts.polys->areas[i] == RC_WALKABLE_AREA) parts.polys->flags[i] = 1;

    dtNavMeshCreateParams params{};
    params.verts = parts.polys->verts;
    params.vertCount = parts.polys->nverts;
    params.polys = parts.polys->polys;
    params.polyAreas = parts.polys->areas;
    params.polyFlags = parts.polys->flags;
    params.polyCount = parts.polys->npolys;
    params.nvp = parts.polys->nvp;
    params.detailMeshes = parts.detail->meshes;
    params.detailVerts = parts.detail->verts;
    params.detailVertsCount = parts.detail->nverts;
    params.detailTris = parts.detail->tris;
    params.detailTriCount = parts.detail->ntris;
    // Detour takes these three in world units, unlike the cell counts given to Recast.
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentMaxClimb;
    rcVcopy(params.bmin, parts.polys->bmin);
    rcVcopy(params.bmax, parts.polys->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    // Copies everything into one block of its own, so the Recast parts can be freed afterwards.
    if (!dtCreateNavMeshData(&params, &data, &dataSize)) return fail("the Detour data");

    std::unique_ptr<NavMesh> mesh(new NavMesh());
    mesh->_mesh = dtAllocNavMesh();
    // With DT_TILE_FREE_DATA the mesh owns the block once init succeeds. On failure it never took
    // the block over, so it is freed here.
    if (dtStatusFailed(mesh->_mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
        dtFree(data);
        return fail("the Detour mesh");
    }
    mesh->_query = dtAllocNavMeshQuery();
    // A search may use up to 2048 nodes; one that runs out returns the best partial path it has.
    if (dtStatusFailed(mesh->_query->init(mesh->_mesh, 2048))) return fail("the Detour query");
    mesh->_filter = std::make_unique<dtQueryFilter>();
    mesh->_polygons = parts.polys->npolys;
    // These are the build bounds rather than a tight fit: the top includes the headroom added
    // above.
    mesh->_bounds.SetMinMax({parts.polys->bmin[0], parts.polys->bmin[1], parts.polys->bmin[2]},
                            {parts.polys->bmax[0], parts.polys->bmax[1], parts.polys->bmax[2]});
    return mesh;
}

// Lays two triangles for each open cell and leaves blocked cells as holes. An empty blocked list
// means that every cell is open.
std::unique_ptr<NavMesh> NavMesh::BuildGrid(Vector3 origin, int32_t columns, int32_t rows, float cellSize,
                                            const std::vector<bool>& blocked, const NavMeshSettings& settings,
                                            std::string& error) {
    if (columns <= 0 || rows <= 0 || !(cellSize > 0)) {
        error = "no walkable area: the grid has no cells";
        return nullptr;
    }
    if (!blocked.empty() && blocked.size() != size_t(columns) * size_t(rows)) {
        error = "the grid has " + std::to_string(columns * rows) + " cells but " + std::to_string(blocked.size()) +
                " blocked flags";
        return nullptr;
    }
    std::vector<Vector3> vertices;
    std::vector<int32_t> triangles;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // Flags run row by row: with 4 columns, row 1 and column 2 is flag 6.
            if (!blocked.empty() && blocked[size_t(r) * columns + c]) continue;
            // Each open cell adds its own four corners, so base is the index of its first one.
            // Neighbours share none, which is fine because Recast rasterizes each triangle
            // separately.
            const int32_t base = static_cast<int32_t>(vertices.size());
            const float x0 = origin.x + c * cellSize, z0 = origin.z + r * cellSize;
            vertices.push_back({x0, origin.y, z0});
            vertices.push_back({x0 + cellSize, origin.y, z0});
            vertices.push_back({x0 + cellSize, origin.y, z0 + cellSize});
            vertices.push_back({x0, origin.y, z0 + cellSize});
            // Upward faces: counter-clockwise seen from above (+y), as Recast wants them.
            triangles.insert(triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    if (triangles.empty()) {
        error = "no walkable area: every cell of the grid is blocked";
        return nullptr;
    }
    return Build(vertices, triangles, settings, error);
}

std::optional<Vector3> NavMesh::SamplePosition(Vector3 point, float reach) const {
    const float extents[3] = {reach, reach * 2, reach};
    dtPolyRef ref = 0;
    float nearest[3];
    // Detour reports success even when the box holds no polygon, so the reference has to be tested
    // as well.
    if (dtStatusFailed(_query->findNearestPoly(&point.x, extents, _filter.get(), &ref, nearest)) || !ref)
        return std::nullopt;
    return Vector3(nearest[0], nearest[1], nearest[2]);
}

// Works in two stages: findPath gives the chain of polygons from start to goal, and
// findStraightPath then pulls a line tight through it to get the corners.
std::vector<Vector3> NavMesh::FindPath(Vector3 from, Vector3 to, float reach) const {
    const float extents[3] = {reach, reach * 2, reach};
    dtPolyRef start = 0, end = 0;
    float a[3], b[3];
    _query->findNearestPoly(&from.x, extents, _filter.get(), &start, a);
    _query->findNearestPoly(&to.x, extents, _filter.get(), &end, b);
    if (!start || !end) return {};
    dtPolyRef polys[kMaxPolys];
    int count = 0;
    _query->findPath(start, end, a, b, _filter.get(), polys, &count, kMaxPolys);
    if (count == 0) return {};
    // The chain stops short when the goal cannot be reached or when it fills all 512 entries. The
    // end point is then moved onto the last polygon of the chain.
    if (polys[count - 1] != end) _query->closestPointOnPoly(polys[count - 1], b, b, nullptr);
    float corners[kMaxPolys * 3];
    int cornerCount = 0;
    _query->findStraightPath(a, b, polys, count, corners, nullptr, nullptr, &cornerCount, kMaxPolys);
    std::vector<Vector3> out;
    for (int i = 0; i < cornerCount; ++i) out.push_back({corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]});
    return out;
}

}  // namespace engine::navigation
