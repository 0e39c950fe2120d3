// Physics queries, trigger detection and crowd steps at the sizes the game needs, each beside a baseline
// measured in the same run:
//   ray cast among 10,000 colliders           vs a plain loop of ray-box tests over the same colliders' bounds
//   trigger detection for 2,000 moving ones    vs only placing them (what any detection must do first)
//   1,000 crowd agents, one step               vs a bare DetourCrowd loop over the same agents and mesh
// Run with repetitions for medians, e.g. --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true;
// the ratios printed at the end use the medians, and min and max come with each.
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/crowd.h"
#include "engine/navigation/nav_agent.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"

namespace {

using namespace engine;

// ---- ray casts ------------------------------------------------------------------------------------------

constexpr int kColliders = 10000;
// The ray benchmarks index with i++ % kRays, so iteration 256 starts again at ray 0 and both go
// through the same rays in the same order.
constexpr int kRays = 256;

// bounds[i] is the box of colliders[i]; both lists are filled in one order, once, and then only
// read.
struct RayScene {
    std::vector<physics::Collider*> colliders;
    std::vector<Bounds> bounds;
    std::vector<Ray> rays;
};

// Built on the first call and kept for the whole process, because the library may call a benchmark
// function several times. The fixed seed and shared scene give the tree and the loop the same
// field.
RayScene& Rays() {
    static RayScene* scene = [] {
        auto* s = new RayScene();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> across(0, 500), up(0, 50), size(0.5f, 2.0f), coin(0, 1);
        for (int i = 0; i < kColliders; ++i) {
            SceneObject* o = SceneObject::Create("c");
            o->GetTransform().SetPosition({across(rng), up(rng), across(rng)});
            physics::Collider* c = nullptr;
            if (coin(rng) < 0.5f) {
                auto* box = o->AddComponent<physics::BoxCollider>();
                box->SetSize({size(rng), size(rng), size(rng)});
                c = box;
            } else {
                auto* sphere = o->AddComponent<physics::SphereCollider>();
                // Halving makes this a radius of 0.25 to 1, so a sphere is 0.5 to 2 across, the
                // same range as a box edge.
                sphere->SetRadius(size(rng) * 0.5f);
                c = sphere;
            }
            s->colliders.push_back(c);
        }
        // No frames run in this program, so the new placements are handed to physics here, before
        // the bounds are read and the first ray is cast.
        physics::PhysicsWorld::Instance().SyncTransforms();
        for (auto* c : s->colliders) s->bounds.push_back(c->GetBounds());
        // Odd rays start at y = 60, above any collider: centres reach 50 and half sizes at most 1.
        // Even rays start at the x = 0 side and head across.
        for (int i = 0; i < kRays; ++i) {
            // Across the field at a random height and heading, and straight down: hits and misses both.
            if (i % 2)
                s->rays.emplace_back(Vector3(across(rng), 60, across(rng)), Vector3(0, -1, 0));
            else
                s->rays.emplace_back(Vector3(0, up(rng), across(rng)), Vector3(1, 0, coin(rng) - 0.5f));
        }
        return s;
    }();
    return *scene;
}

void RaycastTree(benchmark::State& state) {
    RayScene& s = Rays();
    size_t i = 0, hits = 0;
    physics::RaycastHit hit;
    for (auto _ : state) {
        hits += physics::PhysicsWorld::Instance().Raycast(s.rays[i++ % kRays], hit, 1000.0f);
        benchmark::DoNotOptimize(hit);
    }
    // A run shorter than 256 iterations covers only the first rays, so the share can shift with
    // the iteration count.
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}

// Tests all 10,000 boxes for each ray with no early exit. A sphere is tested as its bounding box,
// so the nearest distance can differ from the tree's; the two are compared for cost, not for
// results.
void RaycastBaseline(benchmark::State& state) {
    RayScene& s = Rays();
    size_t i = 0;
    for (auto _ : state) {
        const Ray& ray = s.rays[i++ % kRays];
        float nearest = 1000.0f;
        for (const Bounds& b : s.bounds) {
            const RayHit h = b.IntersectRay(ray);
            // A negative distance is rejected, and a miss leaves nearest at 1000, the same limit
            // the tree cast is given.
            if (h.hit && h.distance >= 0 && h.distance < nearest) nearest = h.distance;
        }
        benchmark::DoNotOptimize(nearest);
    }
}

// ---- trigger detection ----------------------------------------------------------------------------------

constexpr int kMoving = 2000;

// moving[i] and velocity[i] describe the same object, so the two lists must grow together.
struct TriggerScene {
    std::vector<Transform*> moving;
    std::vector<Vector3> velocity;
    std::mt19937 rng{11};
};

// Every fourth object is a trigger sphere, which gives 500 triggers among 1,500 boxes. All lie in
// the plane y = 0, with x shifted by 1000, well past the ray field that ends near 500.
TriggerScene& Triggers() {
    static TriggerScene* scene = [] {
        auto* s = new TriggerScene();
        std::uniform_real_distribution<float> across(0, 100), speed(-2, 2);
        for (int i = 0; i < kMoving; ++i) {
            SceneObject* o = SceneObject::Create("m");
            o->SetLayer(9);  // apart from the ray scene
            o->GetTransform().SetPosition({across(s->rng) + 1000, 0, across(s->rng)});
            if (i % 4 == 0) {
                auto* zone = o->AddComponent<physics::SphereCollider>();
                zone->SetRadius(1.5f);
                zone->SetIsTrigger(true);
            } else {
                o->AddComponent<physics::BoxCollider>();
            }
            s->moving.push_back(&o->GetTransform());
            s->velocity.push_back({speed(s->rng), 0, speed(s->rng)});
        }
        return s;
    }();
    return *scene;
}

void Move(TriggerScene& s) {
    constexpr float dt = 0.02f;
    for (size_t i = 0; i < s.moving.size(); ++i) {
        Vector3 p = s.moving[i]->Position() + s.velocity[i] * dt;
        if (p.x < 1000 || p.x > 1100) s.velocity[i].x = -s.velocity[i].x;
        if (p.z < 0 || p.z > 100) s.velocity[i].z = -s.velocity[i].z;
        s.moving[i]->SetPosition(p);
    }
}

// Positions carry on from the previous run, since the scene is shared with the placement baseline.
// The contact count is read once, after the last step.
void TriggerStep(benchmark::State& state) {
    TriggerScene& s = Triggers();
    for (auto _ : state) {
        Move(s);
        physics::PhysicsWorld::Instance().Simulate();
    }
    state.counters["contacts"] = double(physics::PhysicsWorld::Instance().ContactCount());
}

// Does the same Move as TriggerStep, so the gap between the two is the cost of detection. Both
// physics calls act on the whole world, which also holds the ray colliders once Rays() has run.
void TriggerPlacementOnly(benchmark::State& state) {
    TriggerScene& s = Triggers();
    for (auto _ : state) {
        Move(s);
        physics::PhysicsWorld::Instance().SyncTransforms();
    }
}

// ---- crowd ----------------------------------------------------------------------------------------------

constexpr int kAgents = 1000;
constexpr float kStep = 1.0f / 30.0f;

// Both crowds share the mesh and the starts. They also draw destinations from the one rng, so
// which destinations each gets depends on the order in which the benchmarks run.
struct CrowdScene {
    std::shared_ptr<navigation::NavMesh> mesh;
    std::vector<Vector3> starts;
    std::vector<navigation::NavAgent*> agents;
    std::mt19937 rng{3};
    // Null until CrowdBare first runs, which makes it the sign that setup is still to be done.
    dtCrowd* bare = nullptr;
    std::vector<Vector3> bareTargets;
    std::vector<float> barePositions;
};

// Draws points until one lies within 0.5 of the mesh, so the mesh must have walkable ground in the
// 1 to 99 range or the loop does not end.
Vector3 RandomOnMesh(CrowdScene& s) {
    std::uniform_real_distribution<float> across(1, 99);
    for (;;)
        if (auto p = s.mesh->SamplePosition({across(s.rng), 0, across(s.rng)}, 0.5f)) return *p;
}

CrowdScene& Crowds() {
    static CrowdScene* scene = [] {
        auto* s = new CrowdScene();
        // A 100 x 100 field with pillars every 10 units.
        std::vector<bool> blocked(100 * 100, false);
        // Blocks rows and columns 5, 15, ... 95, which is 100 of the 10,000 cells. Row 15, column
        // 25 is index 15 * 100 + 25 = 1525.
        for (int r = 5; r < 100; r += 10)
            for (int c = 5; c < 100; c += 10) blocked[r * 100 + c] = true;
        std::string error;
        s->mesh = navigation::NavMesh::BuildGrid({0, 0, 0}, 100, 100, 1.0f, blocked, {}, error);
        navigation::Crowd::Instance().SetMesh(s->mesh);
        for (int i = 0; i < kAgents; ++i) s->starts.push_back(RandomOnMesh(*s));
        return s;
    }();
    return *scene;
}

void CrowdOurs(benchmark::State& state) {
    CrowdScene& s = Crowds();
    auto& crowd = navigation::Crowd::Instance();
    // Agents are added only on the first call; later calls go on with the crowd as the last one
    // left it.
    if (s.agents.empty()) {
        for (int i = 0; i < kAgents; ++i) {
            SceneObject* o = SceneObject::Create("agent");
            o->GetTransform().SetPosition(s.starts[i]);
            o->AddComponent<navigation::AvoidanceController>();
            auto* a = o->AddComponent<navigation::NavAgent>();
            a->destination = RandomOnMesh(s);
            a->SearchPath();
            s.agents.push_back(a);
        }
    }
    for (auto _ : state) {
        // Agents that arrive get a new destination, so the crowd keeps walking however long the
        // run is. The path request is part of the timed work, as it is in the bare loop.
        for (navigation::NavAgent* a : s.agents)
            if (a->ReachedDestination()) {
                a->destination = RandomOnMesh(s);
                a->SearchPath();
            }
        crowd.Update(kStep);
    }
    state.counters["agents"] = double(crowd.AgentCount());
}

void CrowdBare(benchmark::State& state) {
    CrowdScene& s = Crowds();
    if (!s.bare) {
        s.bare = dtAllocCrowd();
        // Uses the same capacity and the same Detour mesh as the engine's crowd, so neither side
        // gains from a smaller setup.
        s.bare->init(navigation::Crowd::kMaxAgents, 4.0f, s.mesh->Detour());
        navigation::ConfigureAvoidance(*s.bare);
        dtCrowdAgentParams p{};
        p.radius = 0.5f;
        p.height = 2.0f;
        p.maxAcceleration = 8.0f;
        p.maxSpeed = 3.5f;
        // With a radius of 0.5 this gives a neighbour range of 4, and the next line a path
        // optimization range of 15.
        p.collisionQueryRange = p.radius * 8.0f;
        p.pathOptimizationRange = p.radius * 30.0f;
        p.separationWeight = 2.0f;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.obstacleAvoidanceType = 1;  // the agents' default quality
        for (int i = 0; i < kAgents; ++i) {
            // Passes the address of x as three floats, which relies on x, y and z lying next to
            // each other. A new crowd fills its slots from 0, so agent i has index i, as request()
            // and the loops below assume.
            s.bare->addAgent(&s.starts[i].x, &p);
            s.bareTargets.push_back(RandomOnMesh(s));
        }
        s.barePositions.resize(kAgents * 3);
    }
    const float reach[3] = {2, 4, 2};
    auto request = [&](int i) {
        dtPolyRef ref = 0;
        float onMesh[3];
        // The target is snapped to the nearest polygon within the reach box, because a move
        // request needs a polygon reference as well as a point.
        s.bare->getNavMeshQuery()->findNearestPoly(&s.bareTargets[i].x, reach, s.bare->getFilter(0), &ref, onMesh);
        s.bare->requestMoveTarget(i, ref, onMesh);
    };
    // Sent on every call of the benchmark but before the timed loop, so this first batch of
    // requests is not measured.
    for (int i = 0; i < kAgents; ++i) request(i);
    for (auto _ : state) {
        for (int i = 0; i < kAgents; ++i) {
            const float* at = s.bare->getAgent(i)->npos;
            // Arrival is judged on x and z alone, so a height difference does not matter: offsets
            // of 0.1 and 0.1 give 0.14, within 0.2.
            if (std::hypot(at[0] - s.bareTargets[i].x, at[2] - s.bareTargets[i].z) <= 0.2f) {
                s.bareTargets[i] = RandomOnMesh(s);
                request(i);
            }
        }
        s.bare->update(kStep, nullptr);
        for (int i = 0; i < kAgents; ++i) {
            const float* at = s.bare->getAgent(i)->npos;
            s.barePositions[i * 3] = at[0];
            s.barePositions[i * 3 + 1] = at[1];
            s.barePositions[i * 3 + 2] = at[2];
        }
        // Makes the compiler treat the copied positions as read, so the copy loop above is not
        // dropped.
        benchmark::ClobberMemory();
    }
}

// ---- ratios ---------------------------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints as usual, then keeps the times by run name. Without repetitions only `last` is
    // filled; with them each repetition overwrites it, and the median arrives as an aggregate. The
    // min and max aggregates are printed but not stored.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate) {
                last[r.run_name.str()] = r.GetAdjustedRealTime();
                continue;
            }
            if (r.aggregate_name == "median") median[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
    // Prefers the median, falls back to the last single run, and returns 0 for a benchmark that
    // did not run, which main uses to leave out its ratio.
    double Time(const std::string& name) const {
        auto m = median.find(name);
        if (m != median.end()) return m->second;
        auto l = last.find(name);
        return l != last.end() ? l->second : 0;
    }
    std::map<std::string, double> median, last;
};

}  // namespace

int main(int argc, char** argv) {
    Engine engine;  // a world for the scenes; no frames run
    // The min and max statistics are computed over the repetitions of a benchmark, not over its
    // iterations.
    auto add = [](const char* name, void (*fn)(benchmark::State&), benchmark::TimeUnit unit) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(unit)
            ->ComputeStatistics("min",
                                [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ComputeStatistics("max",
                                [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    };
    add("raycast_10k/tree", RaycastTree, benchmark::kMicrosecond);
    add("raycast_10k/baseline_loop", RaycastBaseline, benchmark::kMicrosecond);
    add("triggers_2k/step", TriggerStep, benchmark::kMicrosecond);
    add("triggers_2k/baseline_placement", TriggerPlacementOnly, benchmark::kMicrosecond);
    add("crowd_1k/ours", CrowdOurs, benchmark::kMillisecond);
    add("crowd_1k/bare_detour", CrowdBare, benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (same run, medians when repeated):\n");
    const std::pair<const char*, const char*> pairs[] = {
        {"raycast_10k/tree", "raycast_10k/baseline_loop"},
        {"triggers_2k/step", "triggers_2k/baseline_placement"},
        {"crowd_1k/ours", "crowd_1k/bare_detour"},
    };
    // The stored times are in each benchmark's own unit, so both names of a pair must be
    // registered with the same unit. 2 against 400 microseconds prints 0.005; below 1 the first
    // name is the faster.
    for (auto& [ours, theirs] : pairs) {
        const double a = reporter.Time(ours), b = reporter.Time(theirs);
        if (a > 0 && b > 0) std::printf("  %-28s %.3f\n", ours, a / b);
    }
    benchmark::Shutdown();
    return 0;
}
