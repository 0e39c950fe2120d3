// Lists of script functions called as one batch (see script_callbacks.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

constexpr size_t kFetchAhead = 4;

bool Alive(const std::shared_ptr<detail::RefHolder>& table) {
    return table && table->core;
}
}  // namespace

ScriptFunction ScriptFunctionOf(const ForeignFunction& callback) {
    const auto* script = dynamic_cast<const detail::LuaFunction*>(&callback);
    if (!script || !script->Ref() || !script->Ref()->core) return {};
    return ScriptFunction(script->Ref());
}

ScriptCallbackList::~ScriptCallbackList() = default;

size_t ScriptCallbackList::Size() const {
    return Alive(_table) ? _entries.size() - _removed : 0;
}

bool ScriptCallbackList::Accepts(const ScriptFunction& function) const {
    return function.Valid() && (!Alive(_table) || _table->core == function.Holder()->core);
}

ScriptCallbackList::Handle ScriptCallbackList::Add(const ScriptFunction& function, const void* owner) {
    Core& core = detail::LiveCore(function.Holder().get());
    if (Alive(_table) && _table->core != &core)
        throw ScriptError("a callback list takes the functions of one script runtime", "");
    if (!Alive(_table)) {  // first use, or the runtime of the earlier entries is gone
        _entries.clear();
        _freeSlots.clear();
        _entryOfSlot.clear();
        _nextSlot = 1;
        _removed = 0;
        lua_State* L = core.current;
        lua_newtable(L);
        _table = detail::MakeRef(L, core, -1);
        lua_pop(L, 1);
    }
    int slot = _nextSlot;
    if (_freeSlots.empty()) {
        ++_nextSlot;
    } else {
        slot = _freeSlots.back();
        _freeSlots.pop_back();
    }
    const uint32_t serial = _nextSerial++;
    if (_entryOfSlot.size() <= static_cast<size_t>(slot)) _entryOfSlot.resize(static_cast<size_t>(slot) + 1);
    _entryOfSlot[static_cast<size_t>(slot)] = static_cast<uint32_t>(_entries.size());
    _entries.push_back({slot, serial, owner, false, nullptr});
    Store(slot, function);
    return {slot, serial};
}

void ScriptCallbackList::Store(int slot, const ScriptFunction& function) {
    lua_State* L = _table->core->current;
    KeepTop keep(L);
    detail::PushRef(L, *_table);
    detail::PushRef(L, *function.Holder());
    // Script objects do not move while they live, and the table keeps this one alive.
    _entries[_entryOfSlot[static_cast<size_t>(slot)]].function = lua_topointer(L, -1);
    lua_rawseti(L, -2, slot);
}

const ScriptCallbackList::Entry* ScriptCallbackList::Find(Handle entry) const {
    if (entry.slot <= 0 || !Alive(_table) || static_cast<size_t>(entry.slot) >= _entryOfSlot.size()) return nullptr;
    const size_t i = _entryOfSlot[static_cast<size_t>(entry.slot)];
    if (i >= _entries.size()) return nullptr;
    const Entry& e = _entries[i];
    return e.slot == entry.slot && e.serial == entry.serial ? &e : nullptr;
}

ScriptCallbackList::Entry* ScriptCallbackList::Find(Handle entry) {
    return const_cast<Entry*>(std::as_const(*this).Find(entry));
}

void ScriptCallbackList::Remove(Handle entry) {
    if (Entry* e = Find(entry)) {
        RemoveAt(static_cast<size_t>(e - _entries.data()));
        Compact();
    }
}

void ScriptCallbackList::Replace(Handle entry, const ScriptFunction& function) {
    if (!Find(entry)) return;
    detail::LiveCore(function.Holder().get());
    if (_table->core != function.Holder()->core)
        throw ScriptError("a callback list takes the functions of one script runtime", "");
    Store(entry.slot, function);
}

void ScriptCallbackList::SetPaused(Handle entry, bool paused) {
    if (Entry* e = Find(entry)) e->paused = paused;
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
    for (size_t i = 0; i < _entries.size(); ++i)
        _entryOfSlot[static_cast<size_t>(_entries[i].slot)] = static_cast<uint32_t>(i);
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

// The calls of one batch run inside one protected call, so that each costs a plain call (no protected
// call, and so no jump buffer, per entry). A script error unwinds that run; CallAll reports it and starts a
// new run at the next entry.
struct ScriptCallbackList::BatchRun {
    ScriptCallbackList* list;
    const double* value;
    size_t next;    // the entry to call next
    size_t failed;  // the entry being called (the one that failed when the run ends in an error)
    int failedSlot;

    // Arguments: this run (a light userdata) and the table of functions.
    static int Run(lua_State* L) {
        auto* run = static_cast<BatchRun*>(lua_touserdata(L, 1));
        const std::vector<Entry>& entries = run->list->_entries;  // entries added by a call are called too
        const double* value = run->value;
        while (run->next < entries.size()) {
            const size_t i = run->next++;
            // Over thousands of entries the functions are no longer in the cache, and each call waits for
            // its function before it can start: fetch the function a few entries ahead.
            if (i + kFetchAhead < entries.size()) __builtin_prefetch(entries[i + kFetchAhead].function);
            const Entry& e = entries[i];
            if (e.slot == 0 || e.paused) continue;
            run->failed = i;
            run->failedSlot = e.slot;
            lua_rawgeti(L, 2, e.slot);
            if (value) {
                lua_pushnumber(L, *value);
                lua_call(L, 1, 0);
            } else {
                lua_call(L, 0, 0);
            }
        }
        return 0;
    }
};

void ScriptCallbackList::CallAll(const double* value, ErrorSink sink, void* context) {
    if (!Alive(_table)) return;
    Compact();
    Core& core = *_table->core;
    lua_State* L = core.current;
    const int base = lua_gettop(L);
    // From the host's top level the handler at the bottom of the main stack serves (and Lua keeps
    // LUA_MINSTACK slots free there); deeper, one handler is pushed for the whole batch.
    const bool topLevel = L == core.L && core.depth == 0;
    if (!topLevel && !lua_checkstack(L, 5)) throw ScriptError("script stack overflow", "");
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
    BatchRun run{this, value, 0, 0, 0};
    while (run.next < _entries.size()) {
        lua_pushcfunction(L, &BatchRun::Run);
        lua_pushlightuserdata(L, &run);
        lua_pushvalue(L, table);
        if (lua_pcall(L, 2, 0, handler) != LUA_OK) {
            const ScriptError error = detail::ErrorAt(L, -1);
            lua_pop(L, 1);
            // The call may have added entries (moving the array) or removed its own.
            const bool kept = _entries[run.failed].slot == run.failedSlot;
            sink(context, kept ? _entries[run.failed].owner : nullptr, error);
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
