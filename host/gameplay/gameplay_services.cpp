/*
 * Adds the camera and timeline extension methods to a script runtime, and returns the shared
 * gameplay state to neutral at cleanup.
 */
#include "host/gameplay/gameplay_services.h"

#include "engine/core/time.h"
#include "engine/navigation/crowd.h"
#include "engine/render/world/world_pointer.h"
#include "host/gameplay/timeline_extensions.h"

namespace host {

void RegisterGameplayApi(engine::script::ScriptRuntime& runtime) {
    runtime.AddExtensionMethods(engine::ClassOf<engine::timeline::PlayableDirector>(),
                                engine::ClassOf<TimelineExtensions>());
    runtime.AddExtensionMethods(engine::ClassOf<engine::timeline::VirtualCamera>(),
                                engine::ClassOf<VirtualCameraExtensions>());
}

void CleanupGameplay() {
    engine::navigation::Crowd::Instance().SetMesh(nullptr);
    auto& pointer = engine::render::WorldPointer::Instance();
    // A held press is released at its last known position before the pointer leaves; without a
    // position there is nothing to release.
    if (pointer.Position()) pointer.PointerUp(*pointer.Position());
    pointer.PointerLeave();
    TimelineExtensions::ForgetAll();
    engine::Time::timeScale = 1.0f;
}

}  // namespace host
