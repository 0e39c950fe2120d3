#include "host/script/script_api.h"

#include "engine/core/transform.h"
#include "host/script/lua_extensions.h"
#include "host/script/script_services.h"

namespace host {

void RegisterHostApi(engine::script::ScriptRuntime& runtime) {
    RegisterScriptClasses();
    runtime.RegisterAllClasses();
    // Scene objects have no description yet: the transform forms are the ones scripts reach.
    runtime.AddExtensionMethods(engine::ClassOf<engine::Transform>(), engine::ClassOf<LuaExtensions>());
}

}  // namespace host
