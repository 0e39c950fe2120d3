#pragma once
// What the gameplay subsystem does for the boot: the extension methods scripts call on timeline directors
// and virtual cameras, and its part of the game cleanup.
#include "engine/script/script_runtime.h"

namespace host {

// Offers TimelineExtensions as methods of directors and VirtualCameraExtensions as methods of virtual
// cameras in a runtime (the game's runtime once it is made).
void RegisterGameplayApi(engine::script::ScriptRuntime& runtime);
// For the game cleanup: no navigation mesh (agents stand still), no pressed or hovered world object, stop
// listeners forgotten, the time scale a timeline may have changed back to 1.
void CleanupGameplay();

}  // namespace host
