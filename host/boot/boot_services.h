#pragma once
// The services the start and cleanup routines call, each bound by the subsystem that provides it when that
// subsystem is linked into the build. A step whose service is not bound ends at once and says so at debug
// level, so the start sequence reaches the game state in every build.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/platform/device.h"

class APKSetting;

struct BootServices {
    using Call = std::function<void()>;
    using Wait = std::function<engine::Routine()>;

    // Localization and splash screen.
    Call splashScreenPreload;                                   // LocalizationManager.SplashScreenPreload
    std::function<std::string(std::string_view)> localizedText;  // LocalizationManager.GetLocalizedText
    Call randomTip;                                              // SplashScreen.RandomTip
    std::function<void(std::string_view, float)> setProgress;   // SplashScreen.SetProgress
    // LanguageSetting.GetCodeByLanguage of the given setting asset (the splash screen's)
    std::function<std::string(const engine::Asset*, engine::platform::SystemLanguage)> languageCode;

    // Start table, in order.
    Wait startPatch;            // PatchManager.StartPatch
    Call adsInit;               // AdsManager.Init
    Call luaInit;               // LuaManager.Init
    Wait resourcePreload;       // ResourceManager.Preload
    Wait poolPreload;           // PoolManager.Preload
    Wait soundPreload;          // SoundManager.Preload
    Wait localizationPreload;   // LocalizationManager.Preload
    Wait luaPreload;            // LuaManager.Preload
    Call iapPreload;            // IAPManager.Preload
    Call inputInit;             // InputManager.Init
    Call appsFlyerInit;         // AppsFlyerManager.Init
    Call firebaseInit;          // FirebaseManager.Init
    std::function<engine::Routine(std::string_view)> openWindow;  // LuaHelper.OpenWindow

    // Cleanup, in order.
    std::function<void(engine::SceneObject& canvas)> removeInterfaceListeners;  // buttons, then toggles
    Call killTweens;            // kill, clear (pooled too), clear cached
    Call scriptCollect;         // release unreferenced host objects, collect, twice
    Call downloadableCleanup, inputCleanup, resourceCleanup, poolCleanup, soundCleanup, localizationCleanup,
        loginCleanup, iapCleanup, appsFlyerCleanup;
    Wait luaCleanup;            // LuaManager.Cleanup

    Call clearCache;            // the content catalogue's cache of downloaded bundles

    // The build configuration as the version gate loaded it (PatchManager.ApkSetting); null before.
    std::function<APKSetting*()> apkSetting;

    static BootServices& Instance();
};
