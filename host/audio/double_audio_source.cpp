/*
 * Plays music on two audio sources that swap roles at each change of track. CrossFade starts Fade,
 * which waits out the delay, gives the idle source the new clip, flips curIsSource0 and starts one
 * FadeSource routine per source. Those routines read curIsSource0 to tell the incoming source from
 * the outgoing one, and their handles are kept so that a later Fade or Stop can end them. OnCreate
 * must have set both sources before a Fade has any effect.
 */
#include "host/audio/double_audio_source.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"

namespace Audio {

using engine::audio::AudioSource;

void DoubleAudioSource::Describe(engine::ClassBuilder<DoubleAudioSource>& c) {
    c.Name("DoubleAudioSource")
        .Namespace("Audio")
        .Base<engine::Component>()
        .Property("Volume", &DoubleAudioSource::Volume, &DoubleAudioSource::SetVolume)
        .Property("isPlaying", &DoubleAudioSource::isPlaying)
        .Field("toPersist", &DoubleAudioSource::toPersist)
        .Method("UpdateVolume", &DoubleAudioSource::UpdateVolume)
        .Method("CrossFade", &DoubleAudioSource::CrossFade, engine::Defaults(0.0f))
        .Method("Stop", &DoubleAudioSource::Stop)
        .Method("Pause", &DoubleAudioSource::Pause)
        .Method("UnPause", &DoubleAudioSource::UnPause);
}

void DoubleAudioSource::OnCreate() {
    // The handler captures this, so OnDestroy has to unsubscribe it. toPersist starts out true, so
    // a scene change before the first track stops nothing.
    _sceneSubscription = engine::World::Instance().Scenes().SubscribeActiveSceneChanged(
        [this](const engine::SceneManager::SceneInfo&, const engine::SceneManager::SceneInfo&) {
            if (!toPersist) Stop();
        });
    _subscribed = true;
    std::vector<AudioSource*> present;
    for (engine::Component* c : Owner().FindComponents("AudioSource")) present.push_back(static_cast<AudioSource*>(c));
    // Sources already on the object keep their settings: the first two are taken, a third is left
    // alone, and a missing second one is added.
    if (!present.empty()) {
        source0 = present[0];
        source1 = present.size() > 1 ? present[1] : Owner().AddComponent<AudioSource>();
    } else {
        AudioSource* a = Owner().AddComponent<AudioSource>();
        AudioSource* b = Owner().AddComponent<AudioSource>();
        a->SetLoop(true);
        b->SetLoop(true);
        source0 = a;
        source1 = b;
    }
}

void DoubleAudioSource::OnDestroy() {
    if (_subscribed) engine::World::Instance().Scenes().UnsubscribeActiveSceneChanged(_sceneSubscription);
}

void DoubleAudioSource::SetVolume(float value) {
    // Refused before the clamp, because NaN compares false with both bounds and would pass through
    // it.
    if (std::isnan(value)) throw std::invalid_argument("DoubleAudioSource.Volume must be a number");
    volume = std::clamp(value, 0.0f, 1.0f);
    UpdateVolume();
}

void DoubleAudioSource::UpdateVolume() {
    if (source0) source0->SetVolume(volume);
    if (source1) source1->SetVolume(volume);
}

bool DoubleAudioSource::isPlaying() const {
    if (!source0 || !source1) return false;
    return source0->isPlaying() || source1->isPlaying();
}

void DoubleAudioSource::CrossFade(std::shared_ptr<engine::audio::AudioClip> clipToPlay, float fadingTime, bool persist,
                                  float delay_before_crossFade) {
    // Takes effect at once, so a scene change during the delay already follows the new track's
    // setting.
    toPersist = persist;
    StartRoutine(Fade(std::move(clipToPlay), volume, fadingTime, delay_before_crossFade));
}

engine::Routine DoubleAudioSource::Fade(std::shared_ptr<engine::audio::AudioClip> playMe, float maxVolume,
                                        float fadingTime, float delay_before_crossFade) {
    if (delay_before_crossFade > 0) co_await engine::WaitRealSeconds{delay_before_crossFade};
    // Chosen after the wait, since another Fade may have swapped the roles in the meantime.
    engine::ObjectRef<AudioSource> current = curIsSource0 ? source0 : source1;
    engine::ObjectRef<AudioSource> next = curIsSource0 ? source1 : source0;
    if (!current || !next) co_return;
    next->SetClip(playMe);
    next->Play();
    next->SetVolume(0);
    // Fades left from the previous change must end first: the old fade-out may be working on the
    // source that is now coming in, and would pull it back to silence.
    if (curSourceFadeRoutine.Valid()) StopRoutine(curSourceFadeRoutine);
    if (newSourceFadeRoutine.Valid()) StopRoutine(newSourceFadeRoutine);
    // Flipped before the fades start, so their first step, which runs at once, knows which one is the new track.
    curIsSource0 = !curIsSource0;
    // Starts from the volume the source has now, so a change of track in the middle of a fade-in,
    // say at 0.4 on the way to 0.8, goes down from 0.4 without a jump.
    curSourceFadeRoutine = StartRoutine(FadeSource(current, current->volume(), 0, fadingTime));
    newSourceFadeRoutine = StartRoutine(FadeSource(next, next->volume(), maxVolume, fadingTime));
}

// endVolume must lie within 0..1: the volume is clamped to that range, so with a target of 1.5 it
// would stay 0.5 away and the loop would not end.
engine::Routine DoubleAudioSource::FadeSource(engine::ObjectRef<AudioSource> sourceToFade, float startVolume,
                                              float endVolume, float duration) {
    const double startTime = engine::Time::unscaledTime;
    for (;;) {
        if (!sourceToFade) co_return;
        // From 0 to 0.8 over 2 seconds, 0.5 seconds in gives fraction 0.25 and volume 0.2. A
        // duration of zero or less gives 1, which ends the fade in its first step.
        const double fraction =
            duration > 0 ? std::clamp((engine::Time::unscaledTime - startTime) / duration, 0.0, 1.0) : 1.0;
        const float v = std::clamp(static_cast<float>(startVolume + (endVolume - startVolume) * fraction), 0.0f, 1.0f);
        sourceToFade->SetVolume(v);
        if (std::fabs(v - endVolume) < 0.01f) {
            sourceToFade->SetVolume(std::clamp(endVolume, 0.0f, 1.0f));  // a fade ends at its target
            // A fade to silence stops its source, except the current track's: faded in to a channel at volume 0
            // it keeps playing, silently, so raising the volume later brings the music back.
            const bool current = sourceToFade == (curIsSource0 ? source0 : source1);
            if (std::fabs(endVolume) < 0.01f && !current) sourceToFade->Stop();
            co_return;
        }
        co_await engine::NextFrame{};
    }
}

// The fades end first, since a running one would set volumes again on its next step. The sources
// also let go of their clips, which SoundManager::Cleanup relies on before it releases them.
void DoubleAudioSource::Stop() {
    if (curSourceFadeRoutine.Valid()) StopRoutine(curSourceFadeRoutine);
    if (newSourceFadeRoutine.Valid()) StopRoutine(newSourceFadeRoutine);
    curSourceFadeRoutine = {};
    newSourceFadeRoutine = {};
    for (auto* s : {source0.Get(), source1.Get()}) {
        if (!s) continue;
        s->Stop();
        s->SetClip(nullptr);
    }
}

void DoubleAudioSource::Pause() {
    if (source0) source0->Pause();
    if (source1) source1->Pause();
}

void DoubleAudioSource::UnPause() {
    if (source0) source0->UnPause();
    if (source1) source1->UnPause();
}

}  // namespace Audio
