#pragma once
// The game's sound service: one music channel that cross-fades, a pool of effect players that each play one
// effect and come back when it ends, one shared player for overlapping one-shots, and the player's music and
// effects volumes, kept in the preference store. Clips are loaded by name once, from "Music/<name>.ogg" or
// "Sfx/<name>.ogg", and kept until Cleanup. A component singleton on the persistent manager object.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/core/transform.h"
#include "host/audio/double_audio_source.h"
#include "host/audio/sound_player.h"
#include "host/boot/singleton.h"

namespace Audio {

class SoundManager : public ComponentSingletonBase<SoundManager> {
public:
    static void Describe(engine::ClassBuilder<SoundManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<SoundManager>(); }

    // Class-wide state: one copy per process.
    static inline bool initialized = false;
    static inline float masterVolume = 0;
    static inline float musicVolume = 0;
    static inline float effectsVolume = 0;
    static inline engine::ObjectRef<DoubleAudioSource> musicAudioSources;
    static inline std::vector<SoundPlayer*> SoundEffectPlayers;
    static inline std::vector<std::pair<SoundType, SoundPlayer*>> SoundPlayerTypesList;

    // Volumes are 0..1: values outside are clamped, and not a number is refused (std::invalid_argument). A
    // change of 0.01 or less is not taken.
    static float MusicVolume() { return musicVolume; }
    static void SetMusicVolume(float v);
    static float EffectsVolume() { return effectsVolume; }
    static void SetEffectsVolume(float v);

    engine::Routine Preload();
    // Stops everything it is about to release (effects of every category, music, one-shots), then releases
    // every cached clip. The players, the pool, the music channel and the volumes stay for the next start.
    void Cleanup();

    void PlaySoundMusic(std::string clipName, bool persist = false);
    void PlaySoundMusicClip(std::shared_ptr<engine::audio::AudioClip> audioClip, bool persist = false);
    void PlaySoundEffect(std::string clipName, float volumeMultiplier, float pitchMultiplier, bool persist = false,
                         SoundType soundType = SoundType::GENERIC);
    SoundPlayer* PlaySoundEffectClip(std::shared_ptr<engine::audio::AudioClip> audioClip, float volumeMultiplier,
                                     float pitchMultiplier, bool persist = false,
                                     SoundType soundType = SoundType::GENERIC);
    void PlaySoundOneShot(std::string clipName, float volumeMultiplier, float pitchMultiplier);
    void PlaySoundOneShotClip(std::shared_ptr<engine::audio::AudioClip> audioClip, float volumeMultiplier,
                              float pitchMultiplier);
    void StopSoundEffect(SoundType soundType, bool isFadeOut);
    void StopMusic();
    void PauseMusic();
    void UnPauseMusic();

    // How many effect players exist, idle or playing (diagnostics, tests).
    size_t PlayerCount() const { return _players.size(); }
    size_t IdleCount() const { return soundPlayerPool.size(); }
    const std::map<std::string, std::shared_ptr<engine::audio::AudioClip>, std::less<>>& LoadedClips() const {
        return loadedClips;
    }
    engine::Transform* SoundRoot() const { return soundRoot.Get(); }
    SoundPlayer* OneShotPlayer() const { return oneShotPlayer.get(); }

    // Tests run many "processes" in one: forgets the class-wide state.
    static void ResetForTests();

    int initialPoolSize = 20;
    std::string soundFormat = "ogg";

protected:
    void OnDestroy() override;

private:
    using ClipUse = std::function<void(const std::shared_ptr<engine::audio::AudioClip>&)>;
    void WithClip(std::string_view folder, std::string_view extension, const std::string& clipName, ClipUse use);
    bool Ready(std::string_view what, const std::string& name) const;
    void GrowPool(int num);
    SoundPlayer* CreateSoundPlayer(int soundPlayerNameIndex);
    std::unique_ptr<SoundPlayer> CreateOneShotPlayer();
    void OnPlaybackFinished(SoundPlayer* player);
    static void UpdateMusicVolume();
    static void UpdateEffects();

    std::map<std::string, std::shared_ptr<engine::audio::AudioClip>, std::less<>> loadedClips;
    std::vector<SoundPlayer*> soundPlayerPool;  // a stack: the back is the top
    std::vector<std::unique_ptr<SoundPlayer>> _players;
    std::unique_ptr<SoundPlayer> oneShotPlayer;
    bool initialised = false;
    engine::ObjectRef<engine::Transform> soundRoot;
};

}  // namespace Audio
