#include "host/gameplay/gameplay_services.h"

#include "engine/core/time.h"
#include "engine/navigation/crowd.h"
#include "engine/physics/physics.h"
#include "engine/render/world/render_world_classes.h"
#include "engine/render/world/world_pointer.h"
#include "engine/timeline/timeline.h"
#include "host/gameplay/display_helpers.h"
#include "host/gameplay/simple_rvo_ai.h"
#include "host/gameplay/timeline_extensions.h"

namespace host {

void RegisterGameplayClasses() {
    engine::physics::RegisterPhysicsClasses();
    engine::render::RegisterRenderWorldClasses();
    engine::timeline::RegisterTimelineClasses();
    engine::ClassOf<engine::navigation::Navigation>();
    engine::ClassOf<engine::navigation::NavAgent>();
    engine::ClassOf<engine::navigation::AvoidanceController>();
    engine::ClassOf<SimpleRVOAI>();
    engine::ClassOf<TimelineExtensions>();
    engine::ClassOf<VirtualCameraExtensions>();
    engine::ClassOf<PlanarShadow>();
    engine::ClassOf<AutoRotation>();
    engine::ClassOf<PlatformDependentDisplay>();
    engine::ClassOf<CanvasScalerHelper>();
}

void RegisterGameplayApi(engine::script::ScriptRuntime& runtime) {
    runtime.AddExtensionMethods(engine::ClassOf<engine::timeline::PlayableDirector>(),
                                engine::ClassOf<TimelineExtensions>());
    runtime.AddExtensionMethods(engine::ClassOf<engine::timeline::VirtualCamera>(),
                                engine::ClassOf<VirtualCameraExtensions>());
}

void CleanupGameplay() {
    engine::navigation::Crowd::Instance().SetMesh(nullptr);
    auto& pointer = engine::render::WorldPointer::Instance();
    if (pointer.Position()) pointer.PointerUp(*pointer.Position());
    pointer.PointerLeave();
    TimelineExtensions::ForgetAll();
    engine::Time::timeScale = 1.0f;
}

}  // namespace host
