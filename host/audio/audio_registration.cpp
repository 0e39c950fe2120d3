/*
 * Registers the audio classes with the engine's reflection and fills in the boot steps that start
 * and clean up the sound service.
 */
#include "host/audio/audio_registration.h"

#include "engine/audio/audio_source.h"
#include "host/audio/double_audio_source.h"
#include "host/audio/sound_manager.h"
#include "host/audio/sound_player.h"
#include "host/boot/boot_steps.h"

namespace host {

void RegisterAudioClasses() {
    engine::ClassOf<engine::audio::AudioClip>();
    engine::ClassOf<engine::audio::AudioSource>();
    engine::ClassOf<engine::audio::AudioListener>();
    engine::ClassOf<Audio::SoundPlayer>();
    engine::ClassOf<Audio::DoubleAudioSource>();
    engine::ClassOf<Audio::SoundManager>();
}

void ProvideAudioSteps(BootSteps& steps) {
    // The manager is looked up when the step runs, not here, so the steps can be provided before
    // it exists; it must exist once preload runs.
    steps.soundPreload = [] { return Audio::SoundManager::Instance()->Preload(); };
    steps.soundCleanup = [] {
        // Not registered only while the application quits, when there is nothing left to give back.
        if (Audio::SoundManager::IsRegistered()) {
            if (Audio::SoundManager* sound = Audio::SoundManager::Instance()) sound->Cleanup();
        }
    };
}

}  // namespace host
