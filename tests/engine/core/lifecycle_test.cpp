// Component steps, ticks, activation and teardown, driven frame by frame with the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/tick_batch.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

// Every probe and batch appends to this one list, so a single comparison checks the relative order
// of steps across objects. It outlives each test, which is why the fixture empties it.
std::vector<std::string> g_events;

// Opts into all three tick kinds, and each overridden step appends its label and step name. Tests
// read the sequence back instead of checking flags.
class Probe : public Component {
public:
    Probe() { EnableTicks(kFrameTick | kLateTick | kFixedTick); }
    static void Describe(ClassBuilder<Probe>& c) { c.Name("Probe").Base<Component>().Field("label", &Probe::label); }
    const ClassDescription& Class() const override { return ClassOf<Probe>(); }
    std::string label = "p";
    bool throwOnTick = false;

protected:
    void OnCreate() override { g_events.push_back(label + ".create"); }
    void OnEnable() override { g_events.push_back(label + ".enable"); }
    void OnStart() override { g_events.push_back(label + ".start"); }
    void OnDisable() override { g_events.push_back(label + ".disable"); }
    void OnDestroy() override { g_events.push_back(label + ".destroy"); }
    void OnApplicationQuit() override { g_events.push_back(label + ".quit"); }
    void OnApplicationFocus(bool f) override { g_events.push_back(label + ".focus" + (f ? "1" : "0")); }
    void OnApplicationPause(bool p) override { g_events.push_back(label + ".pause" + (p ? "1" : "0")); }
    void Tick() override {
        g_events.push_back(label + ".tick");
        // The event is recorded before the throw, so a failing tick still shows up in the list.
        if (throwOnTick) throw std::runtime_error("tick failed");
    }
    void LateTick() override { g_events.push_back(label + ".late"); }
    void FixedTick() override { g_events.push_back(label + ".fixed"); }
};

// Activating the object again runs the creation and enable steps before this returns, provided its
// parents are active too. Tests that don't care about those two events clear the list afterwards.
Probe* AddProbe(SceneObject* o, std::string label) {
    // Label must be set before the creation step runs, so build it inactive first.
    bool was = o->ActiveSelf();
    o->SetActive(false);
    auto* p = o->AddComponent<Probe>();
    p->label = std::move(label);
    // Restores the previous state rather than forcing true, so an object that the caller had
    // deactivated stays inactive and its probe stays uncreated.
    o->SetActive(was);
    return p;
}

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        // This is a static shared by all tests. With 0.25, a step of 0.2 stays below the first
        // fixed step and a step of 0.3 passes it.
        Time::fixedDeltaTime = 0.25f;  // make fixed steps explicit below
    }
    Engine engine;
};

}  // namespace

TEST_F(LifecycleTest, StepsRunInOrderAcrossFrames) {
    auto* o = SceneObject::Create("o");
    AddProbe(o, "a");
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.create", "a.enable"}));
    g_events.clear();
    engine.Step(0.2);  // no fixed step due yet
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.start", "a.tick", "a.late"}));
    g_events.clear();
    // Total time is now 0.4, which passes 0.25 but not 0.5, so exactly one fixed tick is expected.
    engine.Step(0.2);  // fixed step due at t=0.25 comes before the frame tick
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.fixed", "a.tick", "a.late"}));
}

TEST_F(LifecycleTest, InactiveObjectsDeferCreationAndChildrenFollowParents) {
    auto* parent = SceneObject::Create("parent");
    parent->SetActive(false);
    auto* child = SceneObject::Create("child");
    child->GetTransform().SetParent(&parent->GetTransform());
    // The child is active by its own flag, but its parent is not. Restoring the child's flag
    // inside AddProbe therefore must not trigger creation.
    AddProbe(child, "c");
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(child->ActiveInHierarchy());
    parent->SetActive(true);
    EXPECT_EQ(g_events, (std::vector<std::string>{"c.create", "c.enable"}));
    g_events.clear();
    parent->SetActive(false);
    EXPECT_EQ(g_events, (std::vector<std::string>{"c.disable"}));
    g_events.clear();
    // The probe was enabled and disabled again before any frame ran, so its start step is still
    // pending and must stay so.
    engine.Step(0.1);
    EXPECT_TRUE(g_events.empty()) << "a disabled component neither starts nor ticks";
}

TEST_F(LifecycleTest, DisabledFlagSuppressesTicksAndStartWaitsForEnable) {
    auto* o = SceneObject::Create("o");
    auto* p = AddProbe(o, "a");
    p->SetEnabled(false);
    // Drops the create and enable events from AddProbe along with anything SetEnabled(false)
    // recorded.
    g_events.clear();
    engine.Step(0.1);
    EXPECT_TRUE(g_events.empty());
    // Creation already happened, so re-enabling gives only the enable event. The start step that
    // was held back then runs in the next frame, ahead of the first tick.
    p->SetEnabled(true);
    engine.Step(0.1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.enable", "a.start", "a.tick", "a.late"}));
}

TEST_F(LifecycleTest, DestroyTakesEffectAtEndOfFrame) {
    auto* o = SceneObject::Create("o");
    auto* p = AddProbe(o, "a");
    ObjectRef<Probe> ref(p);
    // Uses up the start step first, so that the list checked below holds only the events of the
    // frame that destroys the object.
    engine.Step(0.1);
    g_events.clear();
    SceneObject::Destroy(o);
    EXPECT_TRUE(ref) << "still alive until the frame ends";
    engine.Step(0.1);
    // The doomed object still gets its full set of ticks in this frame. Teardown follows the late
    // tick, with disable before destroy.
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.tick", "a.late", "a.disable", "a.destroy"}));
    EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, ExceptionInTickIsLoggedAndEndsOnlyThatCall) {
    auto* o = SceneObject::Create("o");
    auto* bad = AddProbe(o, "bad");
    AddProbe(o, "good");
    bad->throwOnTick = true;
    std::vector<std::pair<LogSeverity, std::string>> logged;
    // The handler captures a local vector by reference, so it has to be unsubscribed before the
    // test returns.
    auto id = Log::Subscribe([&](const LogMessage& m) { logged.emplace_back(m.severity, std::string(m.text)); });
    engine.Step(0.1);
    Log::Unsubscribe(id);
    // Fatal on purpose, since the lines below index the first entry.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, LogSeverity::Exception);
    EXPECT_EQ(logged[0].second, "tick failed");
    // Searches for the event instead of comparing the whole list, so the test doesn't depend on
    // which probe ticks first.
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), "good.tick"), g_events.end());
}

TEST_F(LifecycleTest, QuitRunsQuitStepsThenTearsEverythingDown) {
    auto* o = SceneObject::Create("o");
    AddProbe(o, "a");
    engine.Step(0.1);
    g_events.clear();
    engine.Quit();
    // The quit request is honoured at the end of this frame: ticks run as usual, then the quit
    // step, then disable and destroy, although nobody destroyed the object explicitly.
    engine.Step(0.1);
    EXPECT_TRUE(engine.HasQuit());
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.tick", "a.late", "a.quit", "a.disable", "a.destroy"}));
}

TEST_F(LifecycleTest, FocusAndPauseReachActiveEnabledComponentsAtTheStartOfTheNextFrameInOrder) {
    // Three probes cover the delivery rule: one fully active, one on an inactive object and one
    // disabled by its own flag. Only the first may appear in the expected list.
    AddProbe(SceneObject::Create("on"), "a");
    AddProbe(SceneObject::Create("off"), "b")->Owner().SetActive(false);
    AddProbe(SceneObject::Create("disabled"), "c")->SetEnabled(false);
    engine.Step(0.1);
    g_events.clear();
    engine.SetApplicationFocus(false);
    engine.SetApplicationPaused(true);
    EXPECT_TRUE(g_events.empty()) << "nothing is delivered outside a frame";
    engine.Step(0.1);
    // Focus comes before pause, matching the order of the two setter calls, and both come before
    // the tick.
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.focus0", "a.pause1", "a.tick", "a.late"}));
}

TEST_F(LifecycleTest, TagsFindActiveObjectsOnly) {
    auto* a = SceneObject::Create("a");
    a->SetTag("Canvas");
    auto* b = SceneObject::Create("b");
    b->SetTag("Canvas");
    b->SetActive(false);
    EXPECT_EQ(SceneObject::FindWithTag("Canvas"), a);
    EXPECT_EQ(SceneObject::FindAllWithTag("Canvas").size(), 1u);
    EXPECT_EQ(SceneObject::FindWithTag("Missing"), nullptr);
}

namespace {
// A batch that records itself and can fail.
struct RecordingBatch final : TickBatch {
    // The parameter hides the member of the same name, so the inner label is the parameter being
    // moved into the field.
    explicit RecordingBatch(std::string label) : label(std::move(label)) {}
    void RunTicks() override {
        g_events.push_back(label);
        if (fail) throw std::runtime_error("batch failed");
    }
    const char* BatchName() const override { return "RecordingBatch"; }
    std::string label;
    bool fail = false;
};

// Counts destruction notices and notes whether the component was still alive when the notice
// arrived.
class DestroyWatcher : public Component {
public:
    static void Describe(ClassBuilder<DestroyWatcher>& c) { c.Name("DestroyWatcher").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<DestroyWatcher>(); }
    int requested = 0;
    // Starts as true so that a later false proves the callback ran and saw a live component.
    bool destroyedWhenRequested = true;

protected:
    void OnDestroyRequested() override {
        ++requested;
        destroyedWhenRequested = !IsAlive();
    }
};
}  // namespace

TEST_F(LifecycleTest, TickBatchesRunAfterTheirPhasesComponentTicksAndAFailureEndsOnlyThatBatch) {
    AddProbe(SceneObject::Create("o"), "a");
    // The batches live on the stack and are registered by address, so they must be removed from
    // the world before the test ends.
    RecordingBatch frame("frame batch"), late("late batch"), fixed("fixed batch");
    frame.fail = true;
    World& world = World::Instance();
    world.AddTickBatch(kFrameTick, &frame);
    world.AddTickBatch(kFrameTick, &frame);  // once only
    world.AddTickBatch(kLateTick, &late);
    world.AddTickBatch(kFixedTick, &fixed);
    std::vector<std::string> exceptions;
    auto id = Log::Subscribe([&](const LogMessage& m) {
        if (m.severity == LogSeverity::Exception) exceptions.push_back(std::string(m.text));
    });
    // 0.3 passes the first fixed step at 0.25, so the fixed phase already runs in the very first
    // frame.
    engine.Step(0.3);
    Log::Unsubscribe(id);
    // The batch was added twice but one removal is enough, as the second frame below shows.
    world.RemoveTickBatch(kFrameTick, &frame);
    world.RemoveTickBatch(kLateTick, &late);
    world.RemoveTickBatch(kFixedTick, &fixed);
    // The probe has not started by the fixed step, so the fixed batch runs alone there.
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.create", "a.enable", "fixed batch", "a.start", "a.tick",
                                                  "frame batch", "a.late", "late batch"}));
    EXPECT_EQ(exceptions, (std::vector<std::string>{"batch failed"}));
    g_events.clear();
    // Total time reaches 0.5, so a second fixed step is due. The probe has started by now and
    // receives it.
    engine.Step(0.2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.fixed", "a.tick", "a.late"}));
}

TEST_F(LifecycleTest, DestroyOnAComponentTellsItOnceWhileItStillLives) {
    auto* o = SceneObject::Create("o");
    auto* watcher = o->AddComponent<DestroyWatcher>();
    SceneObject::Destroy(watcher);
    // A repeated request on a component already marked for destruction must not notify it again.
    SceneObject::Destroy(watcher);
    EXPECT_EQ(watcher->requested, 1);
    EXPECT_FALSE(watcher->destroyedWhenRequested);
    EXPECT_TRUE(watcher->IsBeingDestroyed());
    // Destroying the object tears its components down without this notice.
    auto* other = SceneObject::Create("other")->AddComponent<DestroyWatcher>();
    SceneObject::Destroy(&other->Owner());
    EXPECT_EQ(other->requested, 0);
    // Lets the pending destructions take effect at the end of a frame. Neither pointer may be used
    // after this.
    engine.Step(0.1);
}
