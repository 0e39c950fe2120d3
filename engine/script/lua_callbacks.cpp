// Lists of script functions called as one batch (see script_callbacks.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/script/lua_core.h"
#include "engine/script/script_callbacks.h"

namespace engine::script {

using detail::Core;

namespace {
struct KeepTop {
    lua_State* L;
    int top;
    explicit KeepTop(lua_State* state) : L(state), top(lua_gettop(state)) {}
    ~KeepTop() { lua_settop(L, top); }
};

bool Alive(const std::shared_ptr<detail::RefHolder>& table) {
    return table && table->core;
}
}  // namespace

ScriptCallbackList::~ScriptCallbackList() = default;

void ScriptCallbackList::Add(const ScriptFunction& function, const void* owner) {
    Core& core = detail::LiveCore(function.Holder().get());
    if (Alive(_table) && _table->core != &core)
        throw ScriptError("a callback list takes the functions of one script runtime", "");
    lua_State* L = core.current;
    KeepTop keep(L);
    if (!Alive(_table)) {  // first use, or the runtime of the earlier entries is gone
        _entries.clear();
        _freeSlots.clear();
        _nextSlot = 1;
        _removed = 0;
        lua_newtable(L);
        _table = detail::MakeRef(L, core, -1);
    }
    int slot = _nextSlot;
    if (_freeSlots.empty()) {
        ++_nextSlot;
    } else {
        slot = _freeSlots.back();
        _freeSlots.pop_back();
    }
    _entries.push_back({slot, owner});
    detail::PushRef(L, *_table);
    detail::PushRef(L, *function.Holder());
    lua_rawseti(L, -2, slot);
}

// Marks the entry removed and frees its slot (the table is gone with its runtime).
void ScriptCallbackList::RemoveAt(size_t i) {
    Entry& e = _entries[i];
    if (e.slot == 0) return;
    if (Alive(_table)) {
        lua_State* L = _table->core->current;
        detail::PushRef(L, *_table);
        lua_pushnil(L);
        lua_rawseti(L, -2, e.slot);
        lua_pop(L, 1);
        _freeSlots.push_back(e.slot);
    }
    e.slot = 0;
    ++_removed;
}

// Drops removed entries once they are half the list, and never under a running batch (which walks it by
// index).
void ScriptCallbackList::Compact() {
    if (_running > 0 || _removed * 2 <= _entries.size()) return;
    std::erase_if(_entries, [](const Entry& e) { return e.slot == 0; });
    _removed = 0;
}

bool ScriptCallbackList::Remove(const ScriptFunction& function) {
    if (!Alive(_table) || !function.Valid() || function.Holder()->core != _table->core) return false;
    lua_State* L = _table->core->current;
    KeepTop keep(L);
    detail::PushRef(L, *_table);
    const int table = lua_gettop(L);
    detail::PushRef(L, *function.Holder());
    for (size_t i = _entries.size(); i-- > 0;) {
        if (_entries[i].slot == 0) continue;
        lua_rawgeti(L, table, _entries[i].slot);
        const bool same = lua_rawequal(L, -1, table + 1);
        lua_pop(L, 1);
        if (same) {
            RemoveAt(i);
            Compact();
            return true;
        }
    }
    return false;
}

size_t ScriptCallbackList::RemoveOwner(const void* owner) {
    size_t count = 0;
    for (size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].slot == 0 || _entries[i].owner != owner) continue;
        RemoveAt(i);
        ++count;
    }
    Compact();
    return count;
}

void ScriptCallbackList::Clear() {
    for (size_t i = 0; i < _entries.size(); ++i) RemoveAt(i);
    Compact();
}

void ScriptCallbackList::CallAll(double value, ErrorSink sink, void* context) {
    if (!Alive(_table)) return;
    Compact();
    Core& core = *_table->core;
    lua_State* L = core.current;
    const int base = lua_gettop(L);
    // From the host's top level the handler at the bottom of the main stack serves (and Lua keeps
    // LUA_MINSTACK slots free there); deeper, one handler is pushed for the whole batch.
    const bool topLevel = L == core.L && core.depth == 0;
    if (!topLevel && !lua_checkstack(L, 4)) throw ScriptError("script stack overflow", "");
    int handler = 1;
    if (!topLevel) {
        lua_pushcfunction(L, &detail::MessageHandler);
        handler = base + 1;
    }
    detail::PushRef(L, *_table);
    const int table = lua_gettop(L);
    struct Batch {
        ScriptCallbackList& list;
        lua_State* L;
        int base;
        ~Batch() {
            lua_settop(L, base);
            --list._running;
            list.Compact();
        }
    } batch{*this, L, base};
    ++_running;
    for (size_t i = 0; i < _entries.size(); ++i) {
        const int slot = _entries[i].slot;
        if (slot == 0) continue;
        lua_rawgeti(L, table, slot);
        lua_pushnumber(L, value);
        if (lua_pcall(L, 1, 0, handler) != LUA_OK) {
            const ScriptError error = detail::ErrorAt(L, -1);
            lua_pop(L, 1);
            sink(context, _entries[i].owner, error);
        }
    }
#ifndef NDEBUG
    if (lua_gettop(L) != table) {
        std::fprintf(stderr, "script bridge: stack imbalance in a callback batch: %d, expected %d\n", lua_gettop(L),
                     table);
        std::abort();
    }
#endif
}

}  // namespace engine::script
