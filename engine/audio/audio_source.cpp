/*
 * Keeps the playing state of each source on the frame thread and turns changes to it into commands
 * for the mixer. Play and PlayOneShot give every sound its own voice id and put them all in the
 * source's group, so that Stop and Pause reach them with one command. Pitch, loop and seek changes
 * are queued at once, while gains are worked out again in Advance, which the audio system calls
 * once a frame. Without a current AudioSystem the setters still store their values, but nothing is
 * queued and Play starts nothing.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace engine::audio {

namespace {

// Enabled listeners in the order they were enabled, as plain pointers that own nothing. OnDisable
// has to take a listener out before it goes away.
std::vector<AudioListener*>& Listeners() {
    static std::vector<AudioListener*> listeners;
    return listeners;
}

// NaN is refused before the clamp, whose comparisons would not catch it. Infinities end up at the
// nearer limit.
float Checked(float v, float lo, float hi, const char* what) {
    if (std::isnan(v)) throw std::invalid_argument(std::string("AudioSource.") + what + " must be a number");
    return std::clamp(v, lo, hi);
}

}  // namespace

void AudioListener::Describe(ClassBuilder<AudioListener>& c) {
    c.Name("AudioListener").Namespace("Engine").Base<Component>().StaticField("volume", &AudioListener::volume);
}

// The listener enabled first stays active until it is disabled; then the next in line takes over.
AudioListener* AudioListener::Active() {
    return Listeners().empty() ? nullptr : Listeners().front();
}
void AudioListener::OnEnable() {
    Listeners().push_back(this);
}
void AudioListener::OnDisable() {
    std::erase(Listeners(), this);
}

// Properties with a setter go through it, so reflected writes get the same checks and commands as
// C++ calls. The two distances are plain fields because Gains reads them afresh each time.
void AudioSource::Describe(ClassBuilder<AudioSource>& c) {
    c.Name("AudioSource")
        .Namespace("Engine")
        .Base<Component>()
        .Property("clip", &AudioSource::clip, &AudioSource::SetClip)
        .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
        .Property("pitch", &AudioSource::pitch, &AudioSource::SetPitch)
        .Property("loop", &AudioSource::loop, &AudioSource::SetLoop)
        .Property("mute", &AudioSource::mute, &AudioSource::SetMute)
        .Property("spatialBlend", &AudioSource::spatialBlend, &AudioSource::SetSpatialBlend)
        .Property("panStereo", &AudioSource::panStereo, &AudioSource::SetPanStereo)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Property("time", &AudioSource::time, &AudioSource::SetTime)
        .Derived()  // where it is in its clip: a copy starts from the beginning
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .Method("PlayOneShot", &AudioSource::PlayOneShot, Defaults(1.0f));
}

// The id is taken on first need and then kept. NewId counts up from 1, so 0 can mean that there is
// no group yet; groups and voices draw from the same counter.
uint32_t AudioSource::Group() {
    if (!_group)
        if (AudioSystem* system = AudioSystem::Current()) _group = system->NewId();
    return _group;
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    // Setting the same clip again leaves playback and position alone.
    if (clip == _clip) return;
    // Stop also ends the one-shots, but it runs only when the clip plays or the source is paused;
    // one-shots sounding on their own carry on through a clip change.
    if (_playing || _paused) Stop();
    _clip = std::move(clip);
    _time = 0;
}

// Queues nothing: the next Advance sees that the gains differ and sends them. Mute, blend, pan,
// the distances and movement reach the mixer the same way.
void AudioSource::SetVolume(float v) {
    _volume = Checked(v, 0, 1, "volume");
}
void AudioSource::SetSpatialBlend(float b) {
    _spatialBlend = Checked(b, 0, 1, "spatialBlend");
}
void AudioSource::SetPanStereo(float p) {
    _panStereo = Checked(p, -1, 1, "panStereo");
}

void AudioSource::SetPitch(float p) {
    _pitch = Checked(p, -3, 3, "pitch");
    AudioSystem* system = AudioSystem::Current();
    if (!system || std::fabs(_pitch) == _sentPitch) return;
    _sentPitch = std::fabs(_pitch);
    VoiceCommand c{.kind = VoiceCommand::Kind::SetPitch, .pitch = _sentPitch};
    if (_voice) {
        c.voice = _voice;
        system->Queue(c);
    }
    // One-shots follow the source's pitch too, as Advance counts their remaining time down with
    // it.
    for (const OneShot& s : _oneShots) {
        c.voice = s.voice;
        system->Queue(c);
    }
}

// Advance wraps or ends the clip by this flag, so a voice already playing must be told as well.
// One-shots get no such command.
void AudioSource::SetLoop(bool loop) {
    _loop = loop;
    if (AudioSystem* system = AudioSystem::Current(); system && _voice)
        system->Queue({.kind = VoiceCommand::Kind::SetLoop, .voice = _voice, .loop = loop});
}

// Volume and mute come first, then distance and side, then balance. With volume, scale and blend
// at 1, minDistance 1 and a source 10 units to the listener's right, attenuation is 0.1 and pan is
// 1, giving left 0 and right 0.1. At blend 0.5 the gain is 0.5 + 0.05 = 0.55 and pan is 0.5,
// giving 0.275 and 0.55.
std::pair<float, float> AudioSource::Gains(float scale) const {
    float gain = _mute ? 0.0f : _volume * scale;
    float pan = _panStereo;
    if (_spatialBlend > 0 && Created()) {
        const AudioListener* listener = AudioListener::Active();
        const Vector3 at = GetTransform().Position();
        const Vector3 ear = listener ? listener->GetTransform().Position() : Vector3{};
        const Vector3 right = listener ? listener->GetTransform().TransformDirection({1, 0, 0}) : Vector3{1, 0, 0};
        const Vector3 d{at.x - ear.x, at.y - ear.y, at.z - ear.z};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The floor keeps a minDistance of 0 from making the attenuation 0 or dividing by zero.
        // Taking the larger of near and maxDistance below keeps the clamp's limits in order when
        // maxDistance is the smaller.
        const float near = std::max(minDistance, 1e-3f);
        const float attenuation = near / std::clamp(distance, near, std::max(near, maxDistance));
        // The part of the direction that lies along the listener's right: 1 is fully right, -1
        // fully left, 0 straight ahead or behind. At the listener's own position there is no
        // direction, so it is 0.
        const float side = distance > 1e-6f ? (d.x * right.x + d.y * right.y + d.z * right.z) / distance : 0.0f;
        gain *= 1.0f - _spatialBlend + _spatialBlend * attenuation;
        pan = std::clamp(pan + _spatialBlend * side, -1.0f, 1.0f);
    }
    // Balance: the middle keeps both sides whole; a side turns the other down.
    return {gain * (pan > 0 ? 1.0f - pan : 1.0f), gain * (pan < 0 ? 1.0f + pan : 1.0f)};
}

void AudioSource::SendGains(bool force) {
    AudioSystem* system = AudioSystem::Current();
    if (!system || (!_voice && _oneShots.empty())) return;
    auto [left, right] = Gains(AudioListener::volume);
    // One-shots use this same pair times their own fixed scale, so comparing the unscaled pair
    // covers them too.
    if (!force && left == _sentLeft && right == _sentRight) return;
    _sentLeft = left;
    _sentRight = right;
    if (_voice)
        system->Queue({.kind = VoiceCommand::Kind::SetGain, .voice = _voice, .gainLeft = left, .gainRight = right});
    for (const OneShot& s : _oneShots)
        system->Queue({.kind = VoiceCommand::Kind::SetGain,
                       .voice = s.voice,
                       .gainLeft = left * s.scale,
                       .gainRight = right * s.scale});
}

void AudioSource::Play() {
    if (!_clip) {
        Log::Warning("AudioSource on '" + Owner().Name() + "' has no clip to play");
        return;
    }
    if (!IsActiveAndEnabled()) {
        Log::Warning("AudioSource on '" + Owner().Name() + "' cannot play while it is disabled or inactive");
        return;
    }
    AudioSystem* system = AudioSystem::Current();
    if (!system) return;
    // A restart goes back to the beginning, while a stopped source keeps the position given to
    // SetTime.
    if (_playing || _paused) _time = 0;
    // Stops only the clip's old voice, not the group, so one-shots keep sounding.
    if (_voice) system->Queue({.kind = VoiceCommand::Kind::Stop, .voice = _voice});
    _voice = system->NewId();
    _playing = true;
    _paused = false;
    auto [left, right] = Gains(AudioListener::volume);
    // Remembering what Start carries spares the next Advance from sending the same gains again.
    _sentLeft = left;
    _sentRight = right;
    _sentPitch = std::fabs(_pitch);
    system->Queue({.kind = VoiceCommand::Kind::Start,
                   .voice = _voice,
                   .group = Group(),
                   .gainLeft = left,
                   .gainRight = right,
                   .pitch = _pitch,  // signed: a clip held whole plays backwards
                   .loop = _loop,
                   .seconds = _time,
                   .clip = _clip->Data(),
                   .issuedNs = SteadyNowNs()});
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (!clip) throw std::invalid_argument("AudioSource.PlayOneShot needs a clip");
    volumeScale = Checked(volumeScale, 0, 1, "PlayOneShot volumeScale");
    if (!IsActiveAndEnabled()) {
        Log::Warning("AudioSource on '" + Owner().Name() + "' cannot play while it is disabled or inactive");
        return;
    }
    AudioSystem* system = AudioSystem::Current();
    if (!system) return;
    const uint32_t voice = system->NewId();
    auto [left, right] = Gains(AudioListener::volume);
    // Remaining time is in clip seconds: a 3 s clip at pitch 2 is used up after 1.5 s of real
    // time.
    _oneShots.push_back({voice, clip->Length(), volumeScale});
    system->Queue({.kind = VoiceCommand::Kind::Start,
                   .voice = voice,
                   .group = Group(),
                   .gainLeft = left * volumeScale,
                   .gainRight = right * volumeScale,
                   .pitch = _pitch,
                   .clip = clip->Data(),
                   .issuedNs = SteadyNowNs()});
    // The group's pause is sent again after the Start, so that the new voice is held along with
    // the rest.
    if (_paused) system->Queue({.kind = VoiceCommand::Kind::Pause, .voice = Group()});
}

// The ids are forgotten even when no system is there to take the command. A group of 0 means that
// nothing was ever started.
void AudioSource::StopVoices() {
    if (AudioSystem* system = AudioSystem::Current(); system && _group && (_voice || !_oneShots.empty()))
        system->Queue({.kind = VoiceCommand::Kind::StopGroup, .voice = _group});
    _voice = 0;
    _oneShots.clear();
}

void AudioSource::Stop() {
    StopVoices();
    _playing = false;
    _paused = false;
    _time = 0;
}

void AudioSource::Pause() {
    // With nothing sounding the flag stays clear, so a silent source cannot become paused.
    if (_paused || (!_playing && _oneShots.empty())) return;
    _paused = true;
    if (AudioSystem* system = AudioSystem::Current(); system && _group)
        system->Queue({.kind = VoiceCommand::Kind::Pause, .voice = _group});
}

void AudioSource::UnPause() {
    if (!_paused) return;
    _paused = false;
    if (AudioSystem* system = AudioSystem::Current(); system && _group)
        system->Queue({.kind = VoiceCommand::Kind::Resume, .voice = _group});
}

void AudioSource::SetTime(float seconds) {
    if (std::isnan(seconds)) throw std::invalid_argument("AudioSource.time must be a number");
    const double length = _clip ? _clip->Length() : 0.0;
    // Without a clip the position is 0. Asking for 5 s in a 3 s clip gives 3, and the next
    // unpaused Advance then wraps or ends it.
    _time = std::clamp(static_cast<double>(seconds), 0.0, length);
    if (AudioSystem* system = AudioSystem::Current(); system && _voice)
        system->Queue({.kind = VoiceCommand::Kind::Seek, .voice = _voice, .seconds = _time});
}

void AudioSource::Advance(double seconds) {
    // A pause also holds back gain changes; they go out with the first Advance after UnPause.
    if (_paused) return;
    const double played = seconds * std::fabs(_pitch);
    if (_playing && _clip) {
        _time += played;
        const double length = _clip->Length();
        if (_time >= length) {
            if (_loop && length > 0) {
                // The remainder copes with steps longer than the clip: 2.9 s plus 0.3 s in a 3 s
                // loop lands on 0.2 s. A clip of zero length ends instead, even when looping.
                _time = std::fmod(_time, length);
            } else {
                _playing = false;
                _voice = 0;
                _time = 0;
            }
        }
    }
    // The predicate does the counting down as well as the test, once for each one-shot.
    std::erase_if(_oneShots, [played](OneShot& s) { return (s.remaining -= played) <= 0; });
    // Comes last, so voices that have just ended get no gain command.
    SendGains(false);
}

void AudioSource::OnEnable() {
    if (AudioSystem* system = AudioSystem::Current()) system->Register(this);
}

void AudioSource::OnDisable() {
    // Stops first, so a source that no longer gets Advance is not left marked as playing.
    Stop();
    if (AudioSystem* system = AudioSystem::Current()) system->Unregister(this);
}

void AudioSource::OnDestroy() {
    // The system holds plain pointers, so none may outlive the source. Unregistering twice does no
    // harm.
    if (AudioSystem* system = AudioSystem::Current()) system->Unregister(this);
}

}  // namespace engine::audio
