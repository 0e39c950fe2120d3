// Navigation meshes from grids and triangles, paths, and crowd agents walking, avoiding and holding still.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/navigation/crowd.h"
#include "engine/navigation/nav_agent.h"

using namespace engine;
using namespace engine::navigation;

namespace {

// Builds navigation meshes and lets agents walk on them in simulated time, checking paths,
// positions and the warnings logged on the way. The crowd and its mesh are shared by the whole
// process, so the fixture clears them after a test. A test builds a field first, then creates
// agents, sets a destination, asks for a path and steps the engine. Distances are measured in the
// ground plane, leaving out y, so a small height difference to the mesh does not count.
float Flat(Vector3 a, Vector3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

class NavigationTest : public ::testing::Test {
protected:
    NavigationTest() {
        // Subscribing in the constructor catches warnings from the first mesh build on. The
        // callback holds this, so the destructor has to unsubscribe before the vector goes away.
        _subscription = Log::Subscribe([this](const LogMessage& m) {
            if (m.severity == LogSeverity::Warning) warnings.emplace_back(m.text);
        });
    }
    ~NavigationTest() override {
        Log::Unsubscribe(_subscription);
        // The world is emptied while the mesh is still set. Dropping the mesh afterwards keeps the
        // next test from starting with this one's field.
        World::Instance().Reset();
        Crowd::Instance().SetMesh(nullptr);
    }
    // A 20 x 20 field from (0, 0, 0), optionally with a wall of blocked cells across x = 10 except a gap.
    static bool Field(bool wall) {
        // Left empty when no cell is blocked.
        std::vector<bool> blocked;
        if (wall) {
            blocked.assign(20 * 20, false);
            // Cells are stored row by row, with rows along z: row 3 of the wall is index 3 * 20 +
            // 10 = 70. Rows 0 to 15 are blocked, which leaves a gap from z = 16 to 20.
            for (int row = 0; row < 20; ++row)
                if (row < 16) blocked[row * 20 + 10] = true;
        }
        return Crowd::Instance().BuildFromGrid({0, 0, 0}, 20, 20, 1.0f, blocked);
    }
    NavAgent& Agent(const char* name, Vector3 at, bool lock = false) {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetPosition(at);
        o->AddComponent<AvoidanceController>()->lockWhenNotMoving = lock;
        return *o->AddComponent<NavAgent>();
    }
    void Run(float seconds) {
        // Half a second is about 10 steps. Rounding in t can shift the count by one, so callers
        // should leave some slack.
        for (float t = 0; t < seconds; t += 0.05f) engine.Step(0.05);
    }
    Engine engine;
    std::vector<std::string> warnings;

private:
    Log::SubscriptionId _subscription;
};

TEST_F(NavigationTest, PathsGoAroundWallsThroughTheGap) {
    ASSERT_TRUE(Field(true));
    const auto& mesh = *Crowd::Instance().Mesh();
    EXPECT_GT(mesh.PolygonCount(), 0);
    const auto path = mesh.FindPath({5, 0, 5}, {15, 0, 5});
    // Start, goal and at least one corner in between.
    ASSERT_GE(path.size(), 3u) << "a straight line would cross the wall";
    EXPECT_NEAR(Flat(path.front(), {5, 0, 5}), 0, 0.3f);
    EXPECT_NEAR(Flat(path.back(), {15, 0, 5}), 0, 0.3f);
    bool throughGap = false;
    // The wall ends at z = 16; half a cell of slack allows for corners that lie slightly off its
    // edge.
    for (const Vector3& p : path) throughGap |= p.z > 15.5f;
    EXPECT_TRUE(throughGap);
    EXPECT_TRUE(mesh.FindPath({5, 0, 5}, {50, 0, 50}).empty()) << "the goal is off the mesh";
    EXPECT_FALSE(mesh.SamplePosition({50, 0, 50}).has_value());
    // A point half a unit above the ground still finds the mesh.
    ASSERT_TRUE(mesh.SamplePosition({5, 0.5f, 5}).has_value());
}

TEST_F(NavigationTest, UnbuildableMeshesAreClearWarningsAndLeaveNoMesh) {
    struct Case {
        const char* what;
        std::vector<Vector3> vertices;
        std::vector<int32_t> triangles;
        const char* says;
    };
    // The wall is a triangle standing upright in the plane x = 0, so it has no ground to walk on.
    // The bad index is 7 where three vertices allow 0 to 2.
    const Case cases[] = {
        {"no geometry", {}, {}, "no walkable area"},
        {"a wall only", {{0, 0, 0}, {0, 5, 0}, {0, 5, 5}}, {0, 1, 2}, "no walkable area"},
        {"a bad index", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {0, 1, 7}, "index 7"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below belongs to this build alone.
        warnings.clear();
        EXPECT_FALSE(Crowd::Instance().BuildFromGeometry(c.vertices, c.triangles)) << c.what;
        EXPECT_EQ(Crowd::Instance().Mesh(), nullptr) << c.what;
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_NE(warnings[0].find(c.says), std::string::npos) << c.what << ": " << warnings[0];
    }
    std::vector<bool> all(4, true);
    EXPECT_FALSE(Crowd::Instance().BuildFromGrid({0, 0, 0}, 2, 2, 1, all));
    // An agent asked to walk without a mesh stays put, with one warning.
    warnings.clear();
    NavAgent& a = Agent("Walker", {1, 0, 1});
    a.destination = {5, 0, 5};
    // Two requests, plus whatever the steps below search for, must still add up to a single
    // warning.
    a.SearchPath();
    a.SearchPath();
    Run(0.5f);
    // Compared exactly: the agent may not even be nudged.
    EXPECT_EQ(a.GetTransform().Position(), Vector3(1, 0, 1));
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(NavigationTest, AnAgentWalksToItsDestinationAndStops) {
    ASSERT_TRUE(Field(true));
    NavAgent& a = Agent("Walker", {5, 0, 5});
    a.maxSpeed = 4;
    a.destination = {15, 0, 5};
    a.SearchPath();
    Run(0.5f);
    EXPECT_GT(a.Velocity().magnitude(), 1.0f);
    // The way through the gap is at least 24.8 units (about 12.1 + 1 + 11.7), some 6.2 s at speed
    // 4, so 15 s leaves room for slowing down and turning.
    Run(15);
    EXPECT_TRUE(a.ReachedDestination());
    EXPECT_LT(Flat(a.GetTransform().Position(), {15, 0, 5}), a.endReachedDistance + 0.05f);
    EXPECT_LT(a.Velocity().magnitude(), 0.01f);
}

TEST_F(NavigationTest, ADestinationOffTheMeshIsAWarningAndTheAgentStaysPut) {
    ASSERT_TRUE(Field(false));
    NavAgent& a = Agent("Walker", {5, 0, 5});
    a.destination = {80, 0, 80};
    a.SearchPath();
    Run(2);  // several automatic searches
    EXPECT_LT(Flat(a.GetTransform().Position(), {5, 0, 5}), 0.01f);
    ASSERT_EQ(warnings.size(), 1u) << "once per destination";
    EXPECT_NE(warnings[0].find("off the navigation mesh"), std::string::npos) << warnings[0];
    // The warning has to name the object, so that the agent can be found in a scene with many.
    EXPECT_NE(warnings[0].find("Walker"), std::string::npos) << warnings[0];
}

TEST_F(NavigationTest, CrossingAgentsKeepApartAndALockedOneHoldsItsPlace) {
    ASSERT_TRUE(Field(false));
    NavAgent& a = Agent("A", {3, 0, 10});
    // The 0.1 offset in z keeps the meeting from being exactly head-on, where neither side would
    // be favoured.
    NavAgent& b = Agent("B", {17, 0, 10.1f});
    NavAgent& still = Agent("Still", {10, 0, 4}, true);
    a.destination = {17, 0, 10};
    b.destination = {3, 0, 10};
    a.SearchPath();
    b.SearchPath();
    float closest = 1e9f;
    // Stepped here and not through Run because the distance must be sampled after every step; the
    // closest moment would be lost otherwise. 200 steps make 10 s.
    for (int i = 0; i < 200; ++i) {
        engine.Step(0.05);
        closest = std::min(closest, Flat(a.GetTransform().Position(), b.GetTransform().Position()));
    }
    EXPECT_GT(closest, a.radius + b.radius - 0.15f) << "they steer around each other";
    EXPECT_TRUE(a.ReachedDestination());
    EXPECT_TRUE(b.ReachedDestination());
    // A walker aimed through the locked agent goes around it; the locked one does not move.
    NavAgent& c = Agent("C", {10, 0, 1});
    // Start, locked agent and goal all have x = 10, at z = 1, 4 and 8, so the straight way is
    // blocked.
    c.destination = {10, 0, 8};
    c.endReachedDistance = 0.5f;  // the crowd slows right down on arrival, more so with a neighbour near
    c.SearchPath();
    Run(12);
    EXPECT_LT(Flat(still.GetTransform().Position(), {10, 0, 4}), 0.01f);
    EXPECT_TRUE(c.ReachedDestination()) << c.GetTransform().Position().x << ", " << c.GetTransform().Position().z;
}

}  // namespace
