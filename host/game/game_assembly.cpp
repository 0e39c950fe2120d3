#include "host/game/game_assembly.h"

#include "host/assets/assets_registration.h"
#include "host/boot/boot_registration.h"
#include "host/localization/localization_registration.h"
#include "host/login/login_registration.h"
#include "host/patch/patch_manager.h"
#include "host/patch/patch_registration.h"
#include "host/script/script_registration.h"
#include "host/services/services_registration.h"

namespace host {

const std::vector<std::string_view>& StepsNotYetProvided() {
    // The one list of steps no subsystem provides yet. When you bind one in AssembleBootSteps, remove its
    // line here; host_game_test fails until both agree.
    static const std::vector<std::string_view> steps = {
        "SoundManager.Preload",
        "InputManager.Init",
        "ButtonExtension.RemoveAllListener / ToggleExtension.RemoveAllListener",
        "Tweens.KillAll",
        "InputManager.Cleanup",
        "SoundManager.Cleanup",
    };
    return steps;
}

std::shared_ptr<BootSteps> AssembleBootSteps() {
    auto steps = std::make_shared<BootSteps>();
    steps->texts = MakeLocalizationTextSource();
    Managers::PatchManager::Instance().UseTexts(steps->texts);

    ProvideBootSteps(*steps);          // splash screen: tip, progress; the content cache
    ProvidePatchSteps(*steps);         // content update, downloadable content
    ProvideLocalizationSteps(*steps);  // start-up table, preload, cleanup
    ProvideAssetSteps(*steps);         // resources, pools
    ProvideScriptSteps(*steps);        // the script runtime, the login window
    ProvideLoginSteps(*steps);         // login cleanup
    ProvideServiceSteps(*steps);       // ads, purchases, attribution, analytics; their cleanups
    return steps;
}

}  // namespace host
