/*
 * Keeps the current pb state in the Lua registry, as a userdata that boxes a shared_ptr to the C++
 * data and carries Lua tables in its user values. A lookup finds that userdata, or creates and
 * installs one, and leaves it on the stack for the slot functions to index. The metatable has to
 * be registered before the first userdata is made, which creation takes care of itself.
 */
#include "engine/script/modules/pb_state.h"

#include "engine/script/modules/lua_userdata.h"

namespace engine::script::modules::pb {

namespace {

// The address is the registry key, so the value stored here is irrelevant.
const char kCurrentStateKey = 0;
const char kStateMetaKey = 0;  // the state metatable, also kept here: compared on every call, not looked up by name

int CollectState(lua_State* L) {
    return CollectBoxed<PbState>(L, kStateMeta);
}

// TestBoxed for the state type, quicker: every call of the module looks its state up.
std::shared_ptr<PbState>* TestState(lua_State* L, int index) {
    auto* box = static_cast<UserBox<PbState>*>(lua_touserdata(L, index));
    if (box == nullptr || !lua_getmetatable(L, index)) return nullptr;
    // The box is dereferenced only after this identity check, because lua_touserdata returns a
    // pointer for foreign and light userdata as well.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateMetaKey);
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return ours && box->object ? &box->object : nullptr;
}

}  // namespace

std::shared_ptr<PbState> PushNewState(lua_State* L) {
    EnsureStack(L, 4);
    RegisterStateType(L);  // a submodule may be the first to need a state
    auto state = std::make_shared<PbState>();
    PushBoxed(L, kStateMeta, state, kStateSlots);
    // Slots 1 to 4 start as empty tables; both metatable slots and kNames stay nil.
    for (int slot = kDefaultsCache; slot <= kEncodeHooks; ++slot) {
        lua_newtable(L);
        lua_setiuservalue(L, -2, slot);
    }
    return state;
}

std::shared_ptr<PbState> PushCurrentState(lua_State* L) {
    EnsureStack(L, 4);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentStateKey);
    if (auto* box = TestState(L, -1)) return *box;
    lua_pop(L, 1);
    auto state = PushNewState(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentStateKey);
    return state;
}

void InstallState(lua_State* L, int index) {
    lua_pushvalue(L, index);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentStateKey);
}

void PushStateSlot(lua_State* L, int stateIndex, StateSlot slot) {
    lua_getiuservalue(L, stateIndex, slot);
}

void ResetDefaultsCache(lua_State* L, int stateIndex) {
    // Made absolute first, since the push below would shift a relative index.
    stateIndex = lua_absindex(L, stateIndex);
    lua_newtable(L);
    lua_setiuservalue(L, stateIndex, kDefaultsCache);
}

void PushNames(lua_State* L, int stateIndex, const PbSchema& schema) {
    stateIndex = lua_absindex(L, stateIndex);
    if (lua_getiuservalue(L, stateIndex, kNames) == LUA_TTABLE) {
        // Entry 0 tells which schema the table was built for, so a table left from an earlier
        // schema is rebuilt.
        const bool current =
            lua_rawgeti(L, -1, 0) == LUA_TNUMBER && static_cast<uint64_t>(lua_tointeger(L, -1)) == schema.Id();
        lua_pop(L, 1);
        if (current) return;
    }
    lua_pop(L, 1);
    const auto& names = schema.Names();
    lua_createtable(L, static_cast<int>(names.size()), 0);
    lua_pushinteger(L, static_cast<lua_Integer>(schema.Id()));
    lua_rawseti(L, -2, 0);
    // Serials start at 1, which leaves index 0 free for the id.
    for (std::size_t i = 1; i < names.size(); ++i) {
        lua_pushlstring(L, names[i]->data(), names[i]->size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i));
    }
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, stateIndex, kNames);
}

void RegisterStateType(lua_State* L) {
    const bool known = lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateMetaKey) == LUA_TTABLE;
    lua_pop(L, 1);
    if (known) return;
    if (luaL_getmetatable(L, kStateMeta) == LUA_TNIL) {
        lua_pop(L, 1);
        NewClassMetatable(L, kStateMeta, nullptr, CollectState);
        luaL_getmetatable(L, kStateMeta);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateMetaKey);
}

}  // namespace engine::script::modules::pb
