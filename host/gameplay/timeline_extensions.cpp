/*
 * Static functions offered to scripts as methods of timeline directors and virtual cameras. Stop
 * listeners are kept twice, as a callback in the director and as an entry in a shared list here,
 * because the director removes by id while scripts name the function. Add, Remove and ForgetAll
 * must keep the two in step. The other functions change clips or camera settings directly.
 */
#include "host/gameplay/timeline_extensions.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"

using engine::timeline::AnimationPlayableAsset;
using engine::timeline::PlayableDirector;
using engine::timeline::TimelineAsset;
using engine::timeline::TrackKind;

namespace {

// Links a script function to the id its director gave the subscription. The director is held by a
// reference that can be tested for a destroyed object, so an entry may outlast it.
struct StopListener {
    engine::ObjectRef<PlayableDirector> director;
    engine::script::ScriptFunction function;
    uint64_t id;
};
// Created on first use and shared by all directors.
std::vector<StopListener>& Listeners() {
    static std::vector<StopListener> list;
    return list;
}

std::string DirectorName(const PlayableDirector& d) {
    return "PlayableDirector on '" + d.Owner().Name() + "'";
}

}  // namespace

void TimelineExtensions::Describe(engine::ClassBuilder<TimelineExtensions>& c) {
    c.Name("TimelineExtensions")
        .Namespace("")
        .StaticMethod("AddOnStopListener", &TimelineExtensions::AddOnStopListener)
        .StaticMethod("RemoveOnStopListener", &TimelineExtensions::RemoveOnStopListener)
        .StaticMethod("RebindAnimationClips", &TimelineExtensions::RebindAnimationClips);
}

void TimelineExtensions::AddOnStopListener(PlayableDirector* director, engine::script::ScriptFunction onComplete) {
    if (!director || !onComplete) return;
    // Drops entries whose director is gone, so the list does not grow with dead ones.
    std::erase_if(Listeners(), [](const StopListener& l) { return !l.director; });
    // A separate copy for the callback, because `onComplete` itself is moved into the list below.
    engine::script::ScriptFunction held = onComplete;
    const uint64_t id =
        director->AddStoppedListener([held](PlayableDirector& d) { held.Call(static_cast<engine::Object*>(&d)); });
    // Adding the same function twice makes two entries with different ids, and each needs its own
    // removal.
    Listeners().push_back({director, std::move(onComplete), id});
}

void TimelineExtensions::RemoveOnStopListener(PlayableDirector* director, engine::script::ScriptFunction onComplete) {
    if (!director) return;
    auto& list = Listeners();
    // The most recent subscription of that function goes, as removing one delegate from a multicast one does.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->director.Get() == director && it->function == onComplete) {
            director->RemoveStoppedListener(it->id);
            // A reverse iterator's base() is one place past its element, so the step to next comes
            // first. With `it` at index 1, it.base() is index 2 and std::next(it).base() is index
            // 1, the entry to erase. The loop must end here, as erasing invalidates its iterators.
            list.erase(std::next(it).base());
            return;
        }
}

// Unsubscribes from the living directors before clearing, because the ids needed for it are kept
// only in this list.
void TimelineExtensions::ForgetAll() {
    for (StopListener& l : Listeners())
        if (PlayableDirector* d = l.director.Get()) d->RemoveStoppedListener(l.id);
    Listeners().clear();
}

// Works in two passes: the first collects the matching clips and gives up at the first unsuitable
// one, the second assigns. A failure therefore leaves the timeline as it was. Returns true if at
// least one clip was rebound; when no track or clip has the name, it returns false without a
// warning.
bool TimelineExtensions::RebindAnimationClips(PlayableDirector* director, const std::string& trackName,
                                              const std::string& animationName, std::shared_ptr<engine::Asset> value) {
    if (!director) return false;
    auto* timeline = director->Timeline();
    if (!timeline) {
        engine::Log::Warning("RebindAnimationClips: the asset of " + DirectorName(*director) +
                             " is not a timeline; nothing was rebound");
        return false;
    }
    // Every change is checked before any is made.
    std::vector<AnimationPlayableAsset*> targets;
    for (const auto& track : timeline->tracks) {
        // Groups are passed over even when they bear the name. The loop goes on after a match, so
        // several tracks of one name are all handled.
        if (track.kind == TrackKind::Group || track.name != trackName) continue;
        if (track.kind != TrackKind::Animation) {
            engine::Log::Warning("RebindAnimationClips: track '" + trackName + "' of " + DirectorName(*director) +
                                 " is not an animation track; nothing was rebound");
            return false;
        }
        for (const auto& clip : track.clips) {
            if (clip.displayName != animationName) continue;
            // The cast gives null both for a clip without an asset and for an asset of another
            // kind.
            auto* playable = dynamic_cast<AnimationPlayableAsset*>(clip.asset.get());
            if (!playable) {
                engine::Log::Warning("RebindAnimationClips: clip '" + animationName + "' on track '" + trackName +
                                     "' of " + DirectorName(*director) +
                                     " holds no animation clip asset; nothing was rebound");
                return false;
            }
            targets.push_back(playable);
        }
    }
    // All matching clips share the one asset in `value`.
    for (AnimationPlayableAsset* playable : targets) playable->clip = value;
    return !targets.empty();
}

void VirtualCameraExtensions::Describe(engine::ClassBuilder<VirtualCameraExtensions>& c) {
    c.Name("VirtualCameraExtensions")
        .Namespace("")
        .StaticMethod("UpdateComposerScreenPos", &VirtualCameraExtensions::UpdateComposerScreenPos)
        .StaticMethod("UpdateTransposerOffset", &VirtualCameraExtensions::UpdateTransposerOffset);
}

void VirtualCameraExtensions::UpdateComposerScreenPos(engine::timeline::VirtualCamera* camera, float screenX,
                                                      float screenY) {
    // A camera without a composer is left alone, silently, since the position would have nothing
    // to act on.
    if (!camera || !camera->hasComposer) return;
    camera->screenX = screenX;
    camera->screenY = screenY;
}

void VirtualCameraExtensions::UpdateTransposerOffset(engine::timeline::VirtualCamera* camera, engine::Vector3 offset) {
    // The same rule for the follow offset, which needs a transposer.
    if (!camera || !camera->hasTransposer) return;
    camera->followOffset = offset;
}
