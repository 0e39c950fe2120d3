#pragma once
// A sound emitter on a scene object, and the listener that hears them. A source plays one clip at a time
// (volume, pitch, loop, pause) plus any number of overlapping one-shots; with a spatial blend above 0 it is
// attenuated by distance and panned against the listener. Frame thread only: a source keeps its own playing
// state and time on the engine's real clock, so what scripts see is the same with every output, and tells the
// mixer what changed through the audio system's command queue.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"
#include "engine/core/reflection.h"

namespace engine::audio {

class AudioSystem;

class AudioListener : public Component {
public:
    static void Describe(ClassBuilder<AudioListener>& c);
    const ClassDescription& Class() const override { return ClassOf<AudioListener>(); }

    // The master gain of everything heard, 0..1.
    static inline float volume = 1.0f;
    // The first active listener, or null (sources are then heard from the origin, facing +z).
    static AudioListener* Active();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

class AudioSource : public Component {
public:
    static void Describe(ClassBuilder<AudioSource>& c);
    const ClassDescription& Class() const override { return ClassOf<AudioSource>(); }

    const std::shared_ptr<AudioClip>& clip() const { return _clip; }
    // A new clip stops what plays.
    void SetClip(std::shared_ptr<AudioClip> clip);

    float volume() const { return _volume; }
    void SetVolume(float v);  // clamped to 0..1; not a number is refused with std::invalid_argument
    float pitch() const { return _pitch; }
    void SetPitch(float p);  // clamped to -3..3; the sign is ignored: negative pitches play forwards
    bool loop() const { return _loop; }
    void SetLoop(bool loop);
    bool mute() const { return _mute; }
    void SetMute(bool mute) { _mute = mute; }
    float spatialBlend() const { return _spatialBlend; }  // 0 = plain stereo, 1 = fully positioned
    void SetSpatialBlend(float b);
    float panStereo() const { return _panStereo; }  // -1 left .. 1 right
    void SetPanStereo(float p);
    float minDistance = 1.0f;    // full volume up to here
    float maxDistance = 500.0f;  // no further attenuation beyond here

    // Plays the clip from its start (or from `time` when set while stopped). A source whose object is
    // inactive or that is disabled logs a warning and plays nothing, as does one without a clip.
    void Play();
    void Stop();  // the clip and every one-shot of this source
    void Pause();
    void UnPause();
    // Overlaps `clip` with whatever this source plays, at the source's volume × `volumeScale`.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);

    bool isPlaying() const { return _playing && !_paused; }
    bool isPaused() const { return _paused; }
    float time() const { return static_cast<float>(_time); }  // seconds into the clip
    void SetTime(float seconds);
    size_t OneShotCount() const { return _oneShots.size(); }

    // The audio system's step, once a frame: `seconds` of real time have passed.
    void Advance(double seconds);
    // The stereo gains this source would have now, before the listener's master volume (tests, diagnostics).
    std::pair<float, float> Gains(float scale) const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    struct OneShot {
        uint32_t voice;
        double remaining;  // clip seconds
        float scale;
    };
    uint32_t Group();
    void SendGains(bool force);
    void StopVoices();

    std::shared_ptr<AudioClip> _clip;
    float _volume = 1, _pitch = 1, _spatialBlend = 0, _panStereo = 0;
    bool _loop = false, _mute = false;
    bool _playing = false, _paused = false;
    double _time = 0;
    uint32_t _group = 0, _voice = 0;
    float _sentLeft = -1, _sentRight = -1, _sentPitch = 1;
    std::vector<OneShot> _oneShots;
    friend class AudioSystem;
};

}  // namespace engine::audio
