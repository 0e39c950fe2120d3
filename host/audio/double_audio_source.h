#pragma once
// The music channel: two audio sources on one object, one track at a time, and a change of track fades the
// current source out while the other fades in. Music stops when the active scene changes unless the track
// was started as persistent.
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"

namespace Audio {

class DoubleAudioSource : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<DoubleAudioSource>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<DoubleAudioSource>(); }

    float Volume() const { return volume; }
    void SetVolume(float value);  // clamped to 0..1; not a number is refused
    void UpdateVolume();
    bool isPlaying() const;

    void CrossFade(std::shared_ptr<engine::audio::AudioClip> clipToPlay, float fadingTime, bool persist,
                   float delay_before_crossFade = 0);
    engine::Routine Fade(std::shared_ptr<engine::audio::AudioClip> playMe, float maxVolume, float fadingTime,
                         float delay_before_crossFade = 0);
    engine::Routine FadeSource(engine::ObjectRef<engine::audio::AudioSource> sourceToFade, float startVolume,
                               float endVolume, float duration);
    // Ends both sources and both fades.
    void Stop();
    void Pause();
    void UnPause();

    engine::ObjectRef<engine::audio::AudioSource> source0, source1;
    bool curIsSource0 = true;
    bool toPersist = true;
    engine::RoutineHandle curSourceFadeRoutine, newSourceFadeRoutine;
    float volume = 0;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    size_t _sceneSubscription = 0;
    bool _subscribed = false;
};

}  // namespace Audio
