#pragma once
// Gameplay as the composition root wires it in: its classes, and its part of the boot. Part of the script
// runtime's making and of its cleanup: once LuaManager.Init has made the runtime, directors and virtual
// cameras get their extension methods there; before LuaManager.Cleanup disposes of it, the gameplay state
// that holds script callbacks or world objects goes (CleanupGameplay).
namespace host {

struct BootSteps;

// SimpleRVOAI, the display helpers, the timeline and camera extensions, and the engine classes they stand on
// (colliders, physics queries, cameras, renderers, navigation, timelines, virtual cameras).
void RegisterGameplayClasses();
// Extends luaInit and luaCleanup as provided by the script subsystem: call it after ProvideScriptSteps.
void ProvideGameplaySteps(BootSteps& steps);

}  // namespace host
