// Routines: every kind of wait, nesting, errors, and stopping with the owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"

using namespace engine;

namespace {

// Starts coroutine routines on a component and drives them by hand with engine.Step, checking
// after a step how far each body has come. The fixture makes a fresh host, and the bodies report
// through a trace vector or through flags and counters that belong to the test. Those are handed
// over by reference and must outlive the suspended coroutine. Steps are given in seconds, so waits
// are checked by adding up the steps taken so far.
struct Host : Component {
    static void Describe(ClassBuilder<Host>& c) { c.Name("Host").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<Host>(); }
};

// Finishes when the test sets done, so the step in which a waiter goes on is chosen by the test
// and not by elapsed time.
struct ManualOperation : AsyncOperation {
    bool done = false;
    bool IsDone() const override { return done; }
};

class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Longer than a usual step here, so a test can step several frames before a fixed step
        // falls due.
        Time::fixedDeltaTime = 0.5f;
        host = SceneObject::Create("host")->AddComponent<Host>();
    }
    Engine engine;
    Host* host = nullptr;
    std::vector<std::string> trace;
};

Routine Child(std::vector<std::string>& trace) {
    trace.push_back("child-begin");
    co_await NextFrame{};
    trace.push_back("child-end");
}

// The co_return is what makes this a coroutine, since the body has no wait of its own.
Routine Immediate(std::vector<std::string>& trace) {
    trace.push_back("immediate");
    co_return;
}

Routine Failing() {
    // Waiting first moves the throw out of StartRoutine and into a later Step, when the parent is
    // already suspended on this child.
    co_await NextFrame{};
    throw std::runtime_error("boom");
}

}  // namespace

TEST_F(RoutineTest, RunsAtOnceUpToFirstWaitThenOncePerFrame) {
    // The trace is a parameter and not a capture: parameters are kept in the coroutine frame,
    // while the closure is a temporary that is gone after this statement and would leave captures
    // dangling at the first resume.
    auto handle = host->StartRoutine([](std::vector<std::string>& t) -> Routine {
        t.push_back("a");
        co_await NextFrame{};
        t.push_back("b");
        co_await NextFrame{};
        t.push_back("c");
    }(trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"a"}));
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
    engine.Step(0.1);
    // The second step runs the body past its last wait to the end, and the handle reports done
    // without a further step.
    EXPECT_TRUE(handle.IsDone());
}

TEST_F(RoutineTest, NestedRoutinesResumeTheirParentWhenDoneAndImmediateChildrenDoNotCostAFrame) {
    host->StartRoutine([](std::vector<std::string>& t) -> Routine {
        co_await Immediate(t);
        t.push_back("after-immediate");
        co_await Child(t);
        t.push_back("parent-end");
    }(trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"immediate", "after-immediate", "child-begin"}));
    // One step ends the child's wait and also carries the parent on to its last line.
    engine.Step(0.1);
    EXPECT_EQ(trace.back(), "parent-end");
}

TEST_F(RoutineTest, ScaledAndRealSecondsFollowTimeScale) {
    Time::timeScale = 0.5f;
    bool scaled = false, real = false;
    host->StartRoutine([](bool& s) -> Routine { co_await WaitSeconds{1.0}; s = true; }(scaled));
    host->StartRoutine([](bool& r) -> Routine { co_await WaitRealSeconds{1.0}; r = true; }(real));
    engine.Step(0.25);
    engine.Step(0.25);
    engine.Step(0.25);
    engine.Step(0.3);  // 1.05 real seconds, 0.525 scaled
    EXPECT_TRUE(real);
    EXPECT_FALSE(scaled);
    // These bring the total to 2.25 real seconds, which is 1.125 scaled and so past the 1.0 waited
    // for.
    for (int i = 0; i < 4; ++i) engine.Step(0.3);
    EXPECT_TRUE(scaled);
}

TEST_F(RoutineTest, EndOfFrameAndFixedStepWaits) {
    host->StartRoutine([](std::vector<std::string>& t) -> Routine {
        co_await EndOfFrame{};
        t.push_back("end-of-frame");
        co_await NextFixedStep{};
        t.push_back("fixed");
    }(trace));
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"end-of-frame"}));
    engine.Step(0.1);
    EXPECT_EQ(trace.size(), 1u) << "no fixed step due at 0.2 s";
    // The time goes from 0.2 to 0.6 s and crosses the 0.5 s fixed step set in SetUp.
    engine.Step(0.4);
    EXPECT_EQ(trace.back(), "fixed");
}

TEST_F(RoutineTest, WaitsOnOperationsOtherRoutinesAndPredicates) {
    auto op = std::make_shared<ManualOperation>();
    bool flag = false;
    auto other = host->StartRoutine([](std::vector<std::string>& t) -> Routine {
        co_await WaitSeconds{0.2};
        t.push_back("other");
    }(trace));
    host->StartRoutine([](std::vector<std::string>& t, std::shared_ptr<ManualOperation> o, RoutineHandle h,
                          bool& f) -> Routine {
        co_await o;
        t.push_back("op");
        co_await h;
        t.push_back("routine");
        // The predicate refers to the test's own flag through f, so it sees the later change.
        co_await WaitUntil{[&f] { return f; }};
        t.push_back("predicate");
    }(trace, op, other, flag));
    engine.Step(0.1);
    EXPECT_TRUE(trace.empty());
    op->done = true;
    // At 0.15 s the operation is done, but the other routine still has its 0.2 s to wait out.
    engine.Step(0.05);
    EXPECT_EQ(trace, (std::vector<std::string>{"op"}));
    // This step reaches 0.25 s and ends the other routine; the next one leaves its waiter time to
    // go on.
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"op", "other", "routine"}));
    flag = true;
    engine.Step(0.1);
    EXPECT_EQ(trace.back(), "predicate");
}

TEST_F(RoutineTest, ErrorEndsTheRoutineAndItsAwaitingParentWithOneExceptionLog) {
    int exceptions = 0;
    std::string text;
    auto id = Log::Subscribe([&](const LogMessage& m) {
        // The comma keeps both the count and the copy of the text under the if.
        if (m.severity == LogSeverity::Exception) ++exceptions, text = std::string(m.text);
    });
    bool reachedAfter = false;
    auto handle = host->StartRoutine([](bool& after) -> Routine {
        co_await Failing();
        after = true;
    }(reachedAfter));
    engine.Step(0.1);
    engine.Step(0.1);
    // The subscriber writes to locals of this test, so it has to go before they do.
    Log::Unsubscribe(id);
    EXPECT_TRUE(handle.IsDone());
    EXPECT_FALSE(reachedAfter);
    EXPECT_EQ(exceptions, 1);
    EXPECT_EQ(text, "boom");
}

TEST_F(RoutineTest, DisablingOrDestroyingTheOwnerStopsItsRoutines) {
    // Shows when the coroutine frame is destroyed: the endless loop below never leaves its scope
    // by itself, so the destructor runs only if the frame is torn down.
    struct Guard {
        bool* destroyed;
        ~Guard() { *destroyed = true; }
    };
    bool destroyed = false;
    int steps = 0;
    auto handle = host->StartRoutine([](int& n, bool& d) -> Routine {
        Guard g{&d};
        for (;;) {
            ++n;
            co_await NextFrame{};
        }
    }(steps, destroyed));
    engine.Step(0.1);
    host->SetEnabled(false);
    EXPECT_TRUE(handle.IsDone());
    EXPECT_TRUE(destroyed) << "the coroutine frame and its locals are released";
    engine.Step(0.1);
    // One pass at the start and one in the first step make 2; the step after disabling adds none.
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(host->StartRoutine(Immediate(trace)).Valid()) << "a disabled component cannot start routines";
}

TEST_F(RoutineTest, ARoutineCanStopItself) {
    RoutineHandle self;
    int after = 0;
    // The handle is passed by reference because it is assigned only after StartRoutine returns.
    // The first wait makes sure that has happened before me is used.
    self = host->StartRoutine([](RoutineHandle& me, int& n) -> Routine {
        co_await NextFrame{};
        me.Stop();
        co_await NextFrame{};
        ++n;
    }(self, after));
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_TRUE(self.IsDone());
    EXPECT_EQ(after, 0);
}
