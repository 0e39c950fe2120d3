#pragma once
// Operations scripts call as methods of timeline directors and of virtual cameras.
//
// RebindAnimationClips replaces the animation of the named clips on the animation tracks whose output has
// the given stream name. It checks everything first and changes nothing when something does not fit (the
// director's asset is no timeline, a matching output is not an animation track, a matching clip's asset is
// not an animation clip asset): that is reported as a warning naming the director, track and clip, so a
// rebind is never half done. The director's graph is not rebuilt here (RebuildGraph does that).
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/script/script_ref.h"
#include "engine/script/script_value.h"
#include "engine/timeline/timeline.h"
#include "engine/timeline/virtual_camera.h"

class TimelineExtensions {
public:
    static void Describe(engine::ClassBuilder<TimelineExtensions>& c);

    static void AddOnStopListener(engine::timeline::PlayableDirector* playableDirector,
                                  engine::script::ScriptFunction onComplete);
    static void RemoveOnStopListener(engine::timeline::PlayableDirector* playableDirector,
                                     engine::script::ScriptFunction onComplete);
    // Returns whether clips were rebound.
    static bool RebindAnimationClips(engine::timeline::PlayableDirector* playableDirector, const std::string& trackName,
                                     const std::string& animationName, std::shared_ptr<engine::Asset> value);

    // Stop listeners whose director is gone are forgotten (the game's cleanup calls this).
    static void ForgetAll();
};

class VirtualCameraExtensions {
public:
    static void Describe(engine::ClassBuilder<VirtualCameraExtensions>& c);

    static void UpdateComposerScreenPos(engine::timeline::VirtualCamera* camera, float screenX, float screenY);
    static void UpdateTransposerOffset(engine::timeline::VirtualCamera* camera, engine::Vector3 offset);
};
