/*
 * Registers the gameplay classes and threads gameplay work into the script part of the boot.
 * ProvideGameplaySteps wraps the steps already present: setup runs after the script runtime is
 * made, cleanup before it is disposed of.
 */
#include "host/gameplay/gameplay_registration.h"

#include "engine/core/routine.h"
#include "engine/navigation/crowd.h"
#include "engine/navigation/nav_agent.h"
#include "engine/physics/physics.h"
#include "engine/render/world/render_world_classes.h"
#include "engine/timeline/timeline.h"
#include "host/boot/boot_steps.h"
#include "host/gameplay/display_helpers.h"
#include "host/gameplay/gameplay_services.h"
#include "host/gameplay/simple_rvo_ai.h"
#include "host/gameplay/timeline_extensions.h"
#include "host/script/lua_manager.h"

namespace host {

namespace {
// The step is taken by value so that the coroutine holds its own copy while suspended. An empty
// step is skipped.
engine::Routine CleanupThen(BootSteps::Wait scriptCleanup) {
    CleanupGameplay();
    if (scriptCleanup) co_await scriptCleanup();
}
}  // namespace

void RegisterGameplayClasses() {
    engine::physics::RegisterPhysicsClasses();
    engine::render::RegisterRenderWorldClasses();
    engine::timeline::RegisterTimelineClasses();
    // The returned descriptions are not needed here; the calls are made for their effect.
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

void ProvideGameplaySteps(BootSteps& steps) {
    // Copied before the field is replaced; a lambda reading `steps.luaInit` itself would end up
    // calling itself.
    const BootSteps::Call scriptInit = steps.luaInit;
    steps.luaInit = [scriptInit] {
        if (scriptInit) scriptInit();
        // The manager or its runtime may be absent, and then no extension methods are added.
        if (Managers::LuaManager::IsRegistered())
            if (auto* runtime = Managers::LuaManager::Instance()->ScriptRuntime()) RegisterGameplayApi(*runtime);
    };
    const BootSteps::Wait scriptCleanup = steps.luaCleanup;
    steps.luaCleanup = [scriptCleanup] { return CleanupThen(scriptCleanup); };
}

}  // namespace host
