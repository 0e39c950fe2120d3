#pragma once
// Native objects owned by Lua userdata. The userdata holds a shared_ptr so that a collector called by hand
// (getmetatable(u).__gc(u)) only empties it, and objects that depend on another can share its ownership.

#include <lua.hpp>
#include <memory>
#include <new>
#include <utility>

#include "engine/script/modules/lua_guard.h"

namespace engine::script::modules {

template <typename T>
struct UserBox {
    std::shared_ptr<T> object;
};

// Pushes a userdata owning `object`, with the metatable registered under `meta`.
template <typename T>
T* PushBoxed(lua_State* L, const char* meta, std::shared_ptr<T> object, int userValues = 0) {
    void* memory = lua_newuserdatauv(L, sizeof(UserBox<T>), userValues);
    auto* box = new (memory) UserBox<T>{std::move(object)};
    luaL_setmetatable(L, meta);
    return box->object.get();
}

template <typename T>
std::shared_ptr<T>* TestBoxed(lua_State* L, int arg, const char* meta) {
    auto* box = static_cast<UserBox<T>*>(luaL_testudata(L, arg, meta));
    if (box == nullptr || !box->object) return nullptr;
    return &box->object;
}

template <typename T>
T* CheckBoxed(lua_State* L, int arg, const char* meta) {
    auto* box = static_cast<UserBox<T>*>(luaL_testudata(L, arg, meta));
    if (box == nullptr) ThrowArgError(L, arg, meta);
    if (!box->object) throw ScriptError(std::string(meta) + " already collected", arg);
    return box->object.get();
}

template <typename T>
int CollectBoxed(lua_State* L, const char* meta) {
    if (auto* box = static_cast<UserBox<T>*>(luaL_testudata(L, 1, meta))) box->object.reset();
    return 0;
}

// Registers `meta` with a collector and, when given, a method table as __index.
inline void NewClassMetatable(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction collect) {
    luaL_newmetatable(L, meta);
    lua_pushcfunction(L, collect);
    lua_setfield(L, -2, "__gc");
    if (methods != nullptr) {
        lua_newtable(L);
        luaL_setfuncs(L, methods, 0);
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
}

}  // namespace engine::script::modules
