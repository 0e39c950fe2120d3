/*
 * Fills a script runtime with the host's described classes. The registration calls put
 * descriptions in the class registry, the registry is then walked, and extension methods are
 * attached last.
 */
#include "host/script/script_api.h"

#include "engine/core/scene_object.h"
#include "engine/core/reflection.h"
#include "engine/core/transform.h"
#include "host/boot/build_time_stamp.h"
#include "host/script/lua_extensions.h"
#include "host/script/script_registration.h"
#include "host/ui/ui_registration.h"

namespace host {

bool KeptFromScripts(const engine::ClassDescription& description) {
    // Compared by address, which relies on ClassOf handing back the same description object for a
    // class on each call.
    return &description == &engine::ClassOf<BuildTimeStamp>();
}

void RegisterHostApi(engine::script::ScriptRuntime& runtime) {
    // Both calls precede the loop, which offers scripts just what the registry holds by then.
    RegisterScriptClasses();
    RegisterUiClasses();
    for (const engine::ClassDescription* d : engine::ClassRegistry::Instance().All())
        if (!KeptFromScripts(*d)) runtime.RegisterClass(*d);
    // Offered on scene objects and on their transforms, the transform form acting on its scene object.
    runtime.AddExtensionMethods(engine::ClassOf<engine::SceneObject>(), engine::ClassOf<LuaExtensions>());
    runtime.AddExtensionMethods(engine::ClassOf<engine::Transform>(), engine::ClassOf<LuaExtensions>());
    AddUiExtensionMethods(runtime);
}

}  // namespace host
