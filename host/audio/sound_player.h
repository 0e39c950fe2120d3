#pragma once
// One playback channel around one audio source: plays a clip in one of four modes, watches for the end of the
// playback, stops it at once or with a one-second fade, and reports the end of every playback exactly once
// through PlaybackComplete (the sound manager takes the player back into its pool on it). One-shots overlap
// on the source and are never reported. Its routines run on RoutineHost, apart from the source's object.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/core/transform.h"

namespace Audio {

enum class SoundType : int32_t { GENERIC = 0, MAIN_MUSIC = 1 };
enum class PlayMode : int32_t { Simple = 0, SimpleLooping = 1, Positioned = 2, Tracking = 3 };

class SoundPlayer : public engine::Object {
public:
    using Callback = std::function<void()>;
    using CompleteHandler = std::function<void(SoundPlayer*)>;

    static constexpr float RELEASE_MARGIN = 0.05f;
    static constexpr float VOLUME_FADE_TIME = 1.0f;

    static void Describe(engine::ClassBuilder<SoundPlayer>& c);
    const engine::ClassDescription& Class() const { return engine::ClassOf<SoundPlayer>(); }

    explicit SoundPlayer(engine::audio::AudioSource* audioSource);
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // The live level the playback's own multiplier is scaled by: the source's volume := multiplier × value.
    void Volume(float value);

    engine::audio::AudioSource* Play(std::shared_ptr<engine::audio::AudioClip> audioClip, float volumeMultiplier,
                                     float pitchMultiplier, PlayMode playMode, engine::Transform* targetObject,
                                     engine::Vector3 targetPosition, Callback callback = {},
                                     SoundType soundType = SoundType::GENERIC);
    engine::audio::AudioSource* PlaySimple(std::shared_ptr<engine::audio::AudioClip> audioClip, float volumeMultiplier,
                                           float pitchMultiplier, SoundType soundType = SoundType::GENERIC,
                                           Callback callback = {});
    engine::audio::AudioSource* PlayOneShot(std::shared_ptr<engine::audio::AudioClip> audioClip, float volumeMultiplier,
                                            float pitchMultiplier);
    // Both are no-ops without an active playback; a fading stop while a fade runs leaves that fade to end it.
    void StopImmediate(engine::Vector3 restorePosition = {});
    void StopFade(engine::Vector3 restorePosition = {});
    // Ends the one-shots playing on this player's source too (the sound manager's cleanup).
    void StopAll();
    void SetPersist(bool persist) { toPersist = persist; }

    bool IsActive() const { return _active; }
    bool IsFading() const { return _fading; }

    std::vector<CompleteHandler> PlaybackComplete;
    engine::ObjectRef<engine::audio::AudioSource> audioSource;
    bool toPersist = false;
    Callback currentCallback;
    engine::RoutineHandle currentRoutine;
    float originalVolumeMultiplier = 1;
    SoundType soundType = SoundType::GENERIC;

private:
    engine::Transform* Emitter() const;
    void Play_Internal(const std::shared_ptr<engine::audio::AudioClip>& clip, float volumeMultiplier,
                       float pitchMultiplier);
    engine::Routine PlaybackWaiter(double t, uint64_t playback);
    engine::Routine PlaybackWaiter_Positioned(double t, engine::Vector3 soundPosition, uint64_t playback);
    engine::Routine PlaybackWaiter_Tracking(double t, engine::ObjectRef<engine::Transform> target, uint64_t playback);
    engine::Routine FadeVolume(float targetVolume, engine::Vector3 restorePosition, bool stopAfterFading,
                               uint64_t playback);
    void DoStopped(uint64_t playback);
    void StopRoutines();
    void OnSceneChanged();
    static engine::RoutineHandle Run(engine::Routine routine);

    float _level = 1;
    uint64_t _playback = 0;  // which playback is current; a report names the one it ends
    bool _active = false, _fading = false;
    engine::RoutineHandle _fadeRoutine;
    size_t _sceneSubscription = 0;
};

}  // namespace Audio
