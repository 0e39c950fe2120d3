#pragma once
// The host API as scripts see it: every described class registered with a runtime, and LuaExtensions as
// methods of transforms (scene objects reach scripts through their transforms).
#include "engine/script/script_runtime.h"

namespace host {

void RegisterHostApi(engine::script::ScriptRuntime& runtime);

}  // namespace host
