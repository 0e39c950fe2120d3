// The native modules built into this runtime, by require name.
#include <lua.hpp>

#include "engine/script/script_runtime.h"

// Declared by hand with C linkage, so the name matches the unmangled symbol that the linker looks
// for.
extern "C" int luaopen_zlib(lua_State* L);
#ifdef GH_SCRIPT_NATIVE_MODULES
#include "engine/script/modules/modules.h"
#endif

namespace engine::script {

// The returned span points into a static array, so it stays valid after the call. The zlib entry
// sits outside the conditional block, so the list is never empty.
std::span<const NativeModule> BuiltinModules() {
    static const NativeModule modules[] = {
#ifdef GH_SCRIPT_NATIVE_MODULES
        {"pb", &luaopen_pb},
        {"pb.io", &luaopen_pb_io},
        {"pb.conv", &luaopen_pb_conv},
        {"pb.buffer", &luaopen_pb_buffer},
        {"pb.slice", &luaopen_pb_slice},
        {"pb.unsafe", &luaopen_pb_unsafe},
        {"protoc", &luaopen_protoc},
        {"rapidjson", &luaopen_rapidjson},
#endif
        {"zlib", &luaopen_zlib},
    };
    return modules;
}

}  // namespace engine::script
