#pragma once
// Timelines: tracks of clips on a time line, played by a director on a scene object.
//
// A timeline asset holds tracks; each track has a kind, a name (its output's stream name), the object it
// drives (its binding) and clips with a start and a duration. Kinds:
//   Animation      clips hold an AnimationPlayableAsset naming an animation clip; the bound object's
//                  AnimationTarget components are told which clip plays and at which local time
//   Activation     the bound scene object is active while a clip covers the time, inactive otherwise
//   LightControl   clips hold colour, intensity, bounce intensity and range; the track's current values are
//                  what a light bound to it shows
//   ScreenFader    clips hold a colour; the bound interface graphic takes it
//   TextSwitcher   clips hold colour, font size and text; the bound text label takes them
//   TimeDilation   clips hold a time scale; the engine's time scale follows it while a clip plays
//   Group          a folder of tracks with no output of its own
// Where clips overlap, the one that started last wins (no blending between clips).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/color.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::timeline {

enum class TrackKind : uint8_t { Group, Animation, Activation, LightControl, ScreenFader, TextSwitcher, TimeDilation };

// The asset of an animation clip on a timeline: which animation it plays.
class AnimationPlayableAsset : public Asset {
public:
    using Asset::Asset;
    static void Describe(ClassBuilder<AnimationPlayableAsset>& c);
    const ClassDescription& Class() const { return ClassOf<AnimationPlayableAsset>(); }
    std::shared_ptr<Asset> clip;  // the animation clip
};

struct LightValues {
    Color color = Color::white;
    float intensity = 1.0f;
    float bounceIntensity = 1.0f;
    float range = 10.0f;
};

struct TimelineClip {
    std::string displayName;
    double start = 0;
    double duration = 1;
    std::shared_ptr<Asset> asset;  // Animation: an AnimationPlayableAsset
    // Values of the simple kinds, with their defaults.
    LightValues light;
    Color faderColor = Color::black;
    Color textColor = Color::white;
    int32_t fontSize = 14;
    std::string text;
    float timeScale = 1.0f;

    double End() const { return start + duration; }
    bool Covers(double t) const { return t >= start && t < End(); }
};

struct TimelineTrack {
    std::string name;
    TrackKind kind = TrackKind::Animation;
    ObjectRef<Object> binding;  // a scene object or a component, by kind
    std::vector<TimelineClip> clips;
};

class TimelineAsset : public Asset {
public:
    using Asset::Asset;
    static void Describe(ClassBuilder<TimelineAsset>& c);
    const ClassDescription& Class() const { return ClassOf<TimelineAsset>(); }

    std::vector<TimelineTrack> tracks;
    // The end of the last clip.
    double Duration() const;

    // Building a timeline from scripts. Indices are 0-based; a bad one throws std::out_of_range.
    static std::shared_ptr<TimelineAsset> Create(std::string name);
    int64_t AddTrack(TrackKind kind, std::string trackName, Object* binding);
    int64_t AddClip(int64_t track, std::string displayName, double start, double duration);
    void SetClipAnimation(int64_t track, int64_t clip, std::shared_ptr<Asset> animation);
    void SetClipColor(int64_t track, int64_t clip, Color color);
    void SetClipText(int64_t track, int64_t clip, std::string text);
    void SetClipTimeScale(int64_t track, int64_t clip, float timeScale);

private:
    TimelineClip& ClipAt(int64_t track, int64_t clip);
};

// A component of a bound object that shows animation clips (the animation track tells it).
class AnimationTarget {
public:
    virtual ~AnimationTarget() = default;
    virtual void ShowAnimation(const Asset* clip, double localTime) = 0;
};

class PlayableDirector : public Component {
public:
    enum class State : uint8_t { Stopped, Playing, Paused };
    enum class WrapMode : uint8_t { Hold, Loop, None };

    PlayableDirector();
    static void Describe(ClassBuilder<PlayableDirector>& c);
    const ClassDescription& Class() const override { return ClassOf<PlayableDirector>(); }

    std::shared_ptr<Asset> playableAsset;  // a TimelineAsset to play
    bool playOnAwake = false;
    WrapMode extrapolationMode = WrapMode::None;

    void Play();
    void Pause();
    void Resume();
    // Back to the start; the stopped listeners hear it when it was playing or paused.
    void Stop();
    // Shows the timeline at the current time without advancing it.
    void Evaluate();
    // Rebuilds what the director plays from its asset (after clips were changed).
    void RebuildGraph();

    double Time() const { return _time; }
    void SetTime(double t) { _time = t; }
    double Duration() const;
    State GetState() const { return _state; }
    TimelineAsset* Timeline() const { return dynamic_cast<TimelineAsset*>(playableAsset.get()); }
    // The light values a LightControl track shows now, if it shows any.
    std::optional<LightValues> CurrentLight(const std::string& trackName) const;

    // Called with the director when it stops (at the end of a timeline without wrap, or on Stop()).
    uint64_t AddStoppedListener(std::function<void(PlayableDirector&)> listener);
    void RemoveStoppedListener(uint64_t id);

protected:
    void OnCreate() override;
    void Tick() override;

private:
    void Show(double t);
    void NotifyStopped();
    void ReleaseTimeScale();

    State _state = State::Stopped;
    double _time = 0;
    std::vector<std::pair<uint64_t, std::function<void(PlayableDirector&)>>> _stopped;
    uint64_t _nextListener = 1;
    std::vector<std::pair<std::string, LightValues>> _lights;
    bool _scalingTime = false;
};

// Registers the timeline and virtual camera classes.
void RegisterTimelineClasses();

}  // namespace engine::timeline
