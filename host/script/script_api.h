#pragma once
// The host API as scripts see it: every described class registered with a runtime, LuaExtensions as methods
// of scene objects and transforms, and the few operations that hand script tables or functions across.
//
// The bridge carries host values, not script tables, through described operations. Operations that take or
// give a table or a script function therefore go through one transfer table per runtime: a small script
// layer installed here puts the argument in, calls the host, and takes the result out.
#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"

namespace host {

void RegisterHostApi(engine::script::ScriptRuntime& runtime);

// For those operations: the value the script layer passed, and the value it returns.
engine::script::ScriptValue TakeTransferArgument();
void PutTransferResult(const engine::script::ScriptValue& value);

}  // namespace host
