#include "engine/script/modules/pb_state.h"

#include "engine/script/modules/lua_userdata.h"

namespace engine::script::modules::pb {

namespace {

const char kCurrentStateKey = 0;

int CollectState(lua_State* L) {
    return CollectBoxed<PbState>(L, kStateMeta);
}

}  // namespace

std::shared_ptr<PbState> PushNewState(lua_State* L) {
    EnsureStack(L, 4);
    auto state = std::make_shared<PbState>();
    PushBoxed(L, kStateMeta, state, kStateSlots);
    for (int slot = kDefaultsCache; slot <= kEncodeHooks; ++slot) {
        lua_newtable(L);
        lua_setiuservalue(L, -2, slot);
    }
    return state;
}

std::shared_ptr<PbState> PushCurrentState(lua_State* L) {
    EnsureStack(L, 4);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentStateKey);
    if (auto* box = TestBoxed<PbState>(L, -1, kStateMeta)) return *box;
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
    stateIndex = lua_absindex(L, stateIndex);
    lua_newtable(L);
    lua_setiuservalue(L, stateIndex, kDefaultsCache);
}

void RegisterStateType(lua_State* L) {
    NewClassMetatable(L, kStateMeta, nullptr, CollectState);
}

}  // namespace engine::script::modules::pb
