#pragma once
// The gameplay subsystem's part in the boot: its classes for templates and scripts, the extension methods
// scripts call on timeline directors and virtual cameras, and its cleanup.
#include "engine/script/script_runtime.h"

namespace host {

// Registers SimpleRVOAI, the display helpers and the timeline and camera extensions (and the engine
// classes they stand on) before templates or scripts name them.
void RegisterGameplayClasses();
// Offers TimelineExtensions as methods of directors and VirtualCameraExtensions as methods of virtual
// cameras in a runtime (the game's runtime once it is made).
void RegisterGameplayApi(engine::script::ScriptRuntime& runtime);
// For the game cleanup: no navigation mesh (agents stand still), no pressed or hovered world object, stop
// listeners forgotten, the time scale a timeline may have changed back to 1.
void CleanupGameplay();

}  // namespace host
