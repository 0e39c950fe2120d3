#include "host/audio/audio_services.h"

#include "engine/audio/audio_source.h"
#include "host/audio/double_audio_source.h"
#include "host/audio/sound_manager.h"
#include "host/audio/sound_player.h"

namespace host {

void RegisterAudioClasses() {
    engine::ClassOf<engine::audio::AudioClip>();
    engine::ClassOf<engine::audio::AudioSource>();
    engine::ClassOf<engine::audio::AudioListener>();
    engine::ClassOf<Audio::SoundPlayer>();
    engine::ClassOf<Audio::DoubleAudioSource>();
    engine::ClassOf<Audio::SoundManager>();
}

AudioSteps AudioBootSteps() {
    return {[] { return Audio::SoundManager::Instance()->Preload(); },
            [] {
                // Null only while the application quits, when there is nothing left to give back.
                if (Audio::SoundManager* sound = Audio::SoundManager::Instance()) sound->Cleanup();
            }};
}

}  // namespace host
