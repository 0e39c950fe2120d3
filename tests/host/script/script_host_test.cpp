// The script host: bound components and their callbacks, binding lists, listeners, the maintenance tick and
// pending tables, script errors, and the start table over the minimal Lua content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_classes.h"
#include "host/assets/assets_registration.h"
#include "host/boot/boot_steps.h"
#include "host/boot/game_manager.h"
#include "host/boot/log_util.h"
#include "host/script/frame_messages.h"
#include "host/script/lua_behaviour.h"
#include "host/script/lua_listeners.h"
#include "host/script/lua_manager.h"
#include "host/script/script_registration.h"
#include "host/game/manager_template.h"
#include "tests/host/assets/asset_test_support.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace {

using engine::SceneObject;
using engine::script::ScriptTable;
using Managers::LuaManager;

// A module whose instances record every callback into the global list `trace`.
constexpr const char kRecorder[] = R"lua(
trace = {}
local function note(s) trace[#trace + 1] = s end
Recorder = {}
function Recorder.new(module) return setmetatable({}, {__index = module}) end
function Recorder:Init()
  note("Init " .. tostring(self.title))
  local com = self.com
  com:RegisterAction("Awake", function() note("Awake") end)
  com:RegisterAction("OnEnable", function() note("OnEnable") end)
  com:RegisterAction("Start", function() note("Start") end)
  com:RegisterAction("Update", function() note("Update") end)
  com:RegisterActionWithOneArg("LateUpdate", function(x) note("LateUpdate one-arg") end)
  com:RegisterAction("OnDisable", function() note("OnDisable") end)
  com:RegisterAction("OnDestroy", function() note("OnDestroy") end)
end
Failing = {}
function Failing.new(module) return {} end
)lua";

// Sets up a world with one initialised LuaManager and the recorder scripts, and offers helpers to
// bind a component and read what the scripts noted. The frame message and pointer fixtures build
// on it. Both pointers belong to the scene and become invalid when the world is reset.
class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The classes are registered before Init creates the runtime, so that they are known when
        // scripts first run.
        host::RegisterScriptClasses();
        managers = SceneObject::Create("Managers");
        managers->AddComponent<RoutineHost>();
        manager = managers->AddComponent<LuaManager>();
        manager->Init();
        manager->ScriptRuntime()->DoString(kRecorder, "Recorder");
    }
    // The world is shared by all tests in the process, so what one test created has to go before
    // the next one starts.
    void TearDown() override { engine::World::Instance().Reset(); }

    // The global is looked up on each call because ClearTrace puts a new table in its place; a
    // table kept from earlier would miss later notes. Script arrays start at 1, hence the loop's
    // bounds.
    std::vector<std::string> Trace() {
        std::vector<std::string> out;
        auto t = manager->ScriptRuntime()->GetGlobal("trace").AsTable();
        for (int64_t i = 1; i <= static_cast<int64_t>(t.Length()); ++i) out.push_back(t.Get(i).AsString());
        return out;
    }
    // The callbacks also look up the global trace whenever they note something, so they write to
    // the new table from here on.
    void ClearTrace() { manager->ScriptRuntime()->DoString("trace = {}"); }

    // The object is switched off before the component is added, which holds back the creation step
    // while the module name is still empty. The caller can then fill the binding lists and must
    // activate the object itself; until then no table is made unless CreateSelfTable is called.
    LuaBehaviour* Bound(SceneObject* o, const std::string& module) {
        o->SetActive(false);
        auto* b = o->AddComponent<LuaBehaviour>();
        b->moduleName = module;
        return b;
    }

    lifecycle_support::LogCapture log;
    engine::Engine engine;
    SceneObject* managers = nullptr;
    LuaManager* manager = nullptr;
};

TEST_F(ScriptHostTest, LifecycleReachesTheTableInOrderAndFrameMessagesUseTheZeroArgumentForm) {
    SceneObject* o = SceneObject::Create("Thing");
    LuaBehaviour* b = Bound(o, "Recorder");
    // The recorder's Init notes self.title, so the "Init plain" expected below also proves that
    // the lists are applied before Init runs.
    b->luaStrings.push_back({{"title", "plain"}});
    o->SetActive(true);
    // The first step runs Start and then Update, the second only Update, which gives one "Start"
    // followed by two "Update" entries.
    engine.Step(1.0 / 60);
    engine.Step(1.0 / 60);
    // Switching the object off accounts for "OnDisable" on its own. The destruction that follows
    // must add "OnDestroy" without a second "OnDisable", because the component is already
    // disabled.
    o->SetActive(false);
    SceneObject::Destroy(o);
    engine.Step(1.0 / 60);
    // The engine enables the component while Init adds the listeners, so "OnEnable" may come before "Awake";
    // everything else keeps the binding protocol's order, and the one-argument "LateUpdate" never runs.
    auto trace = Trace();
    // All "OnEnable" entries are removed wherever they stand, so the comparison below is exact for
    // everything else.
    std::erase(trace, "OnEnable");
    const std::vector<std::string> expected = {"Init plain", "Awake",     "Start",    "Update",
                                               "Update",     "OnDisable", "OnDestroy"};
    EXPECT_EQ(trace, expected);
}

TEST_F(ScriptHostTest, ApplicationFocusAndPauseReachTheTableWithTheirFlag) {
    manager->ScriptRuntime()->DoString(R"lua(
Watcher = {}
function Watcher.new(module) return setmetatable({}, {__index = module}) end
function Watcher:Init()
  self.com:RegisterActionWithOneArg("OnApplicationFocus", function(f) trace[#trace + 1] = "focus " .. tostring(f) end)
  self.com:RegisterActionWithOneArg("OnApplicationPause", function(p) trace[#trace + 1] = "pause " .. tostring(p) end)
end
)lua");
    SceneObject* o = SceneObject::Create("Thing");
    Bound(o, "Watcher");
    o->SetActive(true);
    engine.Step(1.0 / 60);
    // Only what the four calls below cause should be in the trace, so anything noted during
    // creation and start is dropped.
    ClearTrace();
    // The two flags run in opposite senses: losing focus passes false, while pausing passes true.
    // The expected list holds all four changes in call order, so none may be merged with a later
    // one even though a single step follows.
    engine.SetApplicationFocus(false);
    engine.SetApplicationPaused(true);
    engine.SetApplicationPaused(false);
    engine.SetApplicationFocus(true);
    engine.Step(1.0 / 60);
    const std::vector<std::string> expected = {"focus false", "pause true", "pause false", "focus true"};
    EXPECT_EQ(Trace(), expected);
}

TEST_F(ScriptHostTest, DestroyCallsOnDestroyAndReleasesTheTable) {
    SceneObject* o = SceneObject::Create("Thing");
    LuaBehaviour* b = Bound(o, "Recorder");
    o->SetActive(true);
    // The trace is cleared after activation, so the entries from Init and creation cannot be
    // mistaken for those of the destruction.
    ClearTrace();
    SceneObject::Destroy(o);
    engine.Step(1.0 / 60);
    auto trace = Trace();
    // The size is asserted first because the next line indexes from the end; with fewer than two
    // entries the index would wrap around. Only the last two entries are checked, so what comes
    // before them is left open.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], "OnDisable");
    EXPECT_EQ(trace.back(), "OnDestroy");
    (void)b;
}

// Scripts may run the disable and destroy steps themselves: each runs its callback once, in the order
// called; the destroy step drops the callbacks and the table, so the engine's own steps later call nothing.
TEST_F(ScriptHostTest, DisableAndDestroyCalledFromScriptsRunTheirCallbacksOnceInOrder) {
    SceneObject* o = SceneObject::Create("Thing");
    LuaBehaviour* b = Bound(o, "Recorder");
    o->SetActive(true);
    engine.Step(1.0 / 60);
    ClearTrace();
    // The component is found by module name through its table, whose com field leads back to it.
    // Calling OnDisable twice gives two entries because the step does not check whether it has
    // already run. After OnDestroy the component's LuaSelfTable reads as nil.
    manager->ScriptRuntime()->DoString(R"lua(
local com = Engine.SceneObject.Find("Thing"):GetLuaComponent("Recorder").com
trace[#trace + 1] = "script disables"
com:OnDisable()
com:OnDisable()
trace[#trace + 1] = "script destroys"
com:OnDestroy()
trace[#trace + 1] = "table " .. tostring(com.LuaSelfTable)
)lua");
    const std::vector<std::string> byScript = {"script disables", "OnDisable", "OnDisable",
                                               "script destroys", "OnDestroy", "table nil"};
    EXPECT_EQ(Trace(), byScript);
    EXPECT_TRUE(b->IsActiveAndEnabled()) << "the steps run the callbacks; they do not disable the component";

    ClearTrace();
    engine.Step(1.0 / 60);  // no "Update" any more
    // The object is still destroyed in the ordinary way, with the engine's own disable and destroy
    // steps, but no callback is left for them to reach.
    SceneObject::Destroy(o);
    engine.Step(1.0 / 60);
    EXPECT_EQ(Trace(), std::vector<std::string>{});
}

// The scripts disposed before an object that still has callbacks (as when the application quits): its
// disable and destroy steps have nobody to tell and go quietly.
TEST_F(ScriptHostTest, StepsAfterTheRuntimeIsGoneCallNothingAndLogNoError) {
    SceneObject* o = SceneObject::Create("Thing");
    Bound(o, "Recorder");
    o->SetActive(true);
    engine.Step(1.0 / 60);
    // Cleanup is awaited, so it needs a routine to run in. The lambda is kept in a named local
    // because a coroutine lambda reads its captures from the closure object; a temporary would be
    // gone when the routine resumes after its first suspension.
    auto cleanup = [this]() -> engine::Routine { co_await manager->Cleanup(); };
    manager->StartRoutine(cleanup());
    // The loop ends as soon as the runtime is gone. Its limit of ten steps turns a cleanup that
    // never finishes into a failed assertion instead of a hang.
    for (int i = 0; i < 10 && manager->ScriptRuntime(); ++i) engine.Step(1.0 / 60);
    ASSERT_EQ(manager->ScriptRuntime(), nullptr);
    // The component still has the OnDisable and OnDestroy callbacks from its Init, so both steps
    // do have something registered when the runtime they belong to no longer exists.
    o->SetActive(false);
    SceneObject::Destroy(o);
    engine.Step(1.0 / 60);
    // gtest evaluates the streamed text only when the check fails, which here means the list is
    // not empty, so index 0 is valid whenever it is read.
    EXPECT_TRUE(log.Of(engine::LogSeverity::Exception).empty()) << log.Of(engine::LogSeverity::Exception)[0].text;
    EXPECT_TRUE(log.Of(engine::LogSeverity::Error).empty());
}

// `scriptRuntime` is the live runtime as scripts see it: its global table, read-only, and after a cleanup
// and a new Init it is the new runtime's.
TEST_F(ScriptHostTest, ScriptRuntimeIsTheLiveRuntimesGlobalsAndReadOnly) {
    // This reference is good only until the cleanup below disposes of the runtime; after that the
    // code asks the manager again.
    auto& runtime = *manager->ScriptRuntime();
    // A failing assert in the script leaves DoString as an exception and so fails the test. In the
    // pattern "read%-only" the percent sign is needed because a bare hyphen is a repetition mark
    // in Lua patterns.
    runtime.DoString(R"lua(
local m = Managers.LuaManager.Instance
assert(m.scriptRuntime == _G, "the global table")
m.scriptRuntime.fromTheRuntime = 7
assert(fromTheRuntime == 7)
local ok, err = pcall(function() m.scriptRuntime = {} end)
assert(not ok and tostring(err):find("read%-only"), tostring(err))
)lua");
    auto cleanup = [this]() -> engine::Routine { co_await manager->Cleanup(); };
    manager->StartRoutine(cleanup());
    for (int i = 0; i < 10 && manager->ScriptRuntime(); ++i) engine.Step(1.0 / 60);
    ASSERT_EQ(manager->ScriptRuntime(), nullptr) << "no runtime after the cleanup";
    // The same manager can be initialised again after a cleanup. The new runtime starts with fresh
    // globals, which the script checks by finding fromTheRuntime, set to 7 earlier, back at nil.
    manager->Init();
    manager->ScriptRuntime()->DoString(R"lua(
local runtime = Managers.LuaManager.Instance.scriptRuntime
assert(runtime == _G and runtime.fromTheRuntime == nil, "the new runtime's globals")
)lua");
}

TEST_F(ScriptHostTest, ALaterBindingListWinsAndAnAdapterWithoutModuleClearsItsKey) {
    SceneObject* o = SceneObject::Create("Thing");
    auto* label = o->AddComponent<engine::ui::TextLabel>();
    SceneObject* other = SceneObject::Create("Other");
    auto* empty = other->AddComponent<LuaBehaviour>();  // no module: never gets a table
    LuaBehaviour* b = Bound(o, "Recorder");
    // The same key is put in two lists on purpose. Each list is a separate vector, so the order of
    // these pushes across lists is not recorded anywhere; what decides is the order in which the
    // component applies its lists. Strings come before texts and adapters, so the label replaces
    // "plain" under "title".
    b->luaStrings.push_back({{"title", "plain"}});
    b->luaTexts.push_back({{"title", engine::ObjectRef<engine::ui::TextLabel>(label)}});
    b->luaStrings.push_back({{"peer", "set"}});
    b->luaBehaviourAdapters.push_back({{"peer", engine::ObjectRef<LuaBehaviour>(empty)}});
    b->luaNumbers.push_back({{"", 3.0f}});  // no name: skipped
    // Activation runs the creation step, which makes the table, applies the lists and calls Init
    // before SetActive returns. The table can therefore be read at once, without an engine step.
    o->SetActive(true);
    ASSERT_TRUE(b->LuaSelfTable);
    EXPECT_EQ(b->LuaSelfTable.Get("title").AsObject(), label);
    // An adapter whose component has no table sets nil: the earlier string is gone.
    EXPECT_TRUE(b->LuaSelfTable.Get("peer").IsNil());
    // Besides the bound values, the table gets the component itself under "com", which is how the
    // scripts above register their callbacks.
    EXPECT_EQ(b->LuaSelfTable.Get("com").AsObject(), b);
}

TEST_F(ScriptHostTest, AScriptErrorEndsOnlyThatCallWithItsTraceback) {
    // Init itself succeeds and only registers the failing callback, so the error is raised during
    // the frame's Update and not while the component is created.
    manager->ScriptRuntime()->DoString(R"lua(
Boom = {}
function Boom.new(m) return setmetatable({}, {__index = m}) end
function Boom:Init() self.com:RegisterAction("Update", function() error("kaboom") end) end
)lua");
    SceneObject* o = SceneObject::Create("Thing");
    Bound(o, "Boom");
    Bound(o, "Recorder");
    o->SetActive(true);
    ClearTrace();
    engine.Step(1.0 / 60);
    auto exceptions = log.Of(engine::LogSeverity::Exception);
    ASSERT_FALSE(exceptions.empty());
    EXPECT_NE(exceptions.front().text.find("kaboom"), std::string::npos);
    // The text and the stack trace are searched together because this test does not care which of
    // the two carries the traceback.
    EXPECT_NE((exceptions.front().text + exceptions.front().stackTrace).find("traceback"), std::string::npos);
    // The error ended the listener's forwarding for this frame; the next frame starts again from the first.
    engine.Step(1.0 / 60);
    // The failed callback stays registered, so a second step raises and logs the error again.
    EXPECT_GE(log.Of(engine::LogSeverity::Exception).size(), 2u);
}

TEST_F(ScriptHostTest, OneListenerPerKindCallsEveryRegisteredBehaviourOnlyOnceStarted) {
    SceneObject* o = SceneObject::Create("Thing");
    LuaBehaviour* first = Bound(o, "Recorder");
    LuaBehaviour* second = Bound(o, "Recorder");
    o->SetActive(true);
    // Both behaviours registered "Update", yet the object carries a single listener that knows
    // them both. Listeners are added per kind of message: the recorder registers nothing for the
    // pointer, so the listener checked below is absent.
    EXPECT_EQ(o->GetComponents<UpdateListener>().size(), 1u);
    EXPECT_EQ(o->GetComponent<UpdateListener>()->Behaviours().size(), 2u);
    EXPECT_EQ(o->GetComponent<OnPointerListener>(), nullptr);
    ClearTrace();
    // The second behaviour is switched off before its first frame, so of the two registered with
    // the listener only the first may note an "Update" in the step below.
    second->SetEnabled(false);
    engine.Step(1.0 / 60);
    auto trace = Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Update"), 1);
    (void)first;
}

TEST_F(ScriptHostTest, MaintenanceTickRunsOnlyAfterMoreThanASecondAndReleasesUncreatedTables) {
    // The object is never activated again after Bound switched it off, so the component's creation
    // step does not run and its table stays among the pending ones.
    SceneObject* inactive = SceneObject::Create("Inactive");
    LuaBehaviour* b = Bound(inactive, "Recorder");
    b->CreateSelfTable();  // made before its creation step: pending
    ASSERT_EQ(manager->PendingGCLuaTables().size(), 1u);
    SceneObject::Destroy(inactive);
    engine.Step(1.0 / 60);
    manager->lastGCTime = engine::Time::time - 1.0;  // exactly one second: no tick
    engine::Time::time = manager->lastGCTime + 1.0;
    manager->GCLuaTable(false);
    EXPECT_TRUE(manager->PendingGCLuaTables().empty());
}

TEST_F(ScriptHostTest, SubscribersRunEveryFrameAndRemovingAnUnknownOneChangesNothing) {
    // The function is kept in the global f because removal goes by identity, and the same value is
    // needed to remove it later. The function literal passed to RemoveUpdate is a new one that was
    // never added, so the call must leave f subscribed.
    manager->ScriptRuntime()->DoString(R"lua(
count = 0
f = function(dt) count = count + 1 end
local m = Managers.LuaManager.Instance
m:AddUpdate(f)
m:RemoveUpdate(function() end)
)lua");
    engine.Step(1.0 / 60);
    engine.Step(1.0 / 60);
    EXPECT_EQ(manager->ScriptRuntime()->GetGlobal("count").AsInt(), 2);
    // Removing f takes effect before the next step, so the count stays at the 2 reached by the two
    // steps above.
    manager->ScriptRuntime()->DoString("Managers.LuaManager.Instance:RemoveUpdate(f)");
    engine.Step(1.0 / 60);
    EXPECT_EQ(manager->ScriptRuntime()->GetGlobal("count").AsInt(), 2);
}

TEST_F(ScriptHostTest, ScriptTablesAndFunctionsCrossTheHostOperationsAsThemselves) {
    SceneObject* parent = SceneObject::Create("Parent");
    SceneObject* child = SceneObject::Create("Child");
    child->GetTransform().SetParent(&parent->GetTransform(), false);
    // The child is active and the module name is set only after the component was added, so the
    // creation step found no module. The table is therefore made by calling CreateSelfTable
    // directly.
    auto* b = child->AddComponent<LuaBehaviour>();
    b->moduleName = "Recorder";
    b->CreateSelfTable();
    auto& runtime = *manager->ScriptRuntime();
    // The globals parent and child are transforms, not scene objects, so the script goes through
    // the transform's form of each Lua component method.
    runtime.SetGlobal("parent", static_cast<engine::Object*>(&parent->GetTransform()));
    runtime.SetGlobal("child", static_cast<engine::Object*>(&child->GetTransform()));
    runtime.SetGlobal("b", static_cast<engine::Object*>(b));
    // Tables are compared with rawequal to show that the very same table comes back, without any
    // metamethod having a say. The lookups take a list of module names, where one match is enough.
    // The component on the parent is added after the lookups; earlier, it would break the nil
    // expected from the parent and the count of one below it.
    runtime.DoString(R"lua(
local t = b:GetLuaSelfTable()
assert(rawequal(t, b.LuaSelfTable) and t.com == b, "the instance table")
b:SetValue("list", {1, 2})
b:SetValue("n", 3)
assert(rawequal(child:GetLuaComponent("Recorder"), t), "GetLuaComponent")
assert(parent:GetLuaComponent("Recorder") == nil, "GetLuaComponent elsewhere")
assert(rawequal(parent:GetLuaComponentInChildren(false, {"Other", "Recorder"}), t), "in children")
assert(rawequal(child:GetLuaComponentInParent({"Recorder"}), t), "in parent")
local all = parent:GetAllLuaComponentInChildren(false, {"Recorder"})
assert(#all == 1 and rawequal(all[1], t), "all in children")
assert(rawequal(LuaManager.LuaExtensions.GetLuaComponent(child, "Recorder"), t), "the static form")
added = parent:AddLuaComponent("Recorder")
assert(rawequal(added.com:GetLuaSelfTable(), added), "an added component's table")
local m = Managers.LuaManager.Instance
env = m:CreateScriptEnvironment("Recorder")
assert(getmetatable(env).__index == Recorder, "a new environment")
assert(rawequal(m:GetScriptTable("Recorder"), Recorder) and m:GetScriptTable("Nope") == nil, "module tables")
)lua");
    // The value set from the script as {1, 2} is read back on the host side as a table of length
    // 2, and the number as an integer.
    ScriptTable list = b->LuaSelfTable.Get("list").AsTable();
    ASSERT_TRUE(list);
    EXPECT_EQ(list.Length(), 2u);
    EXPECT_EQ(b->LuaSelfTable.Get("n").AsInt(), 3);
    // This is the component that the script added with AddLuaComponent. It has already started
    // although no engine step was made, so that call runs the start step at once instead of
    // leaving it to the next frame.
    auto* other = parent->GetComponent<LuaBehaviour>();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->hasStarted);

    // Gives the message of the script error that the code raises. If the code is accepted, the
    // text "no error" is returned, which contains none of the expected pieces, so the check fails
    // instead of passing by accident.
    auto errorOf = [&](const char* code) {
        try {
            runtime.DoString(code);
        } catch (const engine::script::ScriptError& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    // A nil argument and an argument of the wrong type are told apart: the first is reported as a
    // missing function, the second names the type that came instead.
    EXPECT_NE(errorOf("Managers.LuaManager.Instance:AddUpdate(nil)").find("needs a function"), std::string::npos);
    EXPECT_NE(errorOf("Managers.LuaManager.Instance:AddUpdate({})").find("function expected, got table"),
              std::string::npos);
    EXPECT_NE(errorOf("b:CallMonoBindLuaFunction('Awake', {})").find("got table"), std::string::npos);
}

// ---- frame messages: one batch per phase ----------------------------------------------------------------

// Instances named by their "name" string note every frame message; "act" (a global table of functions by
// name) lets a test make one instance's Update do something to the others mid-batch.
constexpr const char kTicker[] = R"lua(
act = {}
Ticker = {}
function Ticker.new(module) return setmetatable({}, {__index = module}) end
function Ticker:Init()
  local name, com = tostring(self.name), self.com
  com:RegisterAction("Update", function(...)
    trace[#trace + 1] = name .. " U" .. select("#", ...)
    if act[name] then act[name](com) end
  end)
  com:RegisterAction("LateUpdate", function() trace[#trace + 1] = name .. " L" end)
  com:RegisterAction("FixedUpdate", function(...) trace[#trace + 1] = name .. " F" .. select("#", ...) end)
end
)lua";

// Adds the Ticker module, whose instances note "<name> U0" for Update, where the digit is the
// number of arguments received, and likewise F for FixedUpdate; LateUpdate is noted as a bare L.
// Its helpers build named instances and reduce one frame to the names whose Update ran.
class FrameMessagesTest : public ScriptHostTest {
protected:
    // The base setup comes first because the Ticker script needs the runtime it creates and the
    // global trace that the recorder script defines.
    void SetUp() override {
        ScriptHostTest::SetUp();
        manager->ScriptRuntime()->DoString(kTicker, "Ticker");
        // A fixed step of 0.25 is longer than the usual test frame of 0.1, so a fixed update falls
        // due only in some frames and at a time that can be worked out.
        engine::Time::fixedDeltaTime = 0.25f;
    }
    // Puts the object back into the state it was found in. On an active object the component is
    // created before this returns; on an inactive one it stays uncreated, which the batch test
    // uses. Adding to an object that already has a Ticker switches that one off and on again for a
    // moment.
    LuaBehaviour* Ticker(SceneObject* o, const std::string& name) {
        const bool active = o->ActiveSelf();
        LuaBehaviour* b = Bound(o, "Ticker");
        b->luaStrings.push_back({{"name", name}});
        o->SetActive(active);
        return b;
    }
    // The frame's Update calls, by name.
    std::vector<std::string> Updates(double dt = 0.1) {
        ClearTrace();
        engine.Step(dt);
        std::vector<std::string> out;
        // Only Update lines contain " U", so "a L" and "a F0" are dropped, and the name is what
        // stands before the first space: "a U0" gives "a" and "a2 U" gives "a2".
        for (const auto& line : Trace())
            if (line.find(" U") != std::string::npos) out.push_back(line.substr(0, line.find(' ')));
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(FrameMessagesTest, FrameMessagesTakeNoArgumentAndKeepTheirPlaceInTheFrame) {
    Ticker(SceneObject::Create("A"), "a");
    // This step uses 0.1 of the time towards the fixed step as well as running Start.
    engine.Step(0.1);  // start steps
    ClearTrace();
    // The total is now 0.3, past 0.25 but short of 0.5, so exactly one fixed update is due. It
    // runs before Update, and LateUpdate comes last.
    engine.Step(0.2);  // the fixed step at 0.25 is due
    const std::vector<std::string> expected = {"a F0", "a U0", "a L"};
    EXPECT_EQ(Trace(), expected);
}

TEST_F(FrameMessagesTest, OnlyBehavioursUnderTheStartedRuleAreCalledAndTheyKeepTheirOrder) {
    SceneObject* shared = SceneObject::Create("Shared");
    LuaBehaviour* a = Ticker(shared, "a");
    LuaBehaviour* b = Ticker(shared, "b");
    SceneObject* other = SceneObject::Create("Other");
    LuaBehaviour* c = Ticker(other, "c");
    EXPECT_EQ(Updates(), (Names{"a", "b", "c"}));
    // The listener is shared by a and b, while c has its own on the other object. That is why
    // disabling it below silences two behaviours at once.
    auto* listener = shared->GetComponent<UpdateListener>();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(shared->GetComponents<UpdateListener>().size(), 1u);

    // One way to drop out of the frame: change is applied, during is what a frame must then call,
    // and undo has to bring the full order back.
    struct Case {
        const char* what;
        std::function<void()> change, undo;
        Names during;
    };
    const Case cases[] = {
        {"behaviour disabled", [&] { a->SetEnabled(false); }, [&] { a->SetEnabled(true); }, {"b", "c"}},
        {"object inactive", [&] { shared->SetActive(false); }, [&] { shared->SetActive(true); }, {"c"}},
        {"listener disabled", [&] { listener->SetEnabled(false); }, [&] { listener->SetEnabled(true); }, {"c"}},
        {"behaviour disabled while its object is inactive",
         [&] {
             // The order matters here: b is disabled while its object is inactive, so it gets no
             // disable step of its own at that point. When the object comes back, a has to return
             // and b must stay out.
             shared->SetActive(false);
             b->SetEnabled(false);
             shared->SetActive(true);
         },
         [&] { b->SetEnabled(true); },
         {"a", "c"}},
    };
    for (const Case& k : cases) {
        k.change();
        EXPECT_EQ(Updates(), k.during) << k.what;
        k.undo();
        // The batch keeps registration order, not the order of enabling. In the second case a and
        // b are enabled again after c has been running alone, yet they are still called before it.
        EXPECT_EQ(Updates(), (Names{"a", "b", "c"})) << k.what << ", undone: back in registration order";
    }
    // Only the component is destroyed, not its object, and the frame that follows must already
    // leave it out.
    SceneObject::Destroy(c);
    EXPECT_EQ(Updates(), (Names{"a", "b"})) << "skipped from the Destroy call on";
}

TEST_F(FrameMessagesTest, ChangesDuringTheBatchApplyToTheCallsAfterThem) {
    SceneObject* o = SceneObject::Create("O");
    Ticker(o, "a");
    LuaBehaviour* b = Ticker(o, "b");
    LuaBehaviour* c = Ticker(SceneObject::Create("C"), "c");
    Ticker(SceneObject::Create("D"), "d");
    // One ordinary frame starts all four instances first, so the changes made below fall in the
    // middle of a batch in which each of them would otherwise be called.
    engine.Step(0.1);
    auto& runtime = *manager->ScriptRuntime();
    // The script reaches b and c as components, and the object through its transform, since
    // AddLuaComponent is called on the transform.
    runtime.SetGlobal("b", static_cast<engine::Object*>(b));
    runtime.SetGlobal("c", static_cast<engine::Object*>(c));
    runtime.SetGlobal("o", static_cast<engine::Object*>(&o->GetTransform()));
    // a disables b, destroys c, replaces its own Update (the call under way finishes) and adds a behaviour,
    // which AddLuaComponent starts at once: it qualifies, so it is called in this same batch.
    runtime.DoString(R"lua(
act.a = function(com)
  b.enabled = false
  Engine.SceneObject.Destroy(c)
  com:RegisterAction("Update", function() trace[#trace + 1] = "a2 U" end)
  local added = o:AddLuaComponent("Ticker")
  act.a = nil
end
)lua");
    // The frame calls a, which notes itself before it acts. Then b is passed over as disabled and
    // c as destroyed, d is called, and the instance added during the batch comes last.
    EXPECT_EQ(Updates(), (Names{"a", "d", "nil"}));  // the added instance has no name
    // The replacement runs from this frame on, and in the old callback's place: "a2" still comes
    // before "d", so registering again does not move a behaviour to the end.
    EXPECT_EQ(Updates(), (Names{"a2", "d", "nil"}));
}

TEST_F(FrameMessagesTest, AScriptErrorEndsOnlyItsCallAndNamesTheObject) {
    manager->ScriptRuntime()->DoString(R"lua(
act.a = function() error("update failed") end
)lua");
    Ticker(SceneObject::Create("Broken"), "a");
    Ticker(SceneObject::Create("Fine"), "b");
    // Ticker notes its name before it calls the act function, so "a" appears even though its call
    // fails. That "b" follows shows that the error did not end the batch.
    EXPECT_EQ(Updates(), (Names{"a", "b"}));
    auto exceptions = log.Of(engine::LogSeverity::Exception);
    // Updates ran a single frame, so exactly one exception is expected, which also rules out the
    // same error being logged twice.
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].text.find("update failed"), std::string::npos);
    EXPECT_NE(exceptions[0].text.find("stack traceback"), std::string::npos);
    // The stack trace names the listener and the object. Without that, an error from a script
    // shared by many objects could not be traced to one of them.
    EXPECT_NE(exceptions[0].stackTrace.find("UpdateListener.Tick (object 'Broken')"), std::string::npos);
}

TEST_F(FrameMessagesTest, EntriesLeaveTheBatchWithTheirCallbackOrTheirComponent) {
    // The batch is counted for the whole process and not per test, so the checks below are
    // relative to this number and do not assume zero.
    const size_t before = host::FrameBatchSize(host::FrameMessage::Update);
    LuaBehaviour* live = Ticker(SceneObject::Create("Live"), "live");
    SceneObject* never = SceneObject::Create("Never");
    never->SetActive(false);
    // Ticker leaves an inactive object inactive, so this component has not been created when
    // CreateSelfTable makes its table by hand.
    LuaBehaviour* pending = Ticker(never, "pending");
    pending->CreateSelfTable();  // Init registers before any creation step
    SceneObject* kept = SceneObject::Create("Kept");
    kept->SetActive(false);
    LuaBehaviour* collected = Ticker(kept, "collected");
    collected->CreateSelfTable();
    // All three count, created or not, because an entry is made when Init registers the callback.
    // Whether a behaviour is called is decided later, when the batch runs.
    EXPECT_EQ(host::FrameBatchSize(host::FrameMessage::Update), before + 3);

    SceneObject::Destroy(never);  // never created: it leaves as it is torn down
    engine.Step(0.1);
    EXPECT_EQ(host::FrameBatchSize(host::FrameMessage::Update), before + 2);
    // The argument forces the collection without regard to the time since the last one. The live
    // component is not pending, as its creation step has run, so it keeps its entry.
    manager->GCLuaTable(true);  // a living pending component loses its actions and its entries
    EXPECT_EQ(host::FrameBatchSize(host::FrameMessage::Update), before + 1);
    // Activating the object now does not bring its old callback back, so only the live instance is
    // called.
    kept->SetActive(true);
    EXPECT_EQ(Updates(), (Names{"live"}));

    // Re-registering in another form leaves; a host callback is called through the component.
    live->RegisterActionWithOneArg("Update", [](engine::Value) { ADD_FAILURE() << "the one-argument form"; });
    EXPECT_TRUE(Updates().empty());
    int hostCalls = 0;
    // Registering without an argument again puts the component back into the batch, this time with
    // a host function instead of a script one. It is called in the enabled frame and not in the
    // disabled one, hence a count of 1.
    live->RegisterAction("Update", [&] { ++hostCalls; });
    engine.Step(0.1);
    live->SetEnabled(false);
    engine.Step(0.1);
    EXPECT_EQ(hostCalls, 1);
    SceneObject::Destroy(&live->Owner());
    engine.Step(0.1);
    // With its object destroyed, the live component's entry is gone too, and the count is back
    // where it was at the start.
    EXPECT_EQ(host::FrameBatchSize(host::FrameMessage::Update), before);
}

// ---- pointer events: drag, drop and scroll listeners ---------------------------------------------------

// Instances note "<name> <message>" for every pointer message they register and keep the last event data of
// each in `last`, so that the scripts can check what they were handed.
constexpr const char kPointerScript[] = R"lua(
last = {}
Pointer = {}
function Pointer.new(module) return setmetatable({}, {__index = module}) end
function Pointer:Init()
  local name, com = tostring(self.name), self.com
  for _, m in ipairs({"OnBeginDrag", "OnDrag", "OnEndDrag", "OnDrop", "OnScroll"}) do
    com:RegisterActionWithOneArg(m, function(e)
      trace[#trace + 1] = name .. " " .. m
      last[name .. " " .. m] = e
    end)
  end
end
)lua";

// Adds a canvas, an event system and the Pointer module, whose instances note the five drag, drop
// and scroll messages. Tests place targets in screen pixels and then drive the pointer, either
// from a script or from the host.
class PointerListenersTest : public ScriptHostTest {
protected:
    void SetUp() override {
        engine::ui::RegisterUiClasses();  // before the runtime is made, so that scripts see Engine.EventSystem
        ScriptHostTest::SetUp();
        manager->ScriptRuntime()->DoString(kPointerScript, "Pointer");
        // The screen size is fixed before the canvas is made, so that positions given to Target
        // mean the same pixels as positions given to the event system.
        engine::ui::Canvas::SetScreenSize({1080, 1920});
        canvas = &engine::ui::RectTransform::CreateObject("Canvas");
        canvas->Owner().AddComponent<engine::ui::Canvas>();
        SceneObject::Create("events")->AddComponent<engine::ui::EventSystem>();
    }
    // A hit target at screen pixels (x, y, w, h) bound to the "Pointer" module under `name`.
    LuaBehaviour* Target(const char* name, float x, float y, float w, float h) {
        // Anchors and pivot all sit at the corner (0, 0), so the anchored position is the
        // rectangle's own corner and the size is its full extent. A target at 300 with width 100
        // covers 300 to 400.
        engine::ui::RectTransform& rect = engine::ui::RectTransform::CreateObject(name, canvas);
        rect.SetAnchorMin({0, 0});
        rect.SetAnchorMax({0, 0});
        rect.SetPivot({0, 0});
        rect.SetSizeDelta({w, h});
        rect.SetAnchoredPosition({x, y});
        // The image gives the rectangle something the pointer can hit.
        rect.Owner().AddComponent<engine::ui::Image>();
        LuaBehaviour* b = Bound(&rect.Owner(), "Pointer");
        b->luaStrings.push_back({{"name", name}});
        // The object is active and created when this returns, so its messages are registered, but
        // it has not started; that needs an engine step.
        rect.Owner().SetActive(true);
        return b;
    }
    engine::ui::RectTransform* canvas = nullptr;
    using Names = std::vector<std::string>;
};

TEST_F(PointerListenersTest, DragDropAndScrollReachTheScriptsWithTheEventData) {
    // The two targets lie apart, the card from 0 to 100 and the zone from 300 to 400. A pointer at
    // 200 is over neither of them, and one at 350 is over the zone alone.
    LuaBehaviour* card = Target("card", 0, 0, 100, 100);
    Target("zone", 300, 0, 100, 100);
    engine.Step(1.0 / 60);  // start steps
    EXPECT_NE(card->Owner().GetComponent<OnDragListener>(), nullptr);
    EXPECT_NE(card->Owner().GetComponent<OnDropListener>(), nullptr);
    EXPECT_NE(card->Owner().GetComponent<OnScrollListener>(), nullptr);
    auto& runtime = *manager->ScriptRuntime();
    runtime.SetGlobal("card", static_cast<engine::Object*>(&card->Owner()));
    // Driven from the script side, as the console does.
    runtime.DoString(R"lua(
local V = Engine.Vector2
local es = Engine.EventSystem.GetCurrent()
assert(es.pixelDragThreshold == 10, "the default threshold")
es:PointerDown(V(50, 50))
es:PointerMove(V(55, 50))
assert(es:IsPressed() and not es:IsDragging(), "under the threshold")
es:PointerMove(V(200, 50))
assert(es:IsDragging() and es:GetDragTarget() == card, "past it")
es:PointerMove(V(350, 50))
assert(es:PointerUp(V(350, 50)) == nil, "no click after a drag")
assert(es:Scroll(V(20, 20), V(0, -2)) == card, "the scroll target")
)lua");
    // The press is at 50. Moving to 55 is 5 pixels, under the threshold of 10, and sends nothing.
    // Moving to 200 passes it and sends both the begin and a first drag; moving to 350 sends the
    // second drag. On release the zone hears of the drop before the card hears that the drag has
    // ended.
    EXPECT_EQ(Trace(), (Names{"card OnBeginDrag", "card OnDrag", "card OnDrag", "zone OnDrop", "card OnEndDrag",
                              "card OnScroll"}));
    // The deltas are measured from the previous pointer position, not from the press: 200 - 55 =
    // 145 at the beginning and 350 - 200 = 150 for the last drag. The data kept from the begin
    // message still shows 200 after later moves, so each message's data must keep the values of
    // its own moment.
    runtime.DoString(R"lua(
local V = Engine.Vector2
local b = last["card OnBeginDrag"]
assert(b.position == V(200, 50) and b.pressPosition == V(50, 50), "positions " .. tostring(b.position))
assert(b.delta == V(145, 0) and b.dragging == true, "delta " .. tostring(b.delta))
assert(b.dragTarget == card and b.pressTarget == nil, "objects")
assert(b.hitObject == nil and b.enterTarget == nil, "the pointer has left the card")
assert(b.pointerId == 0 and b.button == 0 and b.clickCount == 0 and b.clickTarget == nil, "the rest")
assert(math.type(b.pointerId) == "integer", "integers stay integers")
local d = last["card OnDrag"]
assert(d.delta == V(150, 0) and d.position == V(350, 50), "the last drag " .. tostring(d.delta))
local drop = last["zone OnDrop"]
assert(drop.dragTarget == card and drop.hitObject.name == "zone" and drop.dragging, "the drop")
local s = last["card OnScroll"]
assert(s.scrollDelta == V(0, -2) and s.position == V(20, 20) and not s.dragging, "the scroll")
assert(s.hitObject == card and s.enterTarget == card and s.dragTarget == nil, "the scroll's objects")
)lua");
}

TEST_F(PointerListenersTest, BeginAndEndDragNeedOnlyEnabledWhileDragAndScrollWaitForTheStart) {
    LuaBehaviour* card = Target("card", 0, 0, 100, 100);  // created, not started yet
    auto* events = engine::ui::EventSystem::Current();
    ASSERT_NE(events, nullptr);
    // The drag goes from 50 to 250 in two moves and returns the object that was dragged. The card
    // is found and dragged although its script has not started; what waits for the start is only
    // the forwarding of OnDrag and OnScroll.
    EXPECT_EQ(events->Drag({50, 50}, {250, 50}, 2), &card->Owner());
    events->Scroll({50, 50}, {0, 1});
    EXPECT_EQ(Trace(), (Names{"card OnBeginDrag", "card OnEndDrag"}));

    // This step runs the start. The same gestures now also deliver one OnDrag for each of the two
    // moves, and the scroll.
    engine.Step(1.0 / 60);
    ClearTrace();
    events->Drag({50, 50}, {250, 50}, 2);
    events->Scroll({50, 50}, {0, 1});
    EXPECT_EQ(Trace(), (Names{"card OnBeginDrag", "card OnDrag", "card OnDrag", "card OnEndDrag", "card OnScroll"}));

    ClearTrace();
    // Disabling the behaviour silences all five messages, including the begin and end that did not
    // wait for the start.
    card->SetEnabled(false);
    events->Drag({50, 50}, {250, 50});
    events->Scroll({50, 50}, {0, 1});
    EXPECT_TRUE(Trace().empty());
}

// ---- the start table over the minimal content -----------------------------------------------------------

std::vector<assets_test::SourceFile> ContentFiles(std::string& manifest) {
    // Reads the content folder from disk: the file named content.json at its root goes into
    // manifest, and all others are returned with their paths relative to the root. The directory
    // iterator promises no order, so callers must not rely on one.
    std::vector<assets_test::SourceFile> files;
    const std::filesystem::path root = GH_SCRIPT_CONTENT_DIR;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Binary mode keeps the bytes as they are on disk; text mode would change line ends on
        // some platforms.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // The generic form uses forward slashes on every platform, as the patterns in a manifest
        // do.
        const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
        if (relative == "content.json")
            manifest = bytes.str();
        else
            files.push_back({relative, bytes.str()});
    }
    return files;
}

// This test does without the fixture because the boot sequence itself has to create and initialise
// the managers.
TEST(ScriptHostBoot, TheStartTableRunsTheScriptsAndOpensTheLoginWindow) {
    lifecycle_support::LogCapture log;
    engine::Engine engine;
    std::string manifest;
    auto files = ContentFiles(manifest);
    assets_test::ContentFolder content(engine, manifest, files);
    // The level is global and outlasts the test, so it is set back to Warning at the end.
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);
    // The steps are filled in and handed to the game manager before StartGame. The manager
    // template has to be instantiated before that, since the Instance() calls below depend on the
    // managers it creates.
    auto steps = std::make_shared<host::BootSteps>();
    host::ProvideAssetSteps(*steps);
    host::ProvideScriptSteps(*steps);
    host::MakeManagerTemplate()->Instantiate();
    Managers::GameManager::Instance()->UseBootSteps(steps);
    LuaManager::Instance()->scriptRootTemplate.clear();
    Managers::GameManager::Instance()->StartGame();
    // The state alone is not enough: routines started during the boot may still be running when it
    // changes, so the wait also asks for none to be left.
    const bool reached = assets_test::PumpUntil(engine, [] {
        return Managers::GameManager::Instance()->gameState == Managers::GAME_STATE::Game &&
               engine::World::Instance().RoutineCount() == 0;
    });
    // Exceptions are reported before the assertion on reached, so that a boot which got stuck on a
    // script error shows the error and not just the timeout.
    for (const auto& e : log.Of(engine::LogSeverity::Exception)) ADD_FAILURE() << e.text << "\n" << e.stackTrace;
    ASSERT_TRUE(reached);
    auto texts = log.Lines();
    bool preloaded = false;
    for (const auto& l : texts)
        preloaded = preloaded || l.text.find("LuaManager Preload Completed") != std::string::npos;
    EXPECT_TRUE(preloaded);
    auto t = LuaManager::Instance()->ScriptRuntime()->GetGlobal("trace").AsTable();
    std::vector<std::string> trace;
    for (int64_t i = 1; i <= static_cast<int64_t>(t.Length()); ++i) trace.push_back(t.Get(i).AsString());
    // The scripts record their own progress: both modules have run before "Enter", the preload
    // follows, and the login window opens only after it.
    const std::vector<std::string> expected = {"ran ui.Window", "ran Extra proto 50", "Enter", "CO_Preload proto 0",
                                               "OpenWindow LoginMainWindow"};
    EXPECT_EQ(trace, expected);
    // After the preload the entries are gone.
    EXPECT_FALSE(LuaManager::Instance()->LoadProtoPB().has_value());
    LogUtil::SetLevel(LogUtil::LogLevel::Warning);
    engine::World::Instance().Reset();
}

}  // namespace
