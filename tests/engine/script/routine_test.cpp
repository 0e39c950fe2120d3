// Script coroutines as routines under the manual clock, with every value a script can wait on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/script/script_routine.h"
#include "engine/script/script_runtime.h"
#include "tests/engine/script/probe.h"

namespace {

using engine::script::ScriptRuntime;
using engine::script::ScriptValue;
using probe::Probe;

// Time moves only when a test calls Step, so each expected log depends on the number of steps and
// not on the machine's speed. Scripts record progress through note, and Log joins the notes with
// spaces.
class ScriptRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        // Static state shared beyond this fixture, so it is set again for each test. At 0.02 a
        // default step of 0.1 seconds has room for several fixed steps.
        engine::Time::fixedDeltaTime = 0.02f;
        runtime.RegisterClass<Probe>();
        p = engine::SceneObject::Create("probe")->AddComponent<Probe>();
        runtime.SetGlobal("p", p);
        runtime.DoString("log = {} function note(s) log[#log + 1] = s end", "setup");
    }
    std::string Log() { return runtime.DoString("return table.concat(log, ' ')", "log").at(0).AsString(); }
    void Step(double seconds = 0.1) { engine.Step(seconds); }

    // Declared before the runtime, so it is built first and destroyed last. SetUp creates the
    // scene object with both already in place.
    engine::Engine engine;
    ScriptRuntime runtime;
    Probe* p = nullptr;
};

TEST_F(ScriptRoutines, EachWaitValueResumesWhenItShould) {
    runtime.DoString(R"(
        p:StartRoutine(function()
            note('start')
            coroutine.yield()                          note('frame')
            coroutine.yield(Engine.WaitSeconds(0.25))  note('seconds')
            coroutine.yield(Engine.WaitRealSeconds(0.15)) note('real')
            coroutine.yield(Engine.WaitFixedStep())    note('fixed')
            coroutine.yield(Engine.WaitEndOfFrame())   note('end')
        end)
    )",
                     "test");
    EXPECT_EQ(Log(), "start");  // runs at once up to its first wait
    Step();
    EXPECT_EQ(Log(), "start frame");
    Step();
    Step();
    EXPECT_EQ(Log(), "start frame");  // 0.2 of 0.25 scaled seconds
    // The wait has now seen 0.3 seconds, past its 0.25.
    Step();
    EXPECT_EQ(Log(), "start frame seconds");
    // The real-time wait began in the step that ended the previous one. It has 0.1 of its 0.15
    // seconds here and 0.2 after the next step.
    Step();
    EXPECT_EQ(Log(), "start frame seconds");
    Step();
    EXPECT_EQ(Log(), "start frame seconds real");
    Step();  // the next frame's first fixed step, then the end of that same frame
    EXPECT_EQ(Log(), "start frame seconds real fixed end");
}

TEST_F(ScriptRoutines, WaitsOnRoutinesOperationsAndNestedCoroutines) {
    // The second routine goes through its waits one after another, and each note marks the end of
    // one, so the log shows both the order and the frame in which each ended.
    runtime.DoString(R"(
        local child = p:StartRoutine(function() coroutine.yield() coroutine.yield() note('child') end)
        p:StartRoutine(function()
            coroutine.yield(child)                          note('after child')
            coroutine.yield(p:Operation())                  note('after operation')
            coroutine.yield(p:WaitFrames(2))                note('after host routine')
            coroutine.yield(function() coroutine.yield() note('inner') end)  note('after inner')
            coroutine.yield(coroutine.create(function() note('thread') end)) note('done')
        end)
    )",
                     "test");
    Step();
    Step();
    EXPECT_EQ(Log(), "child after child");  // in the frame the child ended
    Step();
    Step();
    EXPECT_EQ(Log(), "child after child");  // the operation is not done
    p->operation->done = true;
    Step();
    EXPECT_EQ(Log(), "child after child after operation");
    Step();
    Step();
    EXPECT_EQ(p->waitedRoutines, 1);
    EXPECT_EQ(Log(), "child after child after operation after host routine");
    // One step covers all of this: the inner function passes its single yield, and the created
    // coroutine never yields, so the outer routine runs on to its end without another frame.
    Step();
    EXPECT_EQ(Log(), "child after child after operation after host routine inner after inner thread done");
}

TEST_F(ScriptRoutines, ErrorsEndTheRoutineWithATracebackAndStoppingWorks) {
    std::vector<std::string> exceptions;
    // The handler captures the local vector by reference, so it has to be unsubscribed before the
    // test returns. Message and trace are joined, so one search covers both.
    const auto id = engine::Log::Subscribe([&](const engine::LogMessage& m) {
        if (m.severity == engine::LogSeverity::Exception)
            exceptions.push_back(std::string(m.text) + "|" + std::string(m.stackTrace));
    });
    runtime.DoString(R"(
        local function explode() error('coroutine failed') end
        p:StartRoutine(function() coroutine.yield() explode() note('never') end)
        stopped = p:StartRoutine(function() while true do coroutine.yield() note('tick') end end)
    )",
                     "test");
    Step();
    engine::Log::Unsubscribe(id);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("test:2: coroutine failed"), std::string::npos) << exceptions[0];
    EXPECT_NE(exceptions[0].find("explode"), std::string::npos) << exceptions[0];
    // The other routine still ticked in the step where the first one failed, and the note after
    // the error never ran.
    EXPECT_EQ(Log(), "tick");
    runtime.DoString("p:StopRoutine(stopped)", "test");
    Step();
    EXPECT_EQ(Log(), "tick");
    // The script's handle stays usable after the stop and reports the routine as done.
    EXPECT_TRUE(runtime.DoString("return stopped:IsDone()", "test").at(0).AsBool());
}

TEST_F(ScriptRoutines, HostWaitsOnWhatAScriptHandsBack) {
    runtime.DoString(R"(
        app = {}
        function app.CO_Preload(self) return Engine.WaitSeconds(0.15) end
        function app.CO_Cleanup(self) return nil end
        function app.CO_Load(self) return function() coroutine.yield() coroutine.yield() note('loaded') end end
    )",
                     "test");
    auto app = runtime.GetGlobal("app").AsTable();
    bool preloaded = false;
    bool cleaned = false;
    // This lambda is a coroutine: its captures live in the lambda object and flag is a reference,
    // so run, app and the flags must all outlive the routines. They do, as locals of the test that
    // steps them. The table is passed to the script function as its self.
    auto run = [&](const char* name, bool& flag) -> engine::Routine {
        co_await engine::script::WaitOn(app.GetFunction(name).Call<ScriptValue>(app));
        flag = true;
    };
    engine::World::Instance().StartDetachedRoutine(run("CO_Preload", preloaded));
    engine::World::Instance().StartDetachedRoutine(run("CO_Cleanup", cleaned));
    bool loaded = false;
    engine::World::Instance().StartDetachedRoutine(run("CO_Load", loaded));
    Step();
    EXPECT_TRUE(cleaned);  // nil: the next frame
    EXPECT_FALSE(preloaded);
    EXPECT_FALSE(loaded);
    // Both remaining waits end here: 0.2 seconds is past 0.15, and the function from CO_Load
    // resumes from its second yield.
    Step();
    EXPECT_TRUE(preloaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Log(), "loaded");
}

}  // namespace
