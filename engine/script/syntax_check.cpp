#include "engine/script/syntax_check.h"

#include <lua.hpp>
#include <memory>

namespace engine::script {

std::optional<std::string> CheckLuaSyntax(std::string_view source, const std::string& chunkName) {
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    if (!state) return std::string(chunkName + ": out of memory");
    lua_State* L = state.get();
    // "=" keeps the name as given, without the quoting Lua adds to source-named chunks.
    const std::string name = "=" + chunkName;
    if (luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "bt") == LUA_OK) return std::nullopt;
    const char* message = lua_tostring(L, -1);
    return std::string(message ? message : chunkName + ": cannot be compiled");
}

}  // namespace engine::script
