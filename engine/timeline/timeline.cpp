/*
 * Plays timelines by sampling. While a director is playing, each tick advances its time, and Show
 * picks one clip per track at that time and pushes its values to the bound object, the engine's
 * time scale or the director's list of light values. Show works from the time alone, so seeking
 * takes a new time and another sample. Scripts build the asset track first, then clip, then clip
 * values, because the setters address clips by the indices AddTrack and AddClip return. Stopping
 * rewinds, gives the time scale back and then tells the listeners.
 */
#include "engine/timeline/timeline.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/timeline/virtual_camera.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text_label.h"

namespace engine::timeline {

void AnimationPlayableAsset::Describe(ClassBuilder<AnimationPlayableAsset>& c) {
    c.Name("AnimationPlayableAsset").Namespace("Engine").Field("clip", &AnimationPlayableAsset::clip);
}

void TimelineAsset::Describe(ClassBuilder<TimelineAsset>& c) {
    c.Name("TimelineAsset")
        .Namespace("Engine")
        .Enum<TrackKind>("TrackKind", {{"Group", TrackKind::Group},
                                       {"Animation", TrackKind::Animation},
                                       {"Activation", TrackKind::Activation},
                                       {"LightControl", TrackKind::LightControl},
                                       {"ScreenFader", TrackKind::ScreenFader},
                                       {"TextSwitcher", TrackKind::TextSwitcher},
                                       {"TimeDilation", TrackKind::TimeDilation}})
        .Property("duration", &TimelineAsset::Duration)
        .StaticMethod("Create", &TimelineAsset::Create)
        .Method("AddTrack", &TimelineAsset::AddTrack)
        .Method("AddClip", &TimelineAsset::AddClip)
        .Method("SetClipAnimation", &TimelineAsset::SetClipAnimation)
        .Method("SetClipColor", &TimelineAsset::SetClipColor)
        .Method("SetClipText", &TimelineAsset::SetClipText)
        .Method("SetClipTimeScale", &TimelineAsset::SetClipTimeScale);
}

// Takes the greatest end over all tracks, since clips need not be in time order: clips 0 to 10 and
// 3 to 5 give 10. Computed afresh on each call, so edits count at once; with no clips it is 0.
double TimelineAsset::Duration() const {
    double end = 0;
    for (const auto& t : tracks)
        for (const auto& c : t.clips) end = std::max(end, c.End());
    return end;
}

std::shared_ptr<TimelineAsset> TimelineAsset::Create(std::string name) {
    return std::make_shared<TimelineAsset>(std::move(name));
}

// The returned index is what AddClip and the setters take. Tracks are only appended here, so
// earlier indices stay valid.
int64_t TimelineAsset::AddTrack(TrackKind kind, std::string trackName, Object* binding) {
    tracks.push_back({std::move(trackName), kind, ObjectRef<Object>(binding), {}});
    return static_cast<int64_t>(tracks.size()) - 1;
}

int64_t TimelineAsset::AddClip(int64_t track, std::string displayName, double start, double duration) {
    if (track < 0 || static_cast<size_t>(track) >= tracks.size())
        throw std::out_of_range("AddClip: no track " + std::to_string(track) + " in timeline '" + Name() + "'");
    // Written as negated comparisons so that NaN, which fails every comparison, is rejected along
    // with negative values.
    if (!(duration > 0) || !(start >= 0))
        throw std::invalid_argument("AddClip: a clip needs a start of 0 or more and a positive duration");
    TimelineClip clip;
    clip.displayName = std::move(displayName);
    clip.start = start;
    clip.duration = duration;
    auto& clips = tracks[static_cast<size_t>(track)].clips;
    clips.push_back(std::move(clip));
    return static_cast<int64_t>(clips.size()) - 1;
}

// Checks the track before the clip, because the clip check already indexes into the track. The
// reference points into a vector, so it must not be kept across AddTrack or AddClip.
TimelineClip& TimelineAsset::ClipAt(int64_t track, int64_t clip) {
    if (track < 0 || static_cast<size_t>(track) >= tracks.size() || clip < 0 ||
        static_cast<size_t>(clip) >= tracks[static_cast<size_t>(track)].clips.size())
        throw std::out_of_range("no clip " + std::to_string(clip) + " on track " + std::to_string(track) +
                                " of timeline '" + Name() + "'");
    return tracks[static_cast<size_t>(track)].clips[static_cast<size_t>(clip)];
}

void TimelineAsset::SetClipAnimation(int64_t track, int64_t clip, std::shared_ptr<Asset> animation) {
    // The name is read before the pointer is moved from. A null animation gives an unnamed
    // playable with no clip, and a bad index throws in ClipAt with the timeline unchanged.
    auto playable = std::make_shared<AnimationPlayableAsset>(animation ? animation->Name() : std::string());
    playable->clip = std::move(animation);
    ClipAt(track, clip).asset = std::move(playable);
}
void TimelineAsset::SetClipColor(int64_t track, int64_t clip, Color color) {
    TimelineClip& c = ClipAt(track, clip);
    // The track's kind is not looked at: the colour goes into all three slots, and Show reads the
    // one that belongs to the kind.
    c.light.color = color;
    c.faderColor = color;
    c.textColor = color;
}
void TimelineAsset::SetClipText(int64_t track, int64_t clip, std::string text) {
    ClipAt(track, clip).text = std::move(text);
}
void TimelineAsset::SetClipTimeScale(int64_t track, int64_t clip, float timeScale) {
    if (!(timeScale >= 0)) throw std::invalid_argument("SetClipTimeScale: the time scale must be 0 or more");
    ClipAt(track, clip).timeScale = timeScale;
}

// ---- the director --------------------------------------------------------------------------------------

PlayableDirector::PlayableDirector() {
    // Ticks are enabled from the start, whatever the state; Tick itself returns early unless the
    // director is playing.
    EnableTicks(kFrameTick);
}

void PlayableDirector::Describe(ClassBuilder<PlayableDirector>& c) {
    c.Name("PlayableDirector")
        .Namespace("Engine")
        .Base<Component>()
        .Enum<State>("PlayState", {{"Stopped", State::Stopped}, {"Playing", State::Playing}, {"Paused", State::Paused}})
        .Enum<WrapMode>("WrapMode", {{"Hold", WrapMode::Hold}, {"Loop", WrapMode::Loop}, {"None", WrapMode::None}})
        .Field("playableAsset", &PlayableDirector::playableAsset)
        .Field("playOnAwake", &PlayableDirector::playOnAwake)
        .Field("extrapolationMode", &PlayableDirector::extrapolationMode)
        .Property("time", &PlayableDirector::Time, &PlayableDirector::SetTime)
        .Derived()  // where it is in its timeline: a copy starts from the beginning
        .Property("duration", &PlayableDirector::Duration)
        .Property("state", &PlayableDirector::GetState)
        .Method("Play", &PlayableDirector::Play)
        .Method("Pause", &PlayableDirector::Pause)
        .Method("Resume", &PlayableDirector::Resume)
        .Method("Stop", &PlayableDirector::Stop)
        .Method("Evaluate", &PlayableDirector::Evaluate)
        .Method("RebuildGraph", &PlayableDirector::RebuildGraph);
}

// Without a timeline this is 0, so a playing director at time 0 reaches its end on its next tick.
double PlayableDirector::Duration() const {
    const TimelineAsset* t = Timeline();
    return t ? t->Duration() : 0;
}

void PlayableDirector::OnCreate() {
    if (playOnAwake) Play();
}

// Starts from the current time, not from 0, so it also continues a paused director. The first
// sample is shown at once rather than on the next tick.
void PlayableDirector::Play() {
    if (playableAsset && !Timeline())
        Log::Warning("PlayableDirector on '" + Owner().Name() + "': its asset '" + playableAsset->Name() +
                     "' is not a timeline; nothing plays");
    _state = State::Playing;
    Show(_time);
}

void PlayableDirector::Pause() {
    if (_state == State::Playing) _state = State::Paused;
}

void PlayableDirector::Resume() {
    if (_state == State::Paused) _state = State::Playing;
}

void PlayableDirector::Stop() {
    const bool wasRunning = _state != State::Stopped;
    // State, time and time scale are settled before the listeners run, so a listener that calls
    // Play starts from 0 and its Playing state is not overwritten.
    _state = State::Stopped;
    _time = 0;
    ReleaseTimeScale();
    if (wasRunning) NotifyStopped();
}

void PlayableDirector::Evaluate() {
    Show(_time);
}

void PlayableDirector::RebuildGraph() {
    // Show reads the clips from the asset each time, so the light values are the only sampled data
    // to drop. A stopped director shows nothing new.
    _lights.clear();
    if (_state != State::Stopped) Show(_time);
}

void PlayableDirector::Tick() {
    if (_state != State::Playing) return;
    _time += engine::Time::deltaTime;
    const double end = Duration();
    if (_time >= end) {
        switch (extrapolationMode) {
            case WrapMode::Hold:
                _time = end;
                break;
            case WrapMode::Loop:
                // Keeps the overshoot so that a loop does not drift: with an end of 10, a time of
                // 10.25 becomes 0.25. An end of 0 is handled apart because fmod by 0 gives NaN.
                _time = end > 0 ? std::fmod(_time, end) : 0;
                break;
            case WrapMode::None:
                // A clip does not cover its own end, so this last sample finds no active clip:
                // Activation tracks switch their objects off and the light list empties before the
                // listeners hear of the stop.
                Show(end);
                Stop();
                // Stop has set the time back to 0; falling through to the Show below would sample
                // the start of the timeline again.
                return;
        }
    }
    Show(_time);
}

std::optional<LightValues> PlayableDirector::CurrentLight(const std::string& trackName) const {
    // Where several showing tracks share a name, the first in track order is returned.
    for (const auto& [name, values] : _lights)
        if (name == trackName) return values;
    return std::nullopt;
}

void PlayableDirector::Show(double t) {
    const TimelineAsset* timeline = Timeline();
    if (!timeline) return;
    _lights.clear();
    // Gathered over all tracks and acted on after the loop, so that an idle TimeDilation track
    // does not release the scale another one has just set.
    bool dilating = false;
    for (const TimelineTrack& track : timeline->tracks) {
        const TimelineClip* active = nullptr;
        // The latest start wins, and on equal starts the later clip in the list. With clips 0 to 5
        // and 3 to 8, time 4 picks the second.
        for (const TimelineClip& clip : track.clips)
            if (clip.Covers(t) && (!active || clip.start >= active->start)) active = &clip;
        // A binding may be a scene object or a component; a component stands for the object that
        // owns it. An empty binding leaves object null, and the cases below skip it.
        Object* bound = track.binding.Get();
        auto* asObject = dynamic_cast<SceneObject*>(bound);
        auto* asComponent = dynamic_cast<Component*>(bound);
        SceneObject* object = asObject ? asObject : asComponent ? &asComponent->Owner() : nullptr;
        switch (track.kind) {
            case TrackKind::Group:
                break;
            case TrackKind::Activation:
                if (object) object->SetActive(active != nullptr);
                break;
            case TrackKind::Animation:
                if (object && active) {
                    // Each AnimationTarget on the object is told, with time counted from the
                    // clip's start: time 4 in a clip starting at 3 is local time 1. An asset of
                    // another type is passed on as a null clip.
                    auto* playable = dynamic_cast<AnimationPlayableAsset*>(active->asset.get());
                    for (size_t i = 0; i < object->ComponentCount(); ++i)
                        if (auto* target = dynamic_cast<AnimationTarget*>(object->ComponentAt(i)))
                            target->ShowAnimation(playable ? playable->clip.get() : nullptr, t - active->start);
                }
                break;
            case TrackKind::LightControl:
                if (active) _lights.emplace_back(track.name, active->light);
                break;
            case TrackKind::ScreenFader:
                if (active && object)
                    if (auto* g = object->GetComponent<ui::Graphic>()) g->color = active->faderColor;
                break;
            case TrackKind::TextSwitcher:
                if (active && object)
                    if (auto* label = object->GetComponent<ui::TextLabel>()) {
                        label->text = active->text;
                        label->color = active->textColor;
                        label->fontSize = static_cast<float>(active->fontSize);
                    }
                break;
            case TrackKind::TimeDilation:
                if (active) {
                    // With several active TimeDilation tracks, the last in track order sets the
                    // scale.
                    engine::Time::timeScale = active->timeScale;
                    dilating = true;
                }
                break;
        }
    }
    if (dilating)
        _scalingTime = true;
    else
        ReleaseTimeScale();
}

void PlayableDirector::ReleaseTimeScale() {
    // The flag keeps a director that has not dilated time from resetting a scale set elsewhere.
    if (!_scalingTime) return;
    _scalingTime = false;
    engine::Time::timeScale = 1.0f;
}

uint64_t PlayableDirector::AddStoppedListener(std::function<void(PlayableDirector&)> listener) {
    // Ids count up from 1 and are not reused, so a stale id cannot remove a later listener.
    _stopped.emplace_back(_nextListener, std::move(listener));
    return _nextListener++;
}

void PlayableDirector::RemoveStoppedListener(uint64_t id) {
    std::erase_if(_stopped, [id](const auto& entry) { return entry.first == id; });
}

void PlayableDirector::NotifyStopped() {
    // A listener may destroy this director, so the reference is tested before each call. Since the
    // loop runs over a copy, a listener removed during the pass is still called in it.
    ObjectRef<PlayableDirector> self(this);
    const auto listeners = _stopped;  // a listener may add or remove listeners
    for (const auto& [id, listener] : listeners) {
        if (!self) return;
        try {
            listener(*this);
        } catch (const std::exception& e) {
            // An exception from one listener is logged and the rest still run.
            Log::Exception(e.what(), "PlayableDirector stopped listener (object '" + Owner().Name() + "')\n" +
                                         CurrentStackTrace(2));
        }
    }
}

void RegisterTimelineClasses() {
    ClassOf<AnimationPlayableAsset>();
    ClassOf<TimelineAsset>();
    ClassOf<PlayableDirector>();
    ClassOf<VirtualCamera>();
    ClassOf<CameraBrain>();
}

}  // namespace engine::timeline
