// SimpleRVOAI over a NavAgent and an AvoidanceController: targets, speeds, locking, and its mends.
#include "host/gameplay/simple_rvo_ai.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/crowd.h"

using namespace engine;
using namespace engine::navigation;

namespace {

// The engine member is built before the constructor body and destroyed after the destructor body,
// so the crowd mesh is set up and the world reset while the engine exists. The crowd and the world
// are singletons that outlive a test, which is why the destructor empties both.
class SimpleRVOAITest : public ::testing::Test {
protected:
    SimpleRVOAITest() { Crowd::Instance().BuildFromGrid({0, 0, 0}, 30, 30, 1.0f); }
    ~SimpleRVOAITest() override {
        World::Instance().Reset();
        Crowd::Instance().SetMesh(nullptr);
    }
    SimpleRVOAI& Unit(Vector3 at) {
        SceneObject* o = SceneObject::Create("Unit");
        o->GetTransform().SetPosition(at);
        // The agent and the avoidance controller go on before the AI because tests read
        // unit.Agent() and unit.controller right after this call, with no frame in between.
        o->AddComponent<NavAgent>();
        o->AddComponent<AvoidanceController>();
        return *o->AddComponent<SimpleRVOAI>();
    }
    Transform& Marker(Vector3 at) {
        SceneObject* o = SceneObject::Create("Marker");
        o->GetTransform().SetPosition(at);
        return o->GetTransform();
    }
    void Run(float seconds) {
        // Frames are a fixed 0.05 seconds, so Run(0.5f) is about ten of them and the outcome does
        // not depend on real time.
        for (float t = 0; t < seconds; t += 0.05f) engine.Step(0.05);
    }
    Engine engine;
};

TEST_F(SimpleRVOAITest, ANewUnitStandsStillAndATargetSetsTheDestinationAtItsOwnHeight) {
    SimpleRVOAI& unit = Unit({5, 0, 5});
    NavAgent& agent = *unit.Agent();
    EXPECT_EQ(unit.controller, unit.GetComponent<AvoidanceController>());
    EXPECT_FALSE(agent.canSearch);
    EXPECT_FALSE(agent.canMove);
    Transform& high = Marker({20, 7, 9});
    unit.SetTarget(&high, 0.5f);
    EXPECT_TRUE(agent.canSearch && agent.canMove);
    // No frame has run yet, so SetTarget itself has to write the destination: the marker at (20,
    // 7, 9) gives (20, 0, 9) for a unit at height 0.
    EXPECT_EQ(agent.destination, Vector3(20, 0, 9)) << "the target's ground point at the unit's own height";
    EXPECT_FLOAT_EQ(agent.endReachedDistance, 0.5f);
    Run(0.5f);
    EXPECT_GT(unit.Velocity().magnitude(), 1.0f) << "Velocity reads the agent's real velocity";
    // A moving target is followed at the search rate.
    high.SetPosition({20, -3, 25});
    Run(0.6f);
    EXPECT_EQ(agent.destination, Vector3(20, agent.GetTransform().Position().y, 25)) << "on the mesh's surface";
    Run(15);
    // The distance is taken on the ground plane only, since the marker lies at height -3. The
    // limit of 0.6 is the reach distance of 0.5 plus a little slack.
    EXPECT_LT(std::hypot(agent.GetTransform().Position().x - 20, agent.GetTransform().Position().z - 25), 0.6f);
}

TEST_F(SimpleRVOAITest, SameTargetTakesTheNewDistanceAndClearTargetAllowsTheOldOneAgain) {
    SimpleRVOAI& unit = Unit({5, 0, 5});
    NavAgent& agent = *unit.Agent();
    Transform& marker = Marker({10, 0, 10});
    unit.SetTarget(&marker, 1.0f);
    // The target is unchanged here, so a shortcut for a repeated target must still pass on the
    // distance.
    unit.SetTarget(&marker, 3.0f);
    EXPECT_FLOAT_EQ(agent.endReachedDistance, 3.0f);
    unit.ClearTarget();
    EXPECT_EQ(unit.target.Get(), nullptr);
    EXPECT_FALSE(agent.canSearch || agent.canMove);
    unit.SetTarget(&marker, 2.0f);
    EXPECT_TRUE(agent.canSearch && agent.canMove);
    EXPECT_EQ(unit.target.Get(), &marker);
    unit.SetTarget(nullptr, 1.0f);
    EXPECT_EQ(unit.target.Get(), nullptr) << "a null target clears";
    EXPECT_FALSE(agent.canMove);
}

TEST_F(SimpleRVOAITest, SpeedsLockBelowTheThresholdAndNegativeOnesAreRefused) {
    SimpleRVOAI& unit = Unit({5, 0, 5});
    struct Case {
        float speed;
        bool locks;
    };
    // The cases place the threshold above 0.01 and no higher than 0.02. The 4.0 has to stay last,
    // because the refused calls below are expected to leave that speed in place.
    for (const Case& c : {Case{0.01f, true}, Case{0.02f, false}, Case{0.0f, true}, Case{4.0f, false}}) {
        unit.SetSpeed(c.speed);
        EXPECT_EQ(unit.controller->lockWhenNotMoving, c.locks) << c.speed;
        EXPECT_FLOAT_EQ(unit.Agent()->maxSpeed, c.speed);
        EXPECT_FLOAT_EQ(unit.speed, c.speed);
    }
    EXPECT_THROW(unit.SetSpeed(-1), std::invalid_argument);
    // NaN compares false with everything, so a plain test for speed below zero would let it
    // through.
    EXPECT_THROW(unit.SetSpeed(NAN), std::invalid_argument);
    EXPECT_FLOAT_EQ(unit.speed, 4.0f);
    unit.SetLockWhenNotMoving(true);
    EXPECT_TRUE(unit.controller->lockWhenNotMoving);
    unit.SetRadius(0.8f);
    EXPECT_FLOAT_EQ(unit.Agent()->radius, 0.8f);
    unit.RemoveCollider();
    EXPECT_EQ(unit.controller->avoidedLayers, 0);
}

TEST_F(SimpleRVOAITest, ATargetDestroyedWhileFollowedIsDropped) {
    SimpleRVOAI& unit = Unit({5, 0, 5});
    Transform& marker = Marker({25, 0, 25});
    unit.SetTarget(&marker, 0.5f);
    Run(1);
    SceneObject::Destroy(&marker.Owner());
    Run(1);  // the next search finds it gone
    EXPECT_EQ(unit.target.Get(), nullptr);
    EXPECT_FALSE(unit.Agent()->canMove);
    // From here the position must match exactly, so no leftover velocity may drift the unit after
    // its target is gone.
    const Vector3 stopped = unit.GetTransform().Position();
    Run(1);
    EXPECT_EQ(unit.GetTransform().Position(), stopped);
    EXPECT_EQ(unit.Velocity(), Vector2::zero);
}

TEST_F(SimpleRVOAITest, WithoutItsAgentItWarnsAndDoesNothing) {
    SceneObject* o = SceneObject::Create("Bare");
    auto* unit = o->AddComponent<SimpleRVOAI>();
    Transform& marker = Marker({10, 0, 10});
    unit->SetTarget(&marker, 1);
    unit->SetSpeed(2);
    EXPECT_EQ(unit->Velocity(), Vector2::zero);
    // Frames run as well, so the component's own update has to cope with having no agent and no
    // controller.
    Run(0.2f);
}

}  // namespace
