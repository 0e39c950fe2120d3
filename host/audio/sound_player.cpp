/*
 * Plays clips on one audio source and tells listeners when each playback ends. Play stops whatever
 * still runs, starts the clip and leaves the wait to a routine chosen by mode; the waiters,
 * StopImmediate and a finished fade all end in DoStopped, which clears the state and then calls
 * the listeners. They share _active, _fading and _playback, a counter that lets DoStopped drop a
 * report for an older playback. The source may vanish between frames, so the routines fetch it
 * again after a wait.
 */
#include "host/audio/sound_player.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "host/boot/singleton.h"

namespace Audio {

using engine::Routine;

namespace {
// Below this a pitch would stretch a playback past any wait; such a request plays nothing.
constexpr float kSmallestPitch = 0.01f;
}  // namespace

// Defaults fill the trailing parameters, so their order follows each signature: Play ends in
// callback then type, PlaySimple in type then callback.
void SoundPlayer::Describe(engine::ClassBuilder<SoundPlayer>& c) {
    c.Name("SoundPlayer")
        .Namespace("Audio")
        .Enum<PlayMode>("PlayMode", {{"Simple", PlayMode::Simple},
                                     {"SimpleLooping", PlayMode::SimpleLooping},
                                     {"Positioned", PlayMode::Positioned},
                                     {"Tracking", PlayMode::Tracking}})
        .Property("audioSource", [](const SoundPlayer& p) { return p.audioSource.Get(); })
        .Field("toPersist", &SoundPlayer::toPersist)
        .Field("soundType", &SoundPlayer::soundType)
        .Property("IsActive", &SoundPlayer::IsActive)
        .Method("Volume", &SoundPlayer::Volume)
        .Method("Play", &SoundPlayer::Play, engine::Defaults(Callback{}, SoundType::GENERIC))
        .Method("PlaySimple", &SoundPlayer::PlaySimple, engine::Defaults(SoundType::GENERIC, Callback{}))
        .Method("PlayOneShot", &SoundPlayer::PlayOneShot)
        .Method("StopImmediate", &SoundPlayer::StopImmediate, engine::Defaults(engine::Vector3{}))
        .Method("StopFade", &SoundPlayer::StopFade, engine::Defaults(engine::Vector3{}))
        .Method("SetPersist", &SoundPlayer::SetPersist);
}

SoundPlayer::SoundPlayer(engine::audio::AudioSource* source) : audioSource(source) {
    _sceneSubscription = engine::World::Instance().Scenes().SubscribeActiveSceneChanged(
        [this](const engine::SceneManager::SceneInfo&, const engine::SceneManager::SceneInfo&) { OnSceneChanged(); });
}

// The scene handler and the routines on RoutineHost both hold this, so both must be gone before
// the player is.
SoundPlayer::~SoundPlayer() {
    engine::World::Instance().Scenes().UnsubscribeActiveSceneChanged(_sceneSubscription);
    StopRoutines();
}

engine::RoutineHandle SoundPlayer::Run(Routine routine) {
    return RoutineHost::Instance()->StartRoutine(std::move(routine));
}

engine::Transform* SoundPlayer::Emitter() const {
    engine::audio::AudioSource* source = audioSource.Get();
    return source ? &source->GetTransform() : nullptr;
}

// The level is kept even without a source and scales later playbacks too: multiplier 0.5 at level
// 0.8 gives 0.4. While a fade runs, its next step overwrites the volume set here.
void SoundPlayer::Volume(float value) {
    if (std::isnan(value)) throw std::invalid_argument("SoundPlayer.Volume must be a number");
    _level = value;
    if (auto* source = audioSource.Get()) source->SetVolume(originalVolumeMultiplier * value);
}

void SoundPlayer::Play_Internal(const std::shared_ptr<engine::audio::AudioClip>& clip, float volumeMultiplier,
                                float pitchMultiplier) {
    engine::audio::AudioSource* source = audioSource.Get();
    // Play calls this before it sets _active, so the throw leaves the player idle.
    if (!source) throw std::logic_error("SoundPlayer: its audio source was destroyed");
    source->SetVolume(volumeMultiplier * _level);
    source->SetPitch(pitchMultiplier);
    source->SetClip(clip);
    source->Play();
}

engine::audio::AudioSource* SoundPlayer::Play(std::shared_ptr<engine::audio::AudioClip> audioClip,
                                              float volumeMultiplier, float pitchMultiplier, PlayMode playMode,
                                              engine::Transform* targetObject, engine::Vector3 targetPosition,
                                              Callback callback, SoundType type) {
    // A player taken again while its last playback still runs ends that one first (and reports it).
    if (_active) StopImmediate();
    // Set only after the stop above, whose report still needs the old callback.
    originalVolumeMultiplier = volumeMultiplier;
    currentCallback = std::move(callback);
    soundType = type;
    engine::audio::AudioSource* source = audioSource.Get();
    if (!audioClip || std::isnan(pitchMultiplier) || std::fabs(pitchMultiplier) < kSmallestPitch) {
        // Nothing can be heard, but the caller still hears the end, soon, exactly once.
        engine::Log::Warning(std::string("SoundPlayer: ") +
                             (audioClip ? "pitch " + std::to_string(pitchMultiplier) + " for '" + audioClip->Name() +
                                              "' would never end; not played"
                                        : std::string("no clip to play")));
        _active = true;
        const uint64_t playback = ++_playback;
        // A wait of 0 still takes the 0.05 second margin, so the callback comes after Play has
        // returned and not from inside it.
        currentRoutine = Run(PlaybackWaiter(0, playback));
        return source;
    }
    if (source) source->SetLoop(playMode == PlayMode::SimpleLooping);  // a reused player starts unlooped
    Play_Internal(audioClip, volumeMultiplier, pitchMultiplier);
    _active = true;
    const uint64_t playback = ++_playback;
    // A 3 second clip at pitch 1.5 lasts 2 seconds, and at pitch -0.5 it lasts 6.
    const double playingTime = std::fabs(audioClip->Length() / pitchMultiplier);
    switch (playMode) {
        case PlayMode::Simple:
            currentRoutine = Run(PlaybackWaiter(playingTime, playback));
            break;
        // A loop gets no waiter, so its end comes from a stop, a scene change or the next Play.
        case PlayMode::SimpleLooping:
            break;
        case PlayMode::Positioned:
            currentRoutine = Run(PlaybackWaiter_Positioned(playingTime, targetPosition, playback));
            break;
        case PlayMode::Tracking:
            currentRoutine = Run(PlaybackWaiter_Tracking(playingTime, targetObject, playback));
            break;
    }
    return source;
}

engine::audio::AudioSource* SoundPlayer::PlaySimple(std::shared_ptr<engine::audio::AudioClip> audioClip,
                                                    float volumeMultiplier, float pitchMultiplier, SoundType type,
                                                    Callback callback) {
    return Play(std::move(audioClip), volumeMultiplier, pitchMultiplier, PlayMode::Simple, nullptr, {},
                std::move(callback), type);
}

// Neither _active nor _playback changes here, so no waiter starts and no listener is called; a
// missing clip leaves the source untouched.
engine::audio::AudioSource* SoundPlayer::PlayOneShot(std::shared_ptr<engine::audio::AudioClip> audioClip,
                                                     float volumeMultiplier, float pitchMultiplier) {
    engine::audio::AudioSource* source = audioSource.Get();
    if (!source || !audioClip) return source;
    source->SetVolume(volumeMultiplier);
    source->SetPitch(pitchMultiplier);
    source->PlayOneShot(std::move(audioClip));
    return source;
}

Routine SoundPlayer::PlaybackWaiter(double t, uint64_t playback) {
    // The time is computed from length and pitch, 2.05 seconds for a 2 second playback. The loop
    // below then holds the report back while the source still plays, because DoStopped would
    // throw.
    co_await engine::WaitRealSeconds{t + RELEASE_MARGIN};
    while (audioSource && audioSource->isPlaying()) co_await engine::NextFrame{};
    DoStopped(playback);
}

// Moves the emitter to the given point and leaves timing and report to PlaybackWaiter. An early
// stop ends this routine before its last line, so the position then comes from that stop's
// restorePosition.
Routine SoundPlayer::PlaybackWaiter_Positioned(double t, engine::Vector3 soundPosition, uint64_t playback) {
    engine::Transform* emitter = Emitter();
    const engine::Vector3 remembered = emitter ? emitter->Position() : engine::Vector3{};
    if (emitter) emitter->SetPosition(soundPosition);
    co_await PlaybackWaiter(t, playback);
    if (engine::Transform* e = Emitter()) e->SetPosition(remembered);
}

Routine SoundPlayer::PlaybackWaiter_Tracking(double t, engine::ObjectRef<engine::Transform> target, uint64_t playback) {
    // One routine both follows the target and reports the end, so an early stop ends both at once.
    engine::Transform* emitter = Emitter();
    const engine::Vector3 remembered = emitter ? emitter->Position() : engine::Vector3{};
    const double releaseAt = engine::Time::unscaledTime + t + RELEASE_MARGIN;
    for (;;) {
        const bool playing = audioSource && audioSource->isPlaying();
        if (playing && target)
            if (engine::Transform* e = Emitter()) e->SetPosition(target->Position());
        // Silence alone does not end the routine before releaseAt, nor does the clock while the
        // source still plays.
        if (!playing && engine::Time::unscaledTime >= releaseAt) break;
        co_await engine::NextFrame{};
    }
    // Done before the report, because a listener may start a new playback on this player and place
    // the emitter itself.
    if (engine::Transform* e = Emitter()) e->SetPosition(remembered);
    DoStopped(playback);
}

// Common end of a playback. The number must match _playback: if playback 4 was replaced by 5, a
// late report for 4 is dropped and 5 goes on.
void SoundPlayer::DoStopped(uint64_t playback) {
    if (!_active || playback != _playback) return;  // that playback was reported already
    if (audioSource && audioSource->isPlaying())
        throw InvalidOperationError("Playback completion handling cannot execute. Active playback still registered.");
    // The state is cleared and the callback moved out before anyone is called, so a listener can
    // start the next playback here without this report wiping it. The handle is dropped without
    // Stop, since this code may be running inside that routine.
    _active = false;
    _fading = false;
    Callback callback = std::move(currentCallback);
    currentCallback = {};
    currentRoutine = {};
    // A copy, so a listener may add or remove handlers while the loop runs.
    auto handlers = PlaybackComplete;
    for (const auto& handler : handlers) handler(this);
    if (callback) callback();
}

void SoundPlayer::StopRoutines() {
    if (currentRoutine.Valid()) currentRoutine.Stop();
    if (_fadeRoutine.Valid()) _fadeRoutine.Stop();
    currentRoutine = {};
    _fadeRoutine = {};
}

void SoundPlayer::StopImmediate(engine::Vector3 restorePosition) {
    if (!_active) return;
    if (engine::audio::AudioSource* source = audioSource.Get()) {
        source->Stop();
        source->SetClip(nullptr);
        source->GetTransform().SetPosition(restorePosition);
    }
    // The source is already stopped, as DoStopped demands, and the routines go before the report
    // so that no waiter or fade acts on the player after it.
    StopRoutines();
    DoStopped(_playback);
}

void SoundPlayer::StopFade(engine::Vector3 restorePosition) {
    if (!_active || _fading) return;
    _fading = true;
    // The fade now owns the end. With the waiter left running, a clip that ends during the fade
    // would be reported before the fade is done.
    if (currentRoutine.Valid()) currentRoutine.Stop();
    currentRoutine = {};
    _fadeRoutine = Run(FadeVolume(0, restorePosition, true, _playback));
}

void SoundPlayer::StopAll() {
    StopImmediate();
    if (engine::audio::AudioSource* source = audioSource.Get()) source->Stop();
}

Routine SoundPlayer::FadeVolume(float targetVolume, engine::Vector3 restorePosition, bool stopAfterFading,
                                uint64_t playback) {
    engine::audio::AudioSource* source = audioSource.Get();
    if (!source) co_return;
    const float startVolume = source->volume();
    double elapsed = 0;
    do {
        elapsed += engine::Time::unscaledDeltaTime;
        // The fade is linear in unscaled time: from 0.8 towards 0, the volume after 0.25 seconds
        // is 0.6.
        const float fraction = static_cast<float>(std::min(1.0, elapsed / VOLUME_FADE_TIME));
        if (auto* s = audioSource.Get())
            s->SetVolume(std::clamp(startVolume + (targetVolume - startVolume) * fraction, 0.0f, 1.0f));
        co_await engine::NextFrame{};
    } while (elapsed < VOLUME_FADE_TIME);
    if (auto* s = audioSource.Get()) {
        s->SetVolume(targetVolume);
        s->GetTransform().SetPosition(restorePosition);
        if (stopAfterFading) {
            s->Stop();
            s->SetClip(nullptr);
        }
    }
    // Cleared before the report, so a fade started by a listener keeps its handle.
    _fadeRoutine = {};
    if (stopAfterFading) DoStopped(playback);
}

void SoundPlayer::OnSceneChanged() {
    if (!toPersist && _active) StopImmediate();
}

}  // namespace Audio
