#include "host/boot/game_manager.h"

#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/net/form.h"
#include "engine/platform/os_bridge.h"
#include "engine/platform/system_services.h"
#include "host/boot/apk_setting.h"
#include "host/boot/boot_services.h"
#include "host/boot/settings.h"
#include "host/boot/splash_screen.h"

BootServices& BootServices::Instance() {
    static BootServices services;
    return services;
}

namespace Managers {

using engine::Routine;

namespace {

BootServices& Services() { return BootServices::Instance(); }

void Skipped(std::string_view service) {
    if (!LogUtil::IsEnabled(LogUtil::LogLevel::Debug)) return;
    LogUtil::Debug(std::string(service) + " is not part of this build; step ended at once");
}

void Call(const BootServices::Call& call, std::string_view service) {
    if (call) call();
    else Skipped(service);
}

Routine Wait(const BootServices::Wait& wait, std::string_view service) {
    if (!wait) {
        Skipped(service);
        co_return;
    }
    co_await wait();
}

std::string LocalizedText(std::string_view key) {
    if (Services().localizedText) return Services().localizedText(key);
    return "#" + std::string(key);  // what a lookup without any loaded table gives
}

void SetProgress(std::string_view text, float fill) {
    if (Services().setProgress) Services().setProgress(text, fill);
    else if (SplashScreen::IsRegistered()) SplashScreen::Instance()->SetProgress(text, fill);
    else if (LogUtil::IsEnabled(LogUtil::LogLevel::Debug))
        LogUtil::Debug("SplashScreen.SetProgress is not part of this build; progress " + std::to_string(fill));
}

}  // namespace

void GameManager::Describe(engine::ClassBuilder<GameManager>& c) {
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

void GameManager::StartGame() { StartRoutine(InternalStartGame()); }

void GameManager::RestartGame(bool clearCache) {
    if (clearCache) ClearCache();
    StartRoutine(InternalRestartGame());
}

void GameManager::QuitGame() {
    if (auto* e = engine::Engine::Current()) e->Quit();
}

void GameManager::RecordTimeDuration(std::string_view content) {
    const float now = static_cast<float>(engine::Time::RealtimeSinceStartup());
    LogUtil::DebugFormat("[RecordTimeDuration] {0} Took {1} Seconds", std::string(content), now - lastRecordedTime);
    lastRecordedTime = now;
}

void GameManager::ClearCache() { Call(Services().clearCache, "ContentCatalog.ClearCache"); }

Routine GameManager::InternalStartGame() {
    gameState = GAME_STATE::Splash;                                              // 1
    Call(Services().splashScreenPreload, "LocalizationManager.SplashScreenPreload");  // 2
    if (Services().randomTip) Services().randomTip();                            // 3
    else if (SplashScreen::IsRegistered()) SplashScreen::Instance()->RandomTip();
    else Skipped("SplashScreen.RandomTip");
    const std::string loading = LocalizedText("loading_resource");              // 4
    RecordTimeDuration("Game Started Up");
    co_await Wait(Services().startPatch, "PatchManager.StartPatch");             // 5
    RecordTimeDuration("Patch Completed");
    SetProgress(loading, 0.1f);
    Call(Services().adsInit, "AdsManager.Init");                                 // 6
    RecordTimeDuration("AdsManager Init Completed");
    Call(Services().luaInit, "LuaManager.Init");                                 // 7
    RecordTimeDuration("LuaManager Init Completed");
    SetProgress(loading, 0.2f);
    co_await Wait(Services().resourcePreload, "ResourceManager.Preload");        // 8
    RecordTimeDuration("ResourceManager Preload Completed");
    SetProgress(loading, 0.3f);
    co_await Wait(Services().poolPreload, "PoolManager.Preload");                // 9
    RecordTimeDuration("PoolManager Preload Completed");
    SetProgress(loading, 0.4f);
    co_await Wait(Services().soundPreload, "SoundManager.Preload");              // 10
    RecordTimeDuration("SoundManager Preload Completed");
    co_await Wait(Services().localizationPreload, "LocalizationManager.Preload");  // 11
    RecordTimeDuration("LocalizationManager Preload Completed");
    SetProgress(loading, 0.6f);
    co_await Wait(Services().luaPreload, "LuaManager.Preload");                  // 12
    RecordTimeDuration("LuaManager Preload Completed");
    SetProgress(loading, 0.9f);
    Call(Services().iapPreload, "IAPManager.Preload");                           // 13
    RecordTimeDuration("IAPManager Preload Completed");
    Call(Services().inputInit, "InputManager.Init");                             // 14
    RecordTimeDuration("InputManager Init Completed");
    Call(Services().appsFlyerInit, "AppsFlyerManager.Init");                     // 15
    RecordTimeDuration("AppsFlyerManager Init Completed");
    Call(Services().firebaseInit, "FirebaseManager.Init");                       // 16
    RecordTimeDuration("FirebaseManager Init Completed");
    SetProgress(loading, 1.0f);
    gameState = GAME_STATE::Game;                                                // 17
    if (Services().openWindow) {                                                 // 18
        co_await Services().openWindow("LoginMainWindow");
    } else {
        Skipped("LuaHelper.OpenWindow");
    }
}

Routine GameManager::InternalRestartGame() {
    co_await InternalCleanupGame();
    co_await InternalStartGame();
}

Routine GameManager::InternalCleanupGame() {
    engine::SceneObject* canvas = engine::SceneObject::FindWithTag("Canvas");  // 1
    if (!canvas) throw InvalidOperationError("The cleanup needs the scene object tagged \"Canvas\"; none exists");
    if (Services().removeInterfaceListeners) Services().removeInterfaceListeners(*canvas);
    else Skipped("ButtonExtension.RemoveAllListener / ToggleExtension.RemoveAllListener");
    Call(Services().killTweens, "Tweens.KillAll");                               // 2
    co_await engine::NextFixedStep{};                                            // 3
    // 4: host memory is not garbage-collected here; the script runtime's collection is.
    Call(Services().scriptCollect, "LuaManager.Collect");
    co_await engine::NextFixedStep{};                                            // 5
    Call(Services().downloadableCleanup, "DownloadableManager.Cleanup");          // 6
    Call(Services().inputCleanup, "InputManager.Cleanup");
    Call(Services().resourceCleanup, "ResourceManager.Cleanup");
    Call(Services().poolCleanup, "PoolManager.Cleanup");
    Call(Services().soundCleanup, "SoundManager.Cleanup");
    Call(Services().localizationCleanup, "LocalizationManager.Cleanup");
    Call(Services().loginCleanup, "LoginManager.Cleanup");
    Call(Services().iapCleanup, "IAPManager.Cleanup");
    Call(Services().appsFlyerCleanup, "AppsFlyerManager.Cleanup");
    co_await Wait(Services().luaCleanup, "LuaManager.Cleanup");                  // 7
    // 8: nothing to collect on the host side.
}

// ---- relaunch, store page, packages ---------------------------------------------------------------------

void GameManager::RelaunchGame() {
    using namespace engine::platform;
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
    const int64_t trigger = now + 1000;
    alarm->Call("set", {int32_t{1}, trigger, pending});                                             // 7
    engine::Log::Error("alarm_manager set time " + std::to_string(trigger));                        // 8
    activity->Call("finish");                                                                       // 9
    auto pid = std::get<int32_t>(bridge.CallStatic("android.os.Process", "myPid"));                 // 10
    bridge.CallStatic("android.os.Process", "killProcess", {pid});
}

void GameManager::OpenAppstore() {
    APKSetting* apk = Services().apkSetting ? Services().apkSetting() : nullptr;
    if (!apk) {
        LogUtil::Warning("OpenAppstore: the build configuration is not loaded yet");
        return;
    }
    const std::vector<std::string> urls = Settings::GetAppStoreUrl(apk->opid);
    if (urls.empty()) return;
    if (apk->opid == OPID::IOS_Global) {
        OpenURL(urls[0]);
        return;
    }
    if (!urls[0].empty() && CheckPackageAppIsPresent(urls[0])) {
        auto activity = engine::platform::OsBridge::Instance().CurrentActivity();
        Settings::OpenAppInAndroidStore(std::get<std::string>(activity->Call("getPackageName")), urls[0]);
    } else if (urls.size() > 1) {
        OpenURL(urls[1]);
    }
}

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
    if (auto* object = std::get_if<BridgeObjectPtr>(&intent); object && *object) {
        activity->Call("startActivity", {*object});
    }
}

// ---- small system operations ----------------------------------------------------------------------------

void GameManager::OpenURL(std::string_view url) { engine::platform::UrlOpener::Open(std::string(url)); }

void GameManager::CopyToClipBoard(std::string_view str) { engine::platform::Clipboard::SetText(std::string(str)); }

std::string GameManager::GetClipBoardText() { return engine::platform::Clipboard::GetText(); }

std::string GameManager::MyEscapeURL(std::string_view url) {
    std::string escaped = engine::net::EscapeUrl(url);
    std::string out;
    out.reserve(escaped.size() + 8);
    for (char ch : escaped) {
        if (ch == '+') out += "%20";
        else out += ch;
    }
    return out;
}

void GameManager::SendEmail(std::string_view email, std::string_view subject, std::string_view body) {
    OpenURL("mailto:" + std::string(email) + "?subject=" + MyEscapeURL(subject) + "&body=" + MyEscapeURL(body));
}

void GameManager::VibratePop(int64_t milliseconds) { engine::platform::Vibration::Vibrate(static_cast<int32_t>(milliseconds)); }

}  // namespace Managers
