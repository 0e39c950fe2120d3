// The host's integer list as scripts see it:
//   local l = Engine.IntList()
//   l:Add(7)  l:Insert(0, 3)  l:RemoveAt(1)  l:Remove(3)  l:Contains(7)  l:IndexOf(7)  l:Clear()
//   l.Count  #l  l[0]  l[0] = 5  for i, v in pairs(l) do ... end
// Positions are 0-based, as in the host's lists, so l[0] is the first item and l[#l - 1] the last. A position
// outside the list is an error rather than nil: a script that counts from 1 finds out at once. For the same
// reason the list does not work with ipairs (which starts at 1): pairs walks it in order from position 0.
// Items are 64-bit integers; a float with an integral value is taken as that integer, anything else is an
// error naming the operation.
#include <memory>

#include "engine/script/host_int_list.h"
#include "engine/script/lua_core.h"

namespace engine::script::detail {

namespace {

// Methods are called with ':', so (as for host objects) the list is the self and the first argument is #1.
HostIntList& Self(lua_State* L, Core& core) {
    HostBox* box = TestHostBox(L, core, 1);
    auto* list = box && box->Alive() ? dynamic_cast<HostIntList*>(box->object) : nullptr;
    if (!list) throw ArgumentError(0, "Engine.IntList", TypeNameAt(L, core, 1));
    return *list;
}

// The self and `arguments` integers after it; more or fewer is an arity error.
struct Call {
    HostIntList& list;
    StackReader reader;
    Call(lua_State* L, Core& core, ErrorContext& ctx, std::string_view label, size_t arguments)
        : list(Prepare(L, core, ctx, label, arguments)), reader(L, core, 1, ctx.top) {}
    int64_t Int(size_t argument) { return reader.ReadInt(argument); }

private:
    static HostIntList& Prepare(lua_State* L, Core& core, ErrorContext& ctx, std::string_view label, size_t arguments) {
        ctx.label = label;
        ctx.kind = ErrorContext::Kind::Extension;
        HostIntList& list = Self(L, core);
        const auto count = static_cast<size_t>(ctx.top);
        if (count != arguments + 1) throw ArityError(count, arguments + 1, arguments + 1);
        return list;
    }
};

int ListNew(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.IntList";
    PushAsset(L, core, std::make_shared<HostIntList>());
    return 1;
}

int Add(lua_State* L, Core& core, ErrorContext& ctx) {
    Call c(L, core, ctx, "Engine.IntList.Add", 1);
    c.list.Add(c.Int(1));
    return 0;
}

int Insert(lua_State* L, Core& core, ErrorContext& ctx) {
    Call c(L, core, ctx, "Engine.IntList.Insert", 2);
    const int64_t index = c.Int(1);
    c.list.Insert(index, c.Int(2));
    return 0;
}

int RemoveAt(lua_State* L, Core& core, ErrorContext& ctx) {
    Call c(L, core, ctx, "Engine.IntList.RemoveAt", 1);
    c.list.RemoveAt(c.Int(1));
    return 0;
}

int Remove(lua_State* L, Core& core, ErrorContext& ctx) {
    Call c(L, core, ctx, "Engine.IntList.Remove", 1);
    lua_pushboolean(L, c.list.Remove(c.Int(1)));
    return 1;
}

int Contains(lua_State* L, Core& core, ErrorContext& ctx) {
    Call c(L, core, ctx, "Engine.IntList.Contains", 1);
    lua_pushboolean(L, c.list.Contains(c.Int(1)));
    return 1;
}

int IndexOf(lua_State* L, Core& core, ErrorContext& ctx) {
    Call c(L, core, ctx, "Engine.IntList.IndexOf", 1);
    lua_pushinteger(L, c.list.IndexOf(c.Int(1)));
    return 1;
}

int Clear(lua_State* L, Core& core, ErrorContext& ctx) {
    Call c(L, core, ctx, "Engine.IntList.Clear", 0);
    c.list.Clear();
    return 0;
}

// A position key: an integer, or a float with an integral value.
bool PositionAt(lua_State* L, int slot, int64_t* position) {
    if (lua_type(L, slot) != LUA_TNUMBER) return false;
    int ok = 0;
    *position = lua_tointegerx(L, slot, &ok);
    return ok != 0;
}

int Index(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.IntList";
    int64_t position = 0;
    if (PositionAt(L, 2, &position)) {
        lua_pushinteger(L, Self(L, core).At(position));
        return 1;
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    HostIntList& list = Self(L, core);
    if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "Count") {
        lua_pushinteger(L, static_cast<lua_Integer>(list.Count()));
        return 1;
    }
    throw BridgeError("Engine.IntList has no member '" + Tostring(L, 2) + "'");
}

int NewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.IntList";
    ctx.kind = ErrorContext::Kind::PropertySet;
    HostIntList& list = Self(L, core);
    int64_t position = 0;
    if (!PositionAt(L, 2, &position))
        throw BridgeError("Engine.IntList is indexed by integer positions, not by " + TypeNameAt(L, core, 2));
    StackReader value(L, core, 3, 1);
    list.Set(position, value.ReadInt(0));
    return 0;
}

int Length(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.IntList";
    lua_pushinteger(L, static_cast<lua_Integer>(Self(L, core).Count()));
    return 1;
}

// next(l, position): position and item, from 0.
int Next(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.IntList";
    HostIntList& list = Self(L, core);
    const int64_t at = lua_isnoneornil(L, 2) ? 0 : lua_tointeger(L, 2) + 1;
    if (at < 0 || static_cast<size_t>(at) >= list.Count()) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, at);
    lua_pushinteger(L, list.At(at));
    return 2;
}

int Pairs(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.IntList";
    Self(L, core);
    lua_pushcfunction(L, &Entry<Next>);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

}  // namespace

void OpenIntList(lua_State* L, Core& core) {
    core.intListBinding = MakeCollectionBinding(
        L, "Engine.IntList",
        {{"Add", &Entry<Add>},
         {"Insert", &Entry<Insert>},
         {"RemoveAt", &Entry<RemoveAt>},
         {"Remove", &Entry<Remove>},
         {"Contains", &Entry<Contains>},
         {"IndexOf", &Entry<IndexOf>},
         {"Clear", &Entry<Clear>}},
        &Entry<Index>,
        {{"__newindex", &Entry<NewIndex>}, {"__len", &Entry<Length>}, {"__pairs", &Entry<Pairs>}, {"__gc", &HostGc}},
        "IntList", &Entry<ListNew>);
}

}  // namespace engine::script::detail
