// Trigger contacts: enter and exit once per pair and step, to both objects, for pairs with a trigger.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/physics/trigger_handler.h"
#include "physics_fixture.h"

using namespace engine;
using namespace engine::physics;
using engine::physics::testing::PhysicsTest;

namespace {

// Records "Enter Zone<-Ball" lines: the receiving object and the other collider's object.
std::vector<std::string>* g_journal = nullptr;

// A component that also implements TriggerHandler, so it is told of contacts of the object it sits
// on. It writes through g_journal without a check, so the pointer must be set whenever a report
// can arrive.
class Recorder : public Component, public TriggerHandler {
public:
    static void Describe(ClassBuilder<Recorder>& c) { c.Name("TriggerRecorder").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<Recorder>(); }
    void OnTriggerEnter(Collider* other) override { Note("Enter", other); }
    void OnTriggerExit(Collider* other) override { Note("Exit", other); }
    // Optional extra work for a test to run inside an enter report.
    std::function<void(Collider*)> onEnter;

private:
    void Note(const char* what, Collider* other) {
        // The line is written before the hook runs, so a hook that throws still leaves its entry.
        // A null collider is recorded as "null", which is what an exit brings once the other
        // object is gone.
        g_journal->push_back(std::string(what) + " " + Owner().Name() + "<-" +
                             (other ? other->Owner().Name() : "null"));
        if (onEnter && std::string(what) == "Enter") onEnter(other);
    }
};

// Lends its own journal to the recorders for the length of one test.
class TriggerTest : public PhysicsTest {
protected:
    TriggerTest() { g_journal = &journal; }
    ~TriggerTest() override { g_journal = nullptr; }
    template <class C = BoxCollider>
    C& Listening(const char* name, Vector3 at, bool trigger) {
        C& c = Make<C>(name, at, trigger);
        // The template keyword is needed because the type of c depends on C; without it the <
        // would be read as less-than.
        c.Owner().template AddComponent<Recorder>();
        return c;
    }
    // Hands over the lines so far and leaves the journal empty, so each check sees just what
    // happened since the one before.
    std::vector<std::string> Take() { return std::exchange(journal, {}); }
    std::vector<std::string> journal;
};

using Lines = std::vector<std::string>;

TEST_F(TriggerTest, EnterAndExitReachBothObjectsOncePerContact) {
    Listening("Zone", {0, 0, 0}, true);
    BoxCollider& ball = Listening<BoxCollider>("Ball", {5, 0, 0}, false);
    // The first step sets the baseline: the boxes are 5 apart and 1 wide, so there is no contact.
    World().Simulate();
    EXPECT_EQ(Take(), Lines{});
    ball.GetTransform().SetPosition({0.5f, 0, 0});
    // No SyncTransforms is called here; the step itself takes up the moved transform.
    World().Simulate();
    EXPECT_EQ(Take(), (Lines{"Enter Zone<-Ball", "Enter Ball<-Zone"}));
    ball.GetTransform().SetPosition({0.4f, 0, 0});
    World().Simulate();
    EXPECT_EQ(Take(), Lines{}) << "staying inside reports nothing";
    ball.GetTransform().SetPosition({5, 0, 0});
    World().Simulate();
    EXPECT_EQ(Take(), (Lines{"Exit Zone<-Ball", "Exit Ball<-Zone"}));
}

TEST_F(TriggerTest, SolidPairsReportNothingAndTriggerPairsDo) {
    Listening("SolidA", {0, 0, 0}, false);
    Listening("SolidB", {0.5f, 0, 0}, false);
    World().Simulate();
    EXPECT_EQ(Take(), Lines{});
    // Solid pairs are not merely silent, they are not kept as contacts either.
    EXPECT_EQ(World().ContactCount(), 0u);
    // A trigger flag set later counts from the next step.
    World().Simulate();
    Make<BoxCollider>("Probe", {20, 0, 0});
    // The two boxes have overlapped all along, so it is the flag that turns the overlap into an
    // enter.
    SceneObject::Find("SolidB")->GetComponent<BoxCollider>()->SetIsTrigger(true);
    World().Simulate();
    // SolidA hears first although SolidB is the trigger, so the order does not put triggers first.
    EXPECT_EQ(Take(), (Lines{"Enter SolidA<-SolidB", "Enter SolidB<-SolidA"}));
    // Two triggers touching report as well, and separate shapes meet: a sphere reaching into a box.
    SphereCollider& sphere = Listening<SphereCollider>("Orb", {0, 0.8f, 0}, true);
    World().Simulate();
    const Lines got = Take();
    // The orb reaches down to y = 0.3 and both boxes reach up to 0.5, so it enters two pairs with
    // two lines each. The pair already in contact adds nothing.
    EXPECT_EQ(got.size(), 4u);
    (void)sphere;
}

TEST_F(TriggerTest, DisabledOrDestroyedCollidersEndTheirContacts) {
    Listening("Zone", {0, 0, 0}, true);
    BoxCollider& a = Listening<BoxCollider>("A", {0.5f, 0, 0}, false);
    BoxCollider& b = Listening<BoxCollider>("B", {-0.5f, 0, 0}, false);
    World().Simulate();
    // Drops the enter lines, which are not the point here.
    Take();
    a.SetEnabled(false);
    World().Simulate();
    // A disabled collider still has its object, so both sides hear the exit and can name each
    // other.
    EXPECT_EQ(Take(), (Lines{"Exit Zone<-A", "Exit A<-Zone"}));
    SceneObject::DestroyImmediate(&b.Owner());
    World().Simulate();
    // A destroyed object hears nothing, and the survivor gets a null collider. Exit handlers must
    // be ready for that.
    EXPECT_EQ(Take(), (Lines{"Exit Zone<-null"}));
    // The earlier contact has ended, so enabling in the same place starts a new one.
    a.SetEnabled(true);
    World().Simulate();
    EXPECT_EQ(Take(), (Lines{"Enter Zone<-A", "Enter A<-Zone"}));
}

TEST_F(TriggerTest, HandlersMayChangeTheWorldAndAFailingOneEndsOnlyItself) {
    std::vector<std::string> errors;
    // An exception from a handler does not leave Simulate; it shows up as a log message of
    // severity Exception, gathered here.
    auto id = Log::Subscribe([&](const LogMessage& m) {
        if (m.severity == LogSeverity::Exception) errors.emplace_back(m.text);
    });
    BoxCollider& zone = Listening("Zone", {0, 0, 0}, true);
    Listening("Ball", {0.5f, 0, 0}, false);
    // The zone's handler throws; then destroys the ball from inside the report.
    zone.Owner().GetComponent<Recorder>()->onEnter = [](Collider* other) {
        // Destroy is called before the throw, so both take effect. The object is marked now and
        // torn down later, at the end of a frame.
        SceneObject::Destroy(&other->Owner());
        throw std::runtime_error("zone script failed");
    };
    World().Simulate();
    EXPECT_EQ(Take(), (Lines{"Enter Zone<-Ball"})) << "the ball is being destroyed: it hears nothing more";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "zone script failed");
    // The subscriber refers to the local errors list, so it must go before that list does.
    Log::Unsubscribe(id);
    FixedStep();  // the teardown at the end of the frame, then the next step ends the contact
    FixedStep();
    // The failed handler did not cost the zone its contact: the exit still arrives, with null for
    // the destroyed ball.
    EXPECT_EQ(Take(), (Lines{"Exit Zone<-null"}));
}

TEST_F(TriggerTest, TheFixedStepRunsDetection) {
    Listening("Zone", {0, 0, 0}, true);
    BoxCollider& ball = Listening("Ball", {5, 0, 0}, false);
    FixedStep();
    ball.GetTransform().SetPosition({0, 0, 0});
    // Moving the ball reports nothing until a step runs.
    EXPECT_EQ(Take(), Lines{});
    FixedStep();
    EXPECT_EQ(Take(), (Lines{"Enter Zone<-Ball", "Enter Ball<-Zone"}));
}

}  // namespace
