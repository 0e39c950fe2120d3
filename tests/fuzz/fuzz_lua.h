#pragma once
// A Lua state for the fuzz harnesses: the module under test preloaded, and a protected call helper.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>

#include "engine/script/modules/modules.h"

namespace fuzz {

inline lua_State* NewState() {
    lua_State* L = luaL_newstate();
    if (L == nullptr) std::abort();
    luaL_openlibs(L);
    luaL_requiref(L, "rapidjson", luaopen_rapidjson, 1);
    luaL_requiref(L, "pb", luaopen_pb, 1);
    lua_settop(L, 0);
    return L;
}

// Calls module[function](input, extra...) protected; errors are expected results, not findings.
inline void Call(lua_State* L, const char* module, const char* function, const uint8_t* data, std::size_t size,
                 int extraArgs = 0) {
    lua_getglobal(L, module);
    lua_getfield(L, -1, function);
    lua_remove(L, -2);
    lua_insert(L, -1 - extraArgs);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_insert(L, -1 - extraArgs);
    lua_pcall(L, 1 + extraArgs, 1, 0);
}

}  // namespace fuzz
