/*
 * Drives the game from the splash screen to the running scripts and back again. StartGame and
 * RestartGame wrap their routine in OneAtATime, whose flag makes Refused turn away a second call
 * while one runs. InternalStartGame runs the provided steps through RunStartSteps and, when one
 * throws, goes back to earlier content and tries again or shows a notice with quit and retry; a
 * restart runs InternalCleanupGame first. Steps without a provider are logged and passed over, so
 * the order is the same in every build. The remaining methods pass small requests from the scripts
 * to the operating system.
 */
#include "host/boot/game_manager.h"

#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/net/form.h"
#include "engine/platform/os_bridge.h"
#include "engine/platform/system_services.h"
#include "host/boot/apk_setting.h"
#include "host/boot/build_configuration.h"
#include "host/boot/settings.h"
#include "host/boot/splash_screen.h"

namespace Managers {

using engine::Routine;
using host::BootSteps;

namespace {

void Skipped(std::string_view service) {
    // Leaves before the message is built, so a skipped step costs next to nothing when debug
    // logging is off.
    if (!LogUtil::IsEnabled(LogUtil::LogLevel::Debug)) return;
    LogUtil::Debug(std::string(service) + " is not part of this build; step ended at once");
}

void Call(const BootSteps::Call& call) {
    if (call) call();
    else Skipped(call.Name());
}

// The coroutine keeps only a reference to the step, so the BootSteps it belongs to must outlive
// the wait; the routines below ensure that with their held pointer.
Routine Wait(const BootSteps::Wait& wait) {
    if (!wait) {
        Skipped(wait.Name());
        co_return;
    }
    co_await wait();
}

std::string LocalizedText(const BootSteps& steps, std::string_view key) {
    // Without texts the lookup goes to the shared NoTexts() source, so callers need no null check.
    return (steps.texts ? *steps.texts : host::NoTexts()).GetLocalizedText(key);
}

void SetProgress(const BootSteps& steps, std::string_view text, float fill) {
    if (steps.setProgress) steps.setProgress(text, fill);
    else if (LogUtil::IsEnabled(LogUtil::LogLevel::Debug))
        LogUtil::Debug("SplashScreen.SetProgress is not part of this build; progress " + std::to_string(fill));
}

std::string Joined(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::string_view name : names) {
        // The separator goes in before every name but the first: two names give "A, B", and an
        // empty list gives an empty string.
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace

void GameManager::Describe(engine::ClassBuilder<GameManager>& c) {
    // These names are what scripts and templates use, so renaming one here breaks them without a
    // compile error. Defaults(false) lets a script call RestartGame without an argument and keep
    // the cache.
    c.Name("GameManager").Namespace("Managers").Base<engine::Component>()
        .StaticProperty("Instance", [] { return GameManager::Instance(); })
        .Field("gameState", &GameManager::gameState)
        .Field("lastRecordedTime", &GameManager::lastRecordedTime)
        .Method("StartGame", &GameManager::StartGame)
        .Method("RestartGame", &GameManager::RestartGame, engine::Defaults(false))
        .Method("RelaunchGame", &GameManager::RelaunchGame)
        .Method("QuitGame", &GameManager::QuitGame)
        .Method("RecordTimeDuration", &GameManager::RecordTimeDuration)
        .Method("ClearCache", &GameManager::ClearCache)
        .Method("OpenURL", &GameManager::OpenURL)
        .Method("OpenPatchURL", &GameManager::OpenPatchURL)
        .Method("OpenGameStoreReview", &GameManager::OpenGameStoreReview)
        .Method("OpenAppstore", &GameManager::OpenAppstore)
        .Method("OpenPackage", &GameManager::OpenPackage)
        .Method("CheckPackageAppIsPresent", &GameManager::CheckPackageAppIsPresent)
        .Method("CopyToClipBoard", &GameManager::CopyToClipBoard)
        .Method("GetClipBoardText", &GameManager::GetClipBoardText)
        .Method("SendEmail", &GameManager::SendEmail)
        .StaticMethod("MyEscapeURL", &GameManager::MyEscapeURL)
        .Method("VibratePop", &GameManager::VibratePop)
        .StaticMethod("IsAndroid", &GameManager::IsAndroid)
        .StaticMethod("IsIOS", &GameManager::IsIOS)
        .StaticMethod("IsEditor", &GameManager::IsEditor)
        .Enum<GAME_STATE>("GAME_STATE", {{"Splash", GAME_STATE::Splash}, {"Game", GAME_STATE::Game}});
}

void GameManager::OnCreate() {
    ComponentSingletonBase<GameManager>::OnCreate();
    // The simulated vibration service is ready from the start; a device back end initialises here.
}

void GameManager::UseBootSteps(std::shared_ptr<const BootSteps> steps) {
    // Replaces the steps for later routines only; a start or cleanup already running goes on with
    // the set it holds. Null is accepted and brings back the empty steps.
    _steps = std::move(steps);
    if (!_steps) return;
    if (const auto missing = _steps->Unprovided(); !missing.empty())
        LogUtil::Info("This build does not provide these boot steps; they end at once: " + Joined(missing));
    // Only a splash screen that is registered by now gets the texts here.
    if (_steps->texts && SplashScreen::IsRegistered()) SplashScreen::Instance()->UseTexts(_steps->texts);
}

const BootSteps& GameManager::Steps() const {
    // Static, so the reference returned when no steps are set stays valid for routines that keep
    // it across a wait.
    static const BootSteps none;
    return _steps ? *_steps : none;
}

bool GameManager::Refused(std::string_view what) const {
    if (!_starting) return false;
    LogUtil::Warning(std::string(what) + " refused: a start or restart is still running");
    return true;
}

void GameManager::StartGame() {
    if (Refused("StartGame")) return;
    StartRoutine(OneAtATime(InternalStartGame()));
}

void GameManager::RestartGame(bool clearCache) {
    if (Refused("RestartGame")) return;
    // Comes after the refusal check, so a refused restart does not empty the cache under the start
    // that is still running.
    if (clearCache) ClearCache();
    StartRoutine(OneAtATime(InternalRestartGame()));
}

// Takes the work by value, so the inner routine lives in this coroutine's frame together with the
// guard. Destroying the frame, at the end or halfway, runs the guard's destructor and lets the
// next start through.
Routine GameManager::OneAtATime(Routine work) {
    // Cleared however the work ends: done, failed, or stopped with this component.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(_starting);
    co_await std::move(work);
}

void GameManager::NoteStartFailure(std::string_view reason) {
    // Stays set through a later retry until RunStartSteps reaches the game state.
    _startFailed = true;
    LogUtil::Error("The start did not reach the game: " + std::string(reason));
}

void GameManager::QuitGame() {
    // Does nothing when no engine is running.
    if (auto* e = engine::Engine::Current()) e->Quit();
}

void GameManager::RecordTimeDuration(std::string_view content) {
    // Measures from the previous mark, whichever routine made it. With lastRecordedTime at 0 the
    // first mark shows the time since program start; marks at 2.5 and then 4.0 seconds make the
    // second one report 1.5.
    const float now = static_cast<float>(engine::Time::RealtimeSinceStartup());
    LogUtil::DebugFormat("[RecordTimeDuration] {0} Took {1} Seconds", std::string(content), now - lastRecordedTime);
    lastRecordedTime = now;
}

void GameManager::ClearCache() { Call(Steps().clearCache); }

Routine GameManager::InternalStartGame() {
    // Held for the whole routine: the steps stay valid even if new ones are handed over meanwhile.
    const std::shared_ptr<const BootSteps> held = _steps;
    const BootSteps& s = held ? *held : Steps();
    // Runs a second time only after a rollback that restored other content; every other path
    // leaves through a co_return.
    for (;;) {
        // The handler only copies the reason, because C++ does not allow co_await inside a catch
        // block and the recovery below has to wait for the cleanup and the rollback.
        std::string failure;
        try {
            co_await RunStartSteps(s);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure.empty()) co_return;
        // The scripts (or a service) failed to start. The reason, with the script traceback, goes to the log;
        // the player gets a notice with a way on. Content that never reached the game is rolled back first.
        LogUtil::Error("The scripts failed to start: " + failure);
        // RunStartSteps sets the game state before it opens the first window, so a failure in that
        // window arrives here with the state already at Game.
        gameState = GAME_STATE::Splash;
        // Read now: the cleanup below also unloads the start-up texts.
        const std::string message = LocalizedText(s, "script_start_failed");
        const std::string quit = LocalizedText(s, "quit");
        const std::string retry = LocalizedText(s, "retry");
        // Shared with the rollback routine, which reports through it. It starts as false, so a
        // build without that step, or a rollback with nothing to return to, falls through to the
        // notice.
        auto restored = std::make_shared<bool>(false);
        if (!_rolledBack && s.rollBackContent) {
            // What the failed start had set up is released before the content beneath it is
            // exchanged.
            co_await InternalCleanupGame();
            co_await s.rollBackContent(restored);
        }
        if (*restored) {
            // Set only when content was really restored. If that content fails too, the next pass
            // skips the rollback and ends in the notice, so the loop cannot go on for ever.
            _rolledBack = true;
            LogUtil::Warning("Starting again with the last content that reached the game");
            continue;
        }
        NoteStartFailure("the scripts failed to start");
        // Both actions look the manager up when the player chooses, long after this routine's
        // frame is gone. By then the start flag is cleared as well, so the retry is not refused.
        auto onQuit = [] { GameManager::Instance()->QuitGame(); };
        auto onRetry = [] { GameManager::Instance()->RestartGame(); };
        if (SplashScreen::IsRegistered())
            if (SplashScreen* splash = SplashScreen::Instance())
                splash->Notify(message, true, quit, retry, onQuit, onRetry);
        co_return;
    }
}

// Runs the start table strictly one step after another. An exception from any step skips all later
// ones and goes to InternalStartGame, so the order also decides what has been set up when a start
// fails. The fill values are fixed marks, not measurements: the bar goes from 0.4 to 0.6 once both
// sound and localization are loaded.
Routine GameManager::RunStartSteps(const BootSteps& s) {
    gameState = GAME_STATE::Splash;                                              // 1
    Call(s.splashScreenPreload);                                                 // 2
    Call(s.randomTip);                                                           // 3
    // Looked up once, after the splash screen preload, and kept as a string of its own, since it
    // is used again after many waits.
    const std::string loading = LocalizedText(s, "loading_resource");            // 4
    RecordTimeDuration("Game Started Up");
    // The content update goes before the services below, so they start on the content it settled
    // on.
    co_await Wait(s.startPatch);                                                 // 5
    RecordTimeDuration("Patch Completed");
    SetProgress(s, loading, 0.1f);
    Call(s.adsInit);                                                             // 6
    RecordTimeDuration("AdsManager Init Completed");
    Call(s.luaInit);                                                             // 7
    RecordTimeDuration("LuaManager Init Completed");
    SetProgress(s, loading, 0.2f);
    co_await Wait(s.resourcePreload);                                            // 8
    RecordTimeDuration("ResourceManager Preload Completed");
    SetProgress(s, loading, 0.3f);
    co_await Wait(s.poolPreload);                                                // 9
    RecordTimeDuration("PoolManager Preload Completed");
    SetProgress(s, loading, 0.4f);
    co_await Wait(s.soundPreload);                                               // 10
    RecordTimeDuration("SoundManager Preload Completed");
    co_await Wait(s.localizationPreload);                                        // 11
    RecordTimeDuration("LocalizationManager Preload Completed");
    SetProgress(s, loading, 0.6f);
    co_await Wait(s.luaPreload);                                                 // 12
    RecordTimeDuration("LuaManager Preload Completed");
    SetProgress(s, loading, 0.9f);
    Call(s.iapPreload);                                                          // 13
    RecordTimeDuration("IAPManager Preload Completed");
    Call(s.inputInit);                                                           // 14
    RecordTimeDuration("InputManager Init Completed");
    Call(s.appsFlyerInit);                                                       // 15
    RecordTimeDuration("AppsFlyerManager Init Completed");
    Call(s.firebaseInit);                                                        // 16
    RecordTimeDuration("FirebaseManager Init Completed");
    SetProgress(s, loading, 1.0f);
    // Set before the window opens, so scripts run by that window already see the game state.
    gameState = GAME_STATE::Game;                                                // 17
    _startFailed = false;
    // Reached only when every step above returned without throwing; a failed start therefore never
    // marks its content as good at this point. Opening the window is not part of that test.
    Call(s.markContentGood);
    if (s.openWindow) {                                                          // 18
        // The view points at a string literal, which stays valid while the window routine is
        // suspended.
        const std::string_view window = "LoginMainWindow";
        co_await s.openWindow(window);
    } else {
        Skipped(s.openWindow.Name());
    }
}

Routine GameManager::InternalRestartGame() {
    // The start waits for the whole cleanup; if the cleanup throws, the start does not run.
    co_await InternalCleanupGame();
    co_await InternalStartGame();
}

Routine GameManager::InternalCleanupGame() {
    // Keeps the steps alive across the waits below, even if UseBootSteps replaces them meanwhile.
    const std::shared_ptr<const BootSteps> held = _steps;
    const BootSteps& s = held ? *held : Steps();
    engine::SceneObject* canvas = engine::SceneObject::FindWithTag("Canvas");  // 1
    // Checked before anything is released, so a missing canvas leaves every service as it was.
    if (!canvas) throw InvalidOperationError("The cleanup needs the scene object tagged \"Canvas\"; none exists");
    if (s.removeInterfaceListeners) s.removeInterfaceListeners(*canvas);
    else Skipped(s.removeInterfaceListeners.Name());
    // Tweens are ended before the script collection, so that objects only they held on to can be
    // collected there.
    Call(s.killTweens);                                                          // 2
    // The canvas pointer is not used after this wait; the scene may change while the routine is
    // suspended, so later steps must look it up again.
    co_await engine::NextFixedStep{};                                            // 3
    // 4: host memory is not garbage-collected here; the script runtime's collection is.
    Call(s.scriptCollect);
    co_await engine::NextFixedStep{};                                            // 5
    Call(s.downloadableCleanup);                                                 // 6
    Call(s.inputCleanup);
    Call(s.resourceCleanup);
    Call(s.poolCleanup);
    Call(s.soundCleanup);
    Call(s.localizationCleanup);
    Call(s.loginCleanup);
    Call(s.iapCleanup);
    Call(s.appsFlyerCleanup);
    // The script runtime goes last, after the services above have run their own cleanup, and it is
    // the one cleanup step that may take several frames.
    co_await Wait(s.luaCleanup);                                                 // 7
    // 8: nothing to collect on the host side.
}

// ---- relaunch, store page, packages ---------------------------------------------------------------------

void GameManager::RelaunchGame() {
    using namespace engine::platform;
    // Asks Android to open the app again shortly after this process has ended. The alarm belongs
    // to the system and survives the process, so it must be set before the kill at the end. Each
    // std::get expects one exact result type and throws std::bad_variant_access on another.
    OsBridge& bridge = OsBridge::Instance();
    auto activity = bridge.CurrentActivity();                                                       // 1
    auto packageManager = std::get<BridgeObjectPtr>(activity->Call("getPackageManager"));          // 2
    auto packageName = std::get<std::string>(activity->Call("getPackageName"));
    auto intent = std::get<BridgeObjectPtr>(packageManager->Call("getLaunchIntentForPackage", {packageName}));
    intent->Call("setFlags", {int32_t{0x20000000}});                                                // 3
    auto pending = std::get<BridgeObjectPtr>(bridge.CallStatic(                                     // 4
        "android.app.PendingIntent", "getActivity", {activity, int32_t{0}, intent, int32_t{0x08000000}}));
    auto alarm = std::get<BridgeObjectPtr>(activity->Call("getSystemService", {std::string("alarm")}));  // 5
    auto now = std::get<int64_t>(bridge.CallStatic("java.lang.System", "currentTimeMillis"));       // 6
    // Both values are in milliseconds, so the alarm is due one second from now: 5000 becomes 6000.
    // The delay leaves time for the process to end first.
    const int64_t trigger = now + 1000;
    alarm->Call("set", {int32_t{1}, trigger, pending});                                             // 7
    engine::Log::Error("alarm_manager set time " + std::to_string(trigger));                        // 8
    activity->Call("finish");                                                                       // 9
    auto pid = std::get<int32_t>(bridge.CallStatic("android.os.Process", "myPid"));                 // 10
    // Nothing placed after this call can be relied on to run.
    bridge.CallStatic("android.os.Process", "killProcess", {pid});
}

void GameManager::OpenAppstore() {
    // The copied pointer keeps the configuration alive for this call, even if the shared holder is
    // given another one.
    const std::shared_ptr<APKSetting> apk = host::BuildConfiguration::Instance().apkSetting;
    if (!apk) {
        LogUtil::Warning("OpenAppstore: the build configuration is not loaded yet");
        return;
    }
    // What the entries mean depends on the operator: for IOS_Global the first is an address to
    // open, otherwise the first is the package name of a store app and the second, if there is
    // one, the address to open instead.
    const std::vector<std::string> urls = Settings::GetAppStoreUrl(apk->opid);
    if (urls.empty()) return;
    if (apk->opid == OPID::IOS_Global) {
        OpenURL(urls[0]);
        return;
    }
    // The store app is used only if it is installed; an empty name skips the search through the
    // installed packages.
    if (!urls[0].empty() && CheckPackageAppIsPresent(urls[0])) {
        auto activity = engine::platform::OsBridge::Instance().CurrentActivity();
        // The first argument is this app's own package, the page to show; the second is the store
        // that shows it.
        Settings::OpenAppInAndroidStore(std::get<std::string>(activity->Call("getPackageName")), urls[0]);
    } else if (urls.size() > 1) {
        OpenURL(urls[1]);
    }
}

// Fetches the installed packages and compares names one at a time, each entry costing further
// calls across the bridge, so it is not meant for every frame. The match is exact and
// case-sensitive.
bool GameManager::CheckPackageAppIsPresent(std::string_view package) {
    using namespace engine::platform;
    auto activity = OsBridge::Instance().CurrentActivity();
    auto packageManager = std::get<BridgeObjectPtr>(activity->Call("getPackageManager"));
    auto list = std::get<BridgeObjectPtr>(packageManager->Call("getInstalledPackages", {int32_t{0}}));
    const int32_t size = std::get<int32_t>(list->Call("size"));
    for (int32_t i = 0; i < size; ++i) {
        auto info = std::get<BridgeObjectPtr>(list->Call("get", {i}));
        if (std::get<std::string>(info->Get("packageName")) == package) return true;
    }
    return false;
}

void GameManager::OpenPackage(std::string_view pkgName) {
    using namespace engine::platform;
    auto activity = OsBridge::Instance().CurrentActivity();
    auto packageManager = std::get<BridgeObjectPtr>(activity->Call("getPackageManager"));
    BridgeValue intent = packageManager->Call("getLaunchIntentForPackage", {std::string(pkgName)});
    // Android returns null for a package that is missing or has no launchable activity. The test
    // covers a result that holds no object as well as a null object, and the call then ends
    // quietly.
    if (auto* object = std::get_if<BridgeObjectPtr>(&intent); object && *object) {
        activity->Call("startActivity", {*object});
    }
}

// ---- small system operations ----------------------------------------------------------------------------

void GameManager::OpenURL(std::string_view url) { engine::platform::UrlOpener::Open(std::string(url)); }

void GameManager::CopyToClipBoard(std::string_view str) { engine::platform::Clipboard::SetText(std::string(str)); }

std::string GameManager::GetClipBoardText() { return engine::platform::Clipboard::GetText(); }

// Rewrites each '+' of the escaped text as "%20", because mail programs show a plus in a mailto
// link as it stands: "a+b" from EscapeUrl becomes "a%20b".
std::string GameManager::MyEscapeURL(std::string_view url) {
    std::string escaped = engine::net::EscapeUrl(url);
    std::string out;
    // Each replacement adds two characters, so the spare 8 cover four of them before the string
    // has to grow.
    out.reserve(escaped.size() + 8);
    for (char ch : escaped) {
        if (ch == '+') out += "%20";
        else out += ch;
    }
    return out;
}

void GameManager::SendEmail(std::string_view email, std::string_view subject, std::string_view body) {
    // Only the subject and the body are escaped; the address goes into the link as given, so the
    // caller passes it ready for use.
    OpenURL("mailto:" + std::string(email) + "?subject=" + MyEscapeURL(subject) + "&body=" + MyEscapeURL(body));
}

void GameManager::VibratePop(int64_t milliseconds) { engine::platform::Vibration::Vibrate(static_cast<int32_t>(milliseconds)); }

}  // namespace Managers
