// The native modules built into this runtime, by require name.
#include <lua.hpp>

#include "engine/script/script_runtime.h"

extern "C" int luaopen_zlib(lua_State* L);
#ifdef GH_SCRIPT_NATIVE_MODULES
extern "C" int luaopen_pb(lua_State* L);
extern "C" int luaopen_rapidjson(lua_State* L);
#endif

namespace engine::script {

std::span<const NativeModule> BuiltinModules() {
    static const NativeModule modules[] = {
#ifdef GH_SCRIPT_NATIVE_MODULES
        {"pb", &luaopen_pb},
        {"rapidjson", &luaopen_rapidjson},
#endif
        {"zlib", &luaopen_zlib},
    };
    return modules;
}

}  // namespace engine::script
