// The game's life: boot from the first scene, the start routine's fixed order, restart with cleanup,
// relaunch through the platform, the store page and the small system operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/platform/os_bridge.h"
#include "engine/platform/system_services.h"
#include "host/boot/apk_setting.h"
#include "host/boot/boot_steps.h"
#include "host/boot/build_configuration.h"
#include "host/boot/game_manager.h"
#include "host/boot/game_starter.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/boot/splash_screen.h"
#include "host/game/manager_template.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace {

using engine::LogSeverity;
using engine::ObjectRef;
using engine::SceneObject;
using engine::platform::OsBridge;
using engine::platform::UrlOpener;
using lifecycle_support::LogCapture;
using Managers::GAME_STATE;
using Managers::GameManager;

// Default stream formatting drops trailing zeros, so 1.0f is written as "1" and 0.1f as "0.1", the
// forms used in the expected trace.
std::string FillText(float fill) {
    std::ostringstream out;
    out << fill;
    return out.str();
}

// Runs the game manager against a real engine whose services are replaced by recorders. Boot
// steps, text lookups and timing log lines all append to `trace`, so one vector shows their
// relative order. A test makes the manager first, then binds the steps, then starts or restarts it
// and moves time with engine.Step. Names put into `held` stop the matching waits until they are
// taken out again.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::BuildConfiguration::Instance().apkSetting.reset();
        // Every test builds and destroys its own engine in the same process, so singleton state
        // left by an earlier teardown has to be reset before a new manager is made.
        ComponentSingletonBase<GameManager>::ResetShutdownForTests();
        ComponentSingletonBase<RoutineHost>::ResetShutdownForTests();
        GameStarter::Initialized = false;
        OsBridge::Instance().Reset();
        UrlOpener::Reset();
        Settings::AppStoreUrls.clear();
        // Turns a timing line into a trace entry without its duration, so that the order can be
        // compared exactly: "[RecordTimeDuration] Patch Completed Took 0.5 Seconds" becomes "time
        // Patch Completed". Lines with another prefix are ignored.
        _timing = engine::Log::Subscribe([this](const engine::LogMessage& m) {
            constexpr std::string_view prefix = "[RecordTimeDuration] ";
            const std::string_view text = m.text;
            if (text.substr(0, prefix.size()) != prefix) return;
            trace.push_back("time " + std::string(text.substr(prefix.size(), text.find(" Took ") - prefix.size())));
        });
    }
    void TearDown() override {
        // The callback writes to `trace`, which is destroyed before `engine`. It has to be gone
        // before the engine's teardown logs, or it would write into a dead vector.
        engine::Log::Unsubscribe(_timing);
        host::BuildConfiguration::Instance().apkSetting.reset();
        // Tests raise or silence the process-wide log level; this returns it to the level the next
        // test expects.
        LogUtil::SetLevel(LogUtil::LogLevel::Warning);
        OsBridge::Instance().Reset();
        UrlOpener::Reset();
        Settings::AppStoreUrls.clear();
        GameStarter::Initialized = false;
    }

    // The manager object as the build ships it (with the "Canvas" root).
    GameManager* MakeManagers() {
        // The template has to be instantiated before the singleton is asked for, because that
        // creates the manager component.
        host::MakeManagerTemplate()->Instantiate();
        return GameManager::Instance();
    }

    // Texts that record each lookup in `trace`.
    class TracingTexts final : public host::TextSource {
    public:
        // Keeps a reference to the fixture's vector, so lookups land between the step names in the
        // order they happen.
        explicit TracingTexts(std::vector<std::string>& trace) : _trace(trace) {}
        // Every key gives the same word, so progress entries and the notice's text and buttons all
        // read "Loading" in these tests.
        std::string GetLocalizedText(std::string_view key) const override {
            _trace.push_back("localizedText " + std::string(key));
            return "Loading";
        }
        std::string GetCodeByLanguage(const engine::Asset*, engine::platform::SystemLanguage) const override {
            return "en";
        }

    private:
        std::vector<std::string>& _trace;
    };

    // Every step writes its name into `trace`; waits named in `held` keep waiting until released. The
    // steps go to the registered game manager.
    host::BootSteps& BindTracingServices() {
        // Needs a registered game manager, since the steps are handed to its instance at the end.
        // The returned reference doesn't own the steps: a test that wants variations copies them
        // first and then gives the manager the copy.
        auto steps = std::make_shared<host::BootSteps>();
        host::BootSteps& s = *steps;
        // Both helpers copy the name into the callback, which runs long after this function has
        // returned. `call` makes a step that ends at once, `wait` one that returns a routine the
        // manager has to wait for.
        auto call = [this](std::string name) { return [this, name] { trace.push_back(name); }; };
        auto wait = [this](std::string name) { return [this, name] { return TracedWait(name); }; };
        s.texts = std::make_shared<TracingTexts>(trace);
        s.splashScreenPreload = call("splashScreenPreload");
        s.randomTip = call("randomTip");
        s.setProgress = [this](std::string_view text, float fill) {
            trace.push_back("progress " + std::string(text) + " " + FillText(fill));
        };
        s.startPatch = wait("startPatch");
        s.adsInit = call("adsInit");
        s.luaInit = call("luaInit");
        s.resourcePreload = wait("resourcePreload");
        s.poolPreload = wait("poolPreload");
        s.soundPreload = wait("soundPreload");
        s.localizationPreload = wait("localizationPreload");
        s.luaPreload = wait("luaPreload");
        s.iapPreload = call("iapPreload");
        s.inputInit = call("inputInit");
        s.appsFlyerInit = call("appsFlyerInit");
        s.firebaseInit = call("firebaseInit");
        s.openWindow = [this](std::string_view window) {
            // The state is read when the window is opened, so the entry "openWindow
            // LoginMainWindow Game" proves that the manager switched to Game before opening it.
            const char* state = GameManager::Instance()->gameState == GAME_STATE::Game ? "Game" : "Splash";
            return TracedWait("openWindow " + std::string(window) + " " + state);
        };
        s.removeInterfaceListeners = [this](SceneObject& canvas) {
            trace.push_back("removeInterfaceListeners " + canvas.Name());
        };
        s.killTweens = call("killTweens");
        s.scriptCollect = call("scriptCollect");
        s.downloadableCleanup = call("downloadableCleanup");
        s.inputCleanup = call("inputCleanup");
        s.resourceCleanup = call("resourceCleanup");
        s.poolCleanup = call("poolCleanup");
        s.soundCleanup = call("soundCleanup");
        s.localizationCleanup = call("localizationCleanup");
        s.loginCleanup = call("loginCleanup");
        s.iapCleanup = call("iapCleanup");
        s.appsFlyerCleanup = call("appsFlyerCleanup");
        s.luaCleanup = wait("luaCleanup");
        s.clearCache = call("clearCache");
        // Out of `trace`: the start table above stays as it was.
        s.markContentGood = [this] { ++contentMarkedGood; };
        // The result goes back through the shared flag, because the returned routine carries no
        // value. `canRollBack` is read at the time of the call, so a test may set it after binding
        // the steps.
        s.rollBackContent = [this](std::shared_ptr<bool> restored) {
            ++rollBacks;
            *restored = canRollBack;
            return engine::Routine{};
        };
        GameManager::Instance()->UseBootSteps(steps);
        return s;
    }

    // The notice dialog's text and buttons, empty when it is closed.
    std::string NoticeText() const {
        // The popup reference may be empty, and a popup that exists may be inactive; both count as
        // a closed notice.
        GeneralPopupWindow* popup = SplashScreen::Instance()->generalPopupWindow.Get();
        if (!popup || !popup->Owner().ActiveSelf()) return {};
        return popup->messageText->text + " [" + popup->leftBtnText->text + "|" + popup->rightBtnText->text + "]";
    }

    // Takes the name by value because the coroutine outlives the call that made it. It records the
    // name before its first wait and then looks at `held` once a frame, so clearing `held` takes
    // effect in the next engine.Step. A name that isn't held finishes without waiting for a frame.
    engine::Routine TracedWait(std::string name) {
        trace.push_back(name);
        while (held.count(name)) co_await engine::NextFrame{};
    }

    LogCapture log;  // outlives the engine, whose teardown logs too
    engine::Engine engine;
    std::vector<std::string> trace;
    std::set<std::string> held;
    int contentMarkedGood = 0;
    int rollBacks = 0;
    bool canRollBack = false;

private:
    engine::Log::SubscriptionId _timing = 0;
};

// The whole start table as the hooks and the timing records see it, one row per step.
// clang-format off
const std::vector<std::string> kStartTrace = {
    "splashScreenPreload", "randomTip", "localizedText loading_resource", "time Game Started Up",
    "startPatch", "time Patch Completed", "progress Loading 0.1",
    "adsInit", "time AdsManager Init Completed",
    "luaInit", "time LuaManager Init Completed", "progress Loading 0.2",
    "resourcePreload", "time ResourceManager Preload Completed", "progress Loading 0.3",
    "poolPreload", "time PoolManager Preload Completed", "progress Loading 0.4",
    "soundPreload", "time SoundManager Preload Completed",
    "localizationPreload", "time LocalizationManager Preload Completed", "progress Loading 0.6",
    "luaPreload", "time LuaManager Preload Completed", "progress Loading 0.9",
    "iapPreload", "time IAPManager Preload Completed",
    "inputInit", "time InputManager Init Completed",
    "appsFlyerInit", "time AppsFlyerManager Init Completed",
    "firebaseInit", "time FirebaseManager Init Completed", "progress Loading 1",
    "openWindow LoginMainWindow Game",
};
// clang-format on

const std::vector<std::string> kCleanupServices = {
    "downloadableCleanup", "inputCleanup", "resourceCleanup", "poolCleanup",      "soundCleanup",
    "localizationCleanup", "loginCleanup", "iapCleanup",      "appsFlyerCleanup", "luaCleanup",
};

// Joins the pieces in the given order, so an expected trace can be put together from named stages.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> pieces) {
    std::vector<std::string> out;
    for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// ---- start routine -----------------------------------------------------------------------------------

TEST_F(LifecycleTest, StartRunsTheTableInOrderWithTimingBeforeProgress) {
    // Timing records are written only at a more detailed level than the default; without this line
    // the "time ..." entries would be missing from the trace.
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);
    GameManager* manager = MakeManagers();
    BindTracingServices();
    // With nothing held, the whole start runs to its end inside this call, so no engine.Step is
    // needed before the checks.
    manager->StartGame();
    EXPECT_EQ(trace, kStartTrace);
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
}

TEST_F(LifecycleTest, TimingRecordsAreOffAtTheDefaultLevel) {
    GameManager* manager = MakeManagers();
    BindTracingServices();
    manager->StartGame();
    // rfind with position 0 matches only at the start of the entry, so this is a prefix test.
    for (const auto& entry : trace) EXPECT_NE(entry.rfind("time ", 0), 0u) << entry;
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
}

TEST_F(LifecycleTest, TimingRecordsMeasureRealTimeSinceThePreviousRecord) {
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);
    GameManager* manager = MakeManagers();
    BindTracingServices();
    // Time runs 0.5 s before the start, then 0.25 s twice while the patch step waits. The first
    // record therefore reads 0.5 - 0 and the second 1.0 - 0.5, both 0.5 seconds; the steps after
    // it run in the same frame and read 0.
    held.insert("startPatch");
    engine.Step(0.5);
    manager->StartGame();
    engine.Step(0.25);
    held.clear();
    engine.Step(0.25);  // the patch wait ends in this frame, one second after start

    std::vector<std::string> records;
    for (const auto& text : log.TextsOf(LogSeverity::Information))
        if (text.rfind("[RecordTimeDuration] ", 0) == 0) records.push_back(text);
    // One record for each "time" entry of the start table, so a step added or dropped there
    // changes this count as well.
    ASSERT_EQ(records.size(), 13u);
    EXPECT_EQ(records[0], "[RecordTimeDuration] Game Started Up Took 0.5 Seconds");
    EXPECT_EQ(records[1], "[RecordTimeDuration] Patch Completed Took 0.5 Seconds");
    EXPECT_EQ(records[2], "[RecordTimeDuration] AdsManager Init Completed Took 0 Seconds");
    // Holds the moment of the latest record, not a duration: 0.5 + 0.25 + 0.25.
    EXPECT_FLOAT_EQ(manager->lastRecordedTime, 1.0f);
}

TEST_F(LifecycleTest, EachWaitedStepHoldsTheRoutineUntilItEnds) {
    GameManager* manager = MakeManagers();
    BindTracingServices();
    for (const char* step :
         {"startPatch", "resourcePreload", "poolPreload", "soundPreload", "localizationPreload", "luaPreload"}) {
        SCOPED_TRACE(step);
        // The same manager is started again in each round, so from the second round on it comes
        // from the Game state and has to fall back to Splash while the step waits.
        trace.clear();
        held = {step};
        manager->StartGame();
        for (int frame = 0; frame < 3; ++frame) engine.Step(0.02);
        // The held step stays the last entry over three frames, so nothing after it ran early.
        EXPECT_EQ(trace.back(), step);
        EXPECT_EQ(manager->gameState, GAME_STATE::Splash);

        held.clear();
        // One frame is enough: the held step ends in it, and the steps that follow have nothing
        // left to wait for.
        engine.Step(0.02);
        EXPECT_EQ(trace.back(), "openWindow LoginMainWindow Game");
        EXPECT_EQ(manager->gameState, GAME_STATE::Game);
    }
}

TEST_F(LifecycleTest, UnboundServicesStillReachTheGameState) {
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);
    GameManager* manager = MakeManagers();
    // No boot steps are bound here, so the start has to skip each absent service without logging
    // an error or an exception.
    manager->StartGame();
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
    EXPECT_TRUE(log.Of(LogSeverity::Exception).empty());
    EXPECT_TRUE(log.Of(LogSeverity::Error).empty());
}

TEST_F(LifecycleTest, ABuildWithoutSomeStepsSaysOnceWhichItLacks) {
    LogUtil::SetLevel(LogUtil::LogLevel::Info);
    GameManager* manager = MakeManagers();
    host::BootSteps& steps = BindTracingServices();
    // Works on a copy, so the two callbacks can be emptied before the manager gets the steps. One
    // belongs to the start and the other to the cleanup.
    host::BootSteps partial = steps;
    partial.adsInit = nullptr;
    partial.luaCleanup = nullptr;
    manager->UseBootSteps(std::make_shared<host::BootSteps>(partial));
    manager->StartGame();
    // The restart goes through both the cleanup and a second start, and neither may repeat the
    // message.
    manager->RestartGame();
    for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);

    std::vector<std::string> lacking;
    for (const auto& text : log.TextsOf(LogSeverity::Information))
        if (text.find("boot steps") != std::string::npos) lacking.push_back(text);
    // A single line names both gaps, although the cleanup step is only reached by the restart.
    ASSERT_EQ(lacking.size(), 1u);
    EXPECT_NE(lacking[0].find("AdsManager.Init, LuaManager.Cleanup"), std::string::npos) << lacking[0];
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
}

// ---- restart -------------------------------------------------------------------------------------------

TEST_F(LifecycleTest, RestartCleansUpOverTwoFixedStepsThenRunsTheWholeStartAgain) {
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);
    // Simulated time decides when the cleanup goes on: of four frames of 0.25 s, the second and
    // the fourth complete a fixed step of 0.5 s. The first fixed step brings the script
    // collection, the second the service cleanup and the new start.
    engine::Time::fixedDeltaTime = 0.5f;  // frames of 0.25 s: a fixed step every second frame
    GameManager* manager = MakeManagers();
    BindTracingServices();
    manager->StartGame();
    ASSERT_EQ(manager->gameState, GAME_STATE::Game);
    trace.clear();
    held = {"startPatch"};

    manager->RestartGame();
    // These two steps run inside RestartGame itself, before any frame has passed.
    const std::vector<std::string> beforeFirstFixedStep = {"removeInterfaceListeners Canvas", "killTweens"};
    EXPECT_EQ(trace, beforeFirstFixedStep);
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);  // cleaning keeps the game state

    engine.Step(0.25);
    EXPECT_EQ(trace, beforeFirstFixedStep);  // a frame is not a fixed step
    engine.Step(0.25);
    const auto afterFirstFixedStep = Concat({beforeFirstFixedStep, {"scriptCollect"}});
    EXPECT_EQ(trace, afterFirstFixedStep);
    engine.Step(0.25);
    EXPECT_EQ(trace, afterFirstFixedStep);
    engine.Step(0.25);
    // The first five rows of the start table end with "startPatch", the step held here.
    const std::vector<std::string> startUntilPatch(kStartTrace.begin(), kStartTrace.begin() + 5);
    // The second fixed step runs the service cleanup and the new start up to the held step in one
    // frame, which is why the state is already Splash.
    EXPECT_EQ(trace, Concat({afterFirstFixedStep, kCleanupServices, startUntilPatch}));
    EXPECT_EQ(manager->gameState, GAME_STATE::Splash);

    held.clear();
    engine.Step(0.25);
    // Nothing was recorded twice: the resumed start only adds the rows after "startPatch", so the
    // trace ends with exactly one full start table.
    EXPECT_EQ(trace, Concat({afterFirstFixedStep, kCleanupServices, kStartTrace}));
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
}

TEST_F(LifecycleTest, RestartClearsTheContentCacheOnlyWhenAsked) {
    GameManager* manager = MakeManagers();
    BindTracingServices();
    for (bool clearCache : {false, true}) {
        SCOPED_TRACE(clearCache);
        trace.clear();
        manager->RestartGame(clearCache);
        std::vector<std::string> expected = {"removeInterfaceListeners Canvas", "killTweens"};
        // The cache is cleared first, before the listeners and tweens are touched, and within the
        // RestartGame call.
        if (clearCache) expected.insert(expected.begin(), "clearCache");
        EXPECT_EQ(trace, expected);
        // The restart must end before the next round, since a request made while it runs would be
        // refused.
        for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);
        EXPECT_EQ(trace.back(), "openWindow LoginMainWindow Game");
    }
}

TEST_F(LifecycleTest, CleanupWithoutCanvasFailsAtItsFirstStep) {
    // A bare manager, without the template that brings the "Canvas" root, so the cleanup can't
    // find the object it begins with.
    SceneObject::Create("Managers")->AddComponent<GameManager>();
    GameManager* manager = GameManager::Instance();
    BindTracingServices();
    manager->RestartGame();
    for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);

    const auto exceptions = log.TextsOf(LogSeverity::Exception);
    // The failure shows up as one logged exception that names what was missing, and nothing is
    // thrown at the caller of RestartGame.
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("Canvas"), std::string::npos) << exceptions[0];
    EXPECT_TRUE(trace.empty());  // neither the rest of the cleanup nor a start ran
}

TEST_F(LifecycleTest, OneStartOrRestartAtATimeTheOthersAreRefusedWithOneLineEach) {
    struct Case {
        const char* name;
        bool restartFirst;  // a restart (its cleanup, then a start) rather than a start runs
    };
    GameManager* manager = MakeManagers();
    BindTracingServices();
    for (const Case& c : {Case{"start running", false}, Case{"restart running", true}}) {
        SCOPED_TRACE(c.name);
        trace.clear();
        log.Clear();
        // Holding the patch step keeps the first run unfinished in both cases while the further
        // requests arrive.
        held = {"startPatch"};
        if (c.restartFirst)
            manager->RestartGame();
        else
            manager->StartGame();
        engine.Step(0.02);
        // Three requests during one run, two restarts and a start, each leave one warning: the
        // three counted below.
        manager->RestartGame();  // a double tap on a restart button
        manager->RestartGame(true);
        manager->StartGame();
        for (int frame = 0; frame < 4; ++frame) engine.Step(0.02);
        EXPECT_TRUE(manager->IsStarting());
        EXPECT_EQ(log.TextsOf(LogSeverity::Warning).size(), 3u);
        // The refusal has to come before the cache is cleared; otherwise the refused
        // RestartGame(true) would wipe content that the running start is using.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "clearCache"), 0) << "a refused restart clears nothing";

        held.clear();
        for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);
        // One patch step means that the refused requests were dropped, not queued to run later.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "startPatch"), 1);
        // Only a restart includes the cleanup, so its count tells which kind of run took place.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "luaCleanup"), c.restartFirst ? 1 : 0);
        EXPECT_EQ(manager->gameState, GAME_STATE::Game);
        EXPECT_FALSE(manager->IsStarting());

        manager->RestartGame();  // once it has ended, the next one runs
        for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);
        // `trace` wasn't cleared since the first run, so the second start makes two.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "startPatch"), 2);
        EXPECT_TRUE(log.Of(LogSeverity::Exception).empty());
    }
}

TEST_F(LifecycleTest, ScriptsThatFailToStartEndInANoticeWithRetryAndQuit) {
    GameManager* manager = MakeManagers();
    host::BootSteps& steps = BindTracingServices();
    host::BootSteps failing = steps;
    int failures = 1;
    // The first call sees 1 > 0, throws and leaves 0; later calls return a finished routine. The
    // throw comes from the callback itself, before there is a routine to wait for, so the manager
    // has to catch errors from the call as well.
    failing.luaPreload = [&failures]() -> engine::Routine {
        if (failures-- > 0) throw std::runtime_error("Main:3: attempt to call a nil value\nstack traceback:\n\tMain:3");
        return engine::Routine{};
    };
    manager->UseBootSteps(std::make_shared<host::BootSteps>(failing));
    manager->StartGame();
    for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);

    EXPECT_EQ(manager->gameState, GAME_STATE::Splash);
    EXPECT_TRUE(manager->StartFailed());
    EXPECT_EQ(NoticeText(), "Loading [Loading|Loading]");  // every key reads "Loading" here
    // The rollback was tried once, but `canRollBack` is false, so it reported nothing restored and
    // the start ended in the notice.
    EXPECT_EQ(rollBacks, 1) << "no earlier content to go back to";
    EXPECT_EQ(contentMarkedGood, 0);
    const auto errors = log.TextsOf(LogSeverity::Error);
    ASSERT_FALSE(errors.empty());
    // The script's message and its traceback have to stay together in the first error, line breaks
    // included.
    EXPECT_NE(errors[0].find("Main:3: attempt to call a nil value\nstack traceback:"), std::string::npos) << errors[0];
    EXPECT_TRUE(log.Of(LogSeverity::Exception).empty()) << "no native backtrace for a script error";
    // The script traceback is part of the message text, so the separate stack trace field stays
    // empty.
    for (const auto& m : log.Of(LogSeverity::Error)) EXPECT_TRUE(m.stackTrace.empty()) << m.text;

    // Retry: a restart over the half-started game, which now reaches the game state.
    SplashScreen::Instance()->generalPopupWindow->OnClick_RightBtn();
    // The button starts a restart, whose cleanup waits for fixed steps, so several frames pass
    // before the game state is reached.
    for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
    EXPECT_FALSE(manager->StartFailed());
    // Content counts as good only after a start that got through; the failed first attempt didn't
    // add to this.
    EXPECT_EQ(contentMarkedGood, 1);
    EXPECT_TRUE(NoticeText().empty());
}

TEST_F(LifecycleTest, NewContentWhoseScriptsFailIsRolledBackOnceAndTheStartGoesOn) {
    GameManager* manager = MakeManagers();
    host::BootSteps& steps = BindTracingServices();
    host::BootSteps failing = steps;
    int failures = 0;
    bool failAlways = false;
    failing.luaPreload = [&]() -> engine::Routine {
        // Without `failAlways` only the first call throws: `failures` is 0 then and 1 or more
        // afterwards. Setting `failAlways` short-circuits the test and makes each later call fail.
        if (failAlways || failures++ == 0) throw std::runtime_error("Main:1: boom");
        return engine::Routine{};
    };
    canRollBack = true;
    manager->UseBootSteps(std::make_shared<host::BootSteps>(failing));
    manager->StartGame();
    for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);
    // The rollback reported success, so the manager started again by itself and no notice was
    // shown.
    EXPECT_EQ(rollBacks, 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "luaCleanup"), 1) << "the failed start is cleaned first";
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
    EXPECT_TRUE(NoticeText().empty());
    EXPECT_EQ(contentMarkedGood, 1);

    // Content that fails after it was rolled back is not rolled back again: the notice comes.
    failAlways = true;
    // The restart loads the content that was rolled back to, and its scripts now fail too.
    // `rollBacks` stays at 1, which keeps the game from looping between failing starts and
    // rollbacks.
    manager->RestartGame();
    for (int frame = 0; frame < 6; ++frame) engine.Step(0.02);
    EXPECT_EQ(rollBacks, 1);
    EXPECT_EQ(manager->gameState, GAME_STATE::Splash);
    EXPECT_FALSE(NoticeText().empty());
    EXPECT_TRUE(manager->StartFailed());
}

// ---- boot from the first scene -------------------------------------------------------------------------

TEST_F(LifecycleTest, FirstSceneBootsOnceAndAReloadStartsNothing) {
    int windowsOpened = 0;
    // Only the window step is bound, so `windowsOpened` counts how many starts got to their end.
    auto steps = std::make_shared<host::BootSteps>();
    steps->openWindow = [&windowsOpened](std::string_view) {
        ++windowsOpened;
        return engine::Routine{};
    };
    host::RegisterFirstScene(engine.Scenes(), host::MakeManagerTemplate(), steps);
    engine.Scenes().LoadScene(host::kFirstScene);
    engine.Step(0.02);  // the load: the starter's creation step makes the manager object

    ASSERT_TRUE(GameManager::IsRegistered());
    // A reference to the first manager, kept to prove after the reload that the instance is still
    // the same object.
    ObjectRef<GameManager> manager(GameManager::Instance());
    // Living in the persistent scene is what lets the manager outlast the reload of the first
    // scene below.
    EXPECT_EQ(manager->Owner().GetScene(), &engine.Scenes().PersistentScene());
    EXPECT_FALSE(GameStarter::Initialized);  // set by the start step, not the creation step
    EXPECT_EQ(windowsOpened, 0);

    engine.Step(0.02);  // start step
    EXPECT_TRUE(GameStarter::Initialized);
    EXPECT_EQ(engine.TargetFrameRate(), 30);
    EXPECT_EQ(manager->gameState, GAME_STATE::Game);
    EXPECT_EQ(windowsOpened, 1);

    // The start step sets 30, so a value of 60 that survives the reload shows that this step
    // didn't run again.
    engine.SetTargetFrameRate(60);
    engine.Scenes().LoadScene(host::kFirstScene);
    for (int frame = 0; frame < 3; ++frame) engine.Step(0.02);
    EXPECT_TRUE(engine.Scenes().GetSceneByName(host::kFirstScene)->Roots().empty());  // the new starter is gone
    EXPECT_EQ(GameManager::Instance(), manager.Get());
    EXPECT_EQ(engine.TargetFrameRate(), 60);
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_TRUE(log.Of(LogSeverity::Warning).empty());  // no second manager object was made
    EXPECT_TRUE(log.Of(LogSeverity::Exception).empty());
}

// ---- relaunch ------------------------------------------------------------------------------------------

int64_t WallMillis() {
    using namespace std::chrono;
    // Milliseconds since the Unix epoch, on the same scale as the alarm time checked below.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(LifecycleTest, RelaunchSchedulesOurLaunchIntentAndKillsTheProcess) {
    GameManager* manager = MakeManagers();
    OsBridge& bridge = OsBridge::Instance();
    std::vector<int32_t> killed;
    // The replaced killer only records the process id; a real kill would end the test program.
    bridge.SetProcessKiller([&killed](int32_t pid) { killed.push_back(pid); });
    LogUtil::SetLevel(LogUtil::LogLevel::None);  // the alarm line bypasses the level filter

    const int64_t before = WallMillis();
    manager->RelaunchGame();
    const int64_t after = WallMillis();

    struct Expected {
        const char* target;
        const char* method;
    };
    // The order matters at the end: the alarm has to be set before the activity finishes and the
    // process is killed, since nothing in this process can run after that.
    const Expected order[] = {
        {"android.app.Activity", "getPackageManager"},
        {"android.app.Activity", "getPackageName"},
        {"android.content.pm.PackageManager", "getLaunchIntentForPackage"},
        {"android.content.Intent", "setFlags"},
        {"android.app.PendingIntent", "getActivity"},
        {"android.app.Activity", "getSystemService"},
        {"java.lang.System", "currentTimeMillis"},
        {"android.app.AlarmManager", "set"},
        {"android.app.Activity", "finish"},
        {"android.os.Process", "myPid"},
        {"android.os.Process", "killProcess"},
    };
    const auto& calls = bridge.Calls();
    // An exact count, so an additional platform call fails the test just as a missing one does.
    ASSERT_EQ(calls.size(), std::size(order));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].target, order[i].target) << i;
        EXPECT_EQ(calls[i].method, order[i].method) << i;
    }
    EXPECT_EQ(calls[2].args, std::vector<std::string>{OsBridge::kDefaultPackageName});
    // The bridge records arguments as text, so flags are compared as decimal strings.
    EXPECT_EQ(calls[3].args, std::vector<std::string>{std::to_string(0x20000000)});
    ASSERT_EQ(calls[4].args.size(), 4u);
    EXPECT_EQ(calls[4].args[0], "android.app.Activity");
    EXPECT_EQ(calls[4].args[1], "0");
    EXPECT_EQ(calls[4].args[3], std::to_string(0x08000000));
    EXPECT_EQ(calls[5].args, std::vector<std::string>{"alarm"});
    ASSERT_EQ(calls[7].args.size(), 3u);
    EXPECT_EQ(calls[7].args[0], "1");
    // The alarm time is the clock reading plus 1000 ms. The exact reading isn't known here, so it
    // is bounded by the clock before and after the call: with before = 5000 and after = 5003 the
    // trigger must lie between 6000 and 6003.
    const int64_t trigger = std::stoll(calls[7].args[1]);
    EXPECT_GE(trigger, before + 1000);
    EXPECT_LE(trigger, after + 1000);
    EXPECT_EQ(calls[10].args, std::vector<std::string>{std::to_string(getpid())});

    EXPECT_EQ(bridge.ScheduledRelaunchMillis(), trigger);  // the pending intent launches our own package
    EXPECT_TRUE(bridge.ActivityFinished());
    EXPECT_EQ(killed, std::vector<int32_t>{static_cast<int32_t>(getpid())});
    // This is the only error line, and it repeats the same trigger time that was passed to the
    // alarm.
    EXPECT_EQ(log.TextsOf(LogSeverity::Error),
              std::vector<std::string>{"alarm_manager set time " + std::to_string(trigger)});
}

TEST_F(LifecycleTest, RelaunchPassesPlatformErrorsToTheCaller) {
    GameManager* manager = MakeManagers();
    OsBridge& bridge = OsBridge::Instance();
    bool killed = false;
    bridge.SetProcessKiller([&killed](int32_t) { killed = true; });
    // "set" is the alarm call. When it fails, the error leaves RelaunchGame before the finish and
    // kill calls, so the game keeps running instead of closing with no relaunch scheduled.
    bridge.failingMethods = {"set"};
    EXPECT_THROW(manager->RelaunchGame(), engine::platform::BridgeError);
    EXPECT_FALSE(bridge.ActivityFinished());
    EXPECT_FALSE(killed);
}

// ---- store page, packages, e-mail ----------------------------------------------------------------------

std::vector<std::vector<std::string>> ArgsOf(std::string_view target, std::string_view method) {
    // Collects the arguments of the matching calls in call order; an empty result means that the
    // method wasn't called on that target.
    std::vector<std::vector<std::string>> out;
    for (const auto& call : OsBridge::Instance().Calls())
        if (call.target == target && call.method == method) out.push_back(call.args);
    return out;
}

TEST_F(LifecycleTest, OpenAppstoreFollowsTheOperatorAndTheInstalledStore) {
    GameManager* manager = MakeManagers();
    auto apk = std::make_shared<APKSetting>();
    const std::string kWebPage = "https://store.invalid/details?id=com.example.own";
    const std::string kIosPage = "https://apps.invalid/app/id1";
    using Urls = std::vector<std::string>;

    // For the Android operator `urls` holds the store's package name and then the web page; for
    // iOS it holds only the page. With the store app installed the page opens through an intent
    // and `opened` stays empty. With the app missing or its name empty, the web page is opened
    // instead.
    struct Case {
        const char* name;
        bool configLoaded;
        OPID opid;
        std::optional<Urls> urls;  // none: the operator has no store entry
        Urls installed;
        Urls opened;
        bool storeApp;
    };
    // clang-format off
    const Case cases[] = {
        {"no build configuration", false, OPID::Android_Global, Urls{"com.android.vending", kWebPage}, {}, {}, false},
        {"no store entry",         true,  OPID::Android_Global, std::nullopt, {"com.android.vending"}, {}, false},
        {"store app installed",    true,  OPID::Android_Global, Urls{"com.android.vending", kWebPage},
                                   {"com.android.vending"}, {}, true},
        {"store app missing",      true,  OPID::Android_Global, Urls{"com.android.vending", kWebPage}, {}, {kWebPage},
                                   false},
        {"no store app named",     true,  OPID::Android_Global, Urls{"", kWebPage}, {}, {kWebPage}, false},
        {"iOS",                    true,  OPID::IOS_Global, Urls{kIosPage}, {"com.android.vending"}, {kIosPage}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsBridge& bridge = OsBridge::Instance();
        // Reset comes first because the package name and the installed list are set anew right
        // after it, and the recorded calls of the previous case must not be counted.
        bridge.Reset();
        bridge.packageName = "com.example.own";
        bridge.installedPackages = c.installed;
        UrlOpener::Reset();
        Settings::AppStoreUrls.clear();
        // Without `urls` the operator gets no entry at all, which differs from an entry whose
        // store name is empty.
        if (c.urls) Settings::AppStoreUrls[c.opid] = *c.urls;
        // A null setting stands for a build configuration that wasn't loaded; OpenAppstore then
        // has to do nothing.
        host::BuildConfiguration::Instance().apkSetting = c.configLoaded ? apk : nullptr;
        apk->opid = c.opid;

        manager->OpenAppstore();

        EXPECT_EQ(UrlOpener::Opened(), c.opened);
        const auto started = ArgsOf("android.app.Activity", "startActivity");
        if (!c.storeApp) {
            // Not starting an activity is right for five of the six cases, whether or not a web
            // page was opened.
            EXPECT_TRUE(started.empty());
            continue;
        }
        EXPECT_EQ(started.size(), 1u);
        EXPECT_EQ(ArgsOf("android.content.Intent", "setAction"),
                  std::vector<std::vector<std::string>>{{"android.intent.action.VIEW"}});
        // The market address carries the game's own package name, while the store's package is set
        // on the intent, so the store app itself handles it.
        EXPECT_EQ(ArgsOf("android.net.Uri", "parse"),
                  std::vector<std::vector<std::string>>{{"market://details?id=com.example.own"}});
        EXPECT_EQ(ArgsOf("android.content.Intent", "setPackage"),
                  std::vector<std::vector<std::string>>{{"com.android.vending"}});
    }
}

TEST_F(LifecycleTest, PackagePresenceIsAnExactCaseSensitiveMatch) {
    GameManager* manager = MakeManagers();
    // The game's own package isn't listed here, yet the last case expects it to be present.
    OsBridge::Instance().installedPackages = {"com.Other.App"};
    const struct {
        const char* package;
        bool present;
    } cases[] = {
        {"com.Other.App", true},
        {"com.other.app", false},
        {"com.Other", false},
        {"com.Other.App2", false},
        {"", false},
        {OsBridge::kDefaultPackageName, true},
    };
    // A prefix such as "com.Other", a longer name and the empty name are all absent, so no partial
    // match is accepted.
    for (const auto& c : cases) EXPECT_EQ(manager->CheckPackageAppIsPresent(c.package), c.present) << c.package;
}

TEST_F(LifecycleTest, OpenPackageStartsOnlyAnAppWithALaunchIntent) {
    GameManager* manager = MakeManagers();
    OsBridge::Instance().installedPackages = {"com.other.app"};
    // No launch intent exists for a missing package, so nothing is started and nothing is thrown.
    manager->OpenPackage("com.missing.app");
    EXPECT_TRUE(ArgsOf("android.app.Activity", "startActivity").empty());
    manager->OpenPackage("com.other.app");
    // The count covers both calls, so the single start belongs to the installed app.
    EXPECT_EQ(ArgsOf("android.app.Activity", "startActivity").size(), 1u);
}

// Letters, digits and "-_.~" pass unchanged; other bytes become "%" and two upper-case hex digits.
// Escaping goes byte by byte, so the two UTF-8 bytes of one accented letter give "%C3%A9", and a
// literal "+" becomes "%2B", distinct from a space.
TEST(GameManagerText, EscapeUrlWritesSpacesAsPercentTwenty) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b+c", "a%20b%2Bc"}, {"", ""},         {"-_.~AZaz09", "-_.~AZaz09"}, {"x&y=z?", "x%26y%3Dz%3F"},
        {"\xC3\xA9", "%C3%A9"}, {"  ", "%20%20"},
    };
    for (const auto& c : cases) EXPECT_EQ(GameManager::MyEscapeURL(c.in), c.out) << c.in;
}

TEST_F(LifecycleTest, SendEmailOpensAPreparedMailtoAddress) {
    GameManager* manager = MakeManagers();
    // Only the subject and the body are escaped. The "+" in the address stays, while the one in
    // the body becomes "%2B" and its "&" becomes "%26", which keeps it from starting a new mailto
    // field.
    manager->SendEmail("help+game@example.com", "Hi there", "a+b & c");
    EXPECT_EQ(UrlOpener::Opened(),
              std::vector<std::string>{"mailto:help+game@example.com?subject=Hi%20there&body=a%2Bb%20%26%20c"});
}

}  // namespace
