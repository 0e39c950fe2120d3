#pragma once
// The steps of the start and cleanup routines that other subsystems provide. GameManager's routines fix
// their order; which subsystem provides which step is decided in one place, the composition root
// (host/game), which fills one BootSteps and hands it to the game manager. Each step carries the name of the
// operation it stands for; a step left empty ends at once, and Unprovided() names the empty ones.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "host/boot/text_source.h"

namespace host {

// One step: the operation's name and, once a subsystem provides it, the call.
template <typename Signature>
class BootStep {
public:
    explicit constexpr BootStep(std::string_view name) : _name(name) {}
    BootStep& operator=(std::function<Signature> run) {
        _run = std::move(run);
        return *this;
    }

    std::string_view Name() const { return _name; }
    explicit operator bool() const { return static_cast<bool>(_run); }
    template <typename... Args>
    decltype(auto) operator()(Args&&... args) const {
        return _run(std::forward<Args>(args)...);
    }

private:
    std::string_view _name;
    std::function<Signature> _run;
};

struct BootSteps {
    using Call = BootStep<void()>;
    using Wait = BootStep<engine::Routine()>;

    // Localized texts for the splash screen, the start routine's loading text and the content update.
    std::shared_ptr<const TextSource> texts;

    // Splash screen and localization's start-up table.
    Call splashScreenPreload{"LocalizationManager.SplashScreenPreload"};
    Call randomTip{"SplashScreen.RandomTip"};
    BootStep<void(std::string_view text, float fill)> setProgress{"SplashScreen.SetProgress"};

    // The start table, in order.
    Wait startPatch{"PatchManager.StartPatch"};
    Call adsInit{"AdsManager.Init"};
    Call luaInit{"LuaManager.Init"};
    Wait resourcePreload{"ResourceManager.Preload"};
    Wait poolPreload{"PoolManager.Preload"};
    Wait soundPreload{"SoundManager.Preload"};
    Wait localizationPreload{"LocalizationManager.Preload"};
    Wait luaPreload{"LuaManager.Preload"};
    Call iapPreload{"IAPManager.Preload"};
    Call inputInit{"InputManager.Init"};
    Call appsFlyerInit{"AppsFlyerManager.Init"};
    Call firebaseInit{"FirebaseManager.Init"};
    BootStep<engine::Routine(std::string_view window)> openWindow{"LuaHelper.OpenWindow"};

    // The cleanup, in order.
    BootStep<void(engine::SceneObject& canvas)> removeInterfaceListeners{
        "ButtonExtension.RemoveAllListener / ToggleExtension.RemoveAllListener"};  // buttons, then toggles
    Call killTweens{"Tweens.KillAll"};         // kill, clear (pooled too), clear cached
    Call scriptCollect{"LuaManager.Collect"};  // release unreferenced host objects, collect, twice
    Call downloadableCleanup{"DownloadableManager.Cleanup"};
    Call inputCleanup{"InputManager.Cleanup"};
    Call resourceCleanup{"ResourceManager.Cleanup"};
    Call poolCleanup{"PoolManager.Cleanup"};
    Call soundCleanup{"SoundManager.Cleanup"};
    Call localizationCleanup{"LocalizationManager.Cleanup"};
    Call loginCleanup{"LoginManager.Cleanup"};
    Call iapCleanup{"IAPManager.Cleanup"};
    Call appsFlyerCleanup{"AppsFlyerManager.Cleanup"};
    Wait luaCleanup{"LuaManager.Cleanup"};

    // RestartGame(true) and ClearCache: the content catalogue's cache of downloaded bundles.
    Call clearCache{"ContentCatalog.ClearCache"};

    // The content in use reached the game state: it becomes the last good content, kept in the cache.
    Call markContentGood{"PatchManager.MarkContentGood"};
    // The scripts of the content in use failed to start: goes back to the last good content for the rest of
    // this run. Sets `*restored` when there was other content to go back to.
    BootStep<engine::Routine(std::shared_ptr<bool> restored)> rollBackContent{"PatchManager.RollBackContent"};

    // The names of every step nobody provided ("texts" counts as LocalizationManager.GetLocalizedText), in
    // the order above.
    std::vector<std::string_view> Unprovided() const;
};

}  // namespace host
