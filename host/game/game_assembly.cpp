#include "host/game/game_assembly.h"

#include "host/assets/assets_registration.h"
#include "host/audio/audio_registration.h"
#include "host/audio/sound_manager.h"
#include "host/boot/boot_registration.h"
#include "host/gameplay/gameplay_registration.h"
#include "host/localization/localization_registration.h"
#include "host/login/login_registration.h"
#include "host/patch/patch_manager.h"
#include "host/patch/patch_registration.h"
#include "host/script/script_registration.h"
#include "host/services/music_control.h"
#include "host/services/services_registration.h"
#include "host/ui/ui_registration.h"

namespace host {

const std::vector<std::string_view>& StepsNotYetProvided() {
    // The one list of steps no subsystem provides yet. When you bind one in AssembleBootSteps, remove its
    // line here; host_game_test fails until both agree.
    static const std::vector<std::string_view> steps = {
    };
    return steps;
}

namespace {

// The ads pause the music through the sound manager while a rewarded ad plays.
class SoundManagerMusic : public MusicControl {
public:
    void PauseMusic() override {
        if (Audio::SoundManager::IsRegistered()) Audio::SoundManager::Instance()->PauseMusic();
    }
    void ResumeMusic() override {
        if (Audio::SoundManager::IsRegistered()) Audio::SoundManager::Instance()->UnPauseMusic();
    }
};

}  // namespace

std::shared_ptr<BootSteps> AssembleBootSteps() {
    static SoundManagerMusic music;
    SetMusicControl(&music);
    auto steps = std::make_shared<BootSteps>();
    steps->texts = MakeLocalizationTextSource();
    Managers::PatchManager::Instance().UseTexts(steps->texts);

    ProvideBootSteps(*steps);          // splash screen: tip, progress; the content cache
    ProvidePatchSteps(*steps);         // content update, downloadable content
    ProvideLocalizationSteps(*steps);  // start-up table, preload, cleanup
    ProvideAssetSteps(*steps);         // resources, pools
    ProvideAudioSteps(*steps);         // sound preload, cleanup
    ProvideScriptSteps(*steps);        // the script runtime, the login window
    ProvideLoginSteps(*steps);         // login cleanup
    ProvideServiceSteps(*steps);       // ads, purchases, attribution, analytics; their cleanups
    ProvideUiSteps(*steps);            // input manager, interface listener release, tween kill
    ProvideGameplaySteps(*steps);      // extends the script runtime's making and cleanup
    return steps;
}

}  // namespace host
