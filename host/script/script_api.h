#pragma once
// The host API as scripts see it: every described class registered with a runtime but the few kept from
// scripts, and LuaExtensions as methods of transforms (scene objects reach scripts through their transforms).
#include "engine/core/reflection.h"
#include "engine/script/script_runtime.h"

namespace host {

void RegisterHostApi(engine::script::ScriptRuntime& runtime);

// Described classes that serve templates and diagnostics but are kept from scripts (the build stamp).
bool KeptFromScripts(const engine::ClassDescription& description);

}  // namespace host
