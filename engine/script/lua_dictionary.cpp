// The host dictionary as scripts see it:
//   local d = Engine.Dictionary()
//   d.score = 10            d["name"] = "x"         d.score = nil  -- removes
//   d:Add("k", 1)           d:ContainsKey("k")      d:Remove("k")  d:TryGetValue("k") --> found, value
//   d.Count  #d             d:Keys()                for k, v in pairs(d) do ... end
// The operation names win over keys of the same name; d:Get(key) and d:Set(key, value) reach any key.
#include <memory>

#include "engine/script/host_dictionary.h"
#include "engine/script/lua_core.h"

namespace engine::script::detail {

namespace {

// Checks argument 1 before an operation touches the dictionary. The box must be alive before the
// cast, since dynamic_cast reads the object itself. A call with a dot instead of a colon, such as
// d.Get("k"), fails here because slot 1 then holds a string.
HostDictionary& Self(lua_State* L, Core& core) {
    HostBox* box = TestHostBox(L, core, 1);
    auto* d = box && box->Alive() ? dynamic_cast<HostDictionary*>(box->object) : nullptr;
    if (!d) throw BridgeError("bad self (Engine.Dictionary expected, got " + TypeNameAt(L, core, 1) + ")");
    return *d;
}

// Accepts real strings only; a number is refused rather than converted, so d[1] raises an error.
// The result is a copy with its full length, so embedded zeros survive.
std::string Key(lua_State* L, Core& core, int index) {
    if (lua_type(L, index) != LUA_TSTRING)
        throw ArgumentError(static_cast<size_t>(index - 2), "string key", TypeNameAt(L, core, index));
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return std::string(s, n);
}

// Pushes exactly one value either way, so callers can return a fixed result count.
void PushFound(lua_State* L, Core& core, const ScriptValue* v) {
    if (v)
        PushScriptValue(L, core, *v);
    else
        lua_pushnil(L);
}

int DictionaryNew(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary";
    PushAsset(L, core, std::make_shared<HostDictionary>());
    return 1;
}

int Get(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.Get";
    // The object expression is evaluated before the argument, so a bad self is reported ahead of a
    // bad key.
    PushFound(L, core, Self(L, core).Find(Key(L, core, 2)));
    return 1;
}

int Set(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.Set";
    HostDictionary& d = Self(L, core);
    std::string key = Key(L, core, 2);
    // A missing value counts as nil: d:Set("k") removes the entry just as d:Set("k", nil) does.
    if (lua_isnoneornil(L, 3))
        d.Remove(key);
    else
        d.Set(std::move(key), ToScriptValue(L, core, 3));
    return 0;
}

int Add(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.Add";
    HostDictionary& d = Self(L, core);
    std::string key = Key(L, core, 2);
    // The key is not moved into Add, unlike in Set, because the error message still needs it.
    if (!d.Add(key, ToScriptValue(L, core, 3))) throw BridgeError("an entry with the key '" + key + "' already exists");
    return 0;
}

int Remove(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.Remove";
    lua_pushboolean(L, Self(L, core).Remove(Key(L, core, 2)));
    return 1;
}

int ContainsKey(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.ContainsKey";
    lua_pushboolean(L, Self(L, core).ContainsKey(Key(L, core, 2)));
    return 1;
}

int TryGetValue(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.TryGetValue";
    // The pointer refers to the dictionary's own entry, so nothing may modify the dictionary until
    // PushFound has read it.
    const ScriptValue* v = Self(L, core).Find(Key(L, core, 2));
    lua_pushboolean(L, v != nullptr);
    PushFound(L, core, v);
    return 2;
}

int Clear(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.Clear";
    Self(L, core).Clear();
    return 0;
}

// Builds a new array from index 1, so a script can change the dictionary while looping over the
// result.
int Keys(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary.Keys";
    HostDictionary& d = Self(L, core);
    lua_createtable(L, static_cast<int>(d.Count()), 0);
    lua_Integer i = 0;
    for (auto& [k, v] : d.Entries()) {
        lua_pushlstring(L, k.data(), k.size());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int Index(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary";
    // lua_rawget replaces the key it looks up, so it gets a copy; slot 2 is read again below.
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    HostDictionary& d = Self(L, core);
    // Count is computed on each read, so it cannot sit in the members table with the operations.
    if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "Count") {
        lua_pushinteger(L, static_cast<lua_Integer>(d.Count()));
        return 1;
    }
    PushFound(L, core, d.Find(Key(L, core, 2)));
    return 1;
}

// Member names are not checked here: d.Count = 5 stores an entry, but d.Count still reads the
// number of entries and only d:Get("Count") returns the 5.
int NewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary";
    HostDictionary& d = Self(L, core);
    std::string key = Key(L, core, 2);
    if (lua_isnil(L, 3))
        d.Remove(key);
    else
        d.Set(std::move(key), ToScriptValue(L, core, 3));
    return 0;
}

int Length(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary";
    lua_pushinteger(L, static_cast<lua_Integer>(Self(L, core).Count()));
    return 1;
}

// next(d, key) in insertion order.
int Next(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary";
    HostDictionary& d = Self(L, core);
    size_t at = 0;
    if (!lua_isnoneornil(L, 2)) {
        // The previous key is the only traversal state, and its position is looked up again at
        // each step. With entries a, b, c, the key "a" is at 0, so b at 1 comes next; after "c", 3
        // >= 3 ends the loop. Removing the current key inside the loop raises the error below,
        // unlike with a plain Lua table.
        const size_t i = d.IndexOf(Key(L, core, 2));
        if (i == HostDictionary::npos) throw BridgeError("the dictionary changed during its traversal");
        at = i + 1;
    }
    if (at >= d.Count()) {
        lua_pushnil(L);
        return 1;
    }
    auto& [k, v] = d.Entries()[at];
    lua_pushlstring(L, k.data(), k.size());
    PushScriptValue(L, core, v);
    return 2;
}

int Pairs(lua_State* L, Core& core, ErrorContext& ctx) {
    ctx.label = "Engine.Dictionary";
    // Called only for its check, so a bad self fails in pairs itself and not at the first step.
    Self(L, core);
    lua_pushcfunction(L, &Entry<Next>);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

}  // namespace

// HostGc goes in without Entry<> because it already has the plain lua_CFunction signature.
void OpenDictionary(lua_State* L, Core& core) {
    core.dictionaryBinding = MakeCollectionBinding(
        L, "Engine.Dictionary",
        {{"Get", &Entry<Get>},
         {"Set", &Entry<Set>},
         {"Add", &Entry<Add>},
         {"Remove", &Entry<Remove>},
         {"ContainsKey", &Entry<ContainsKey>},
         {"TryGetValue", &Entry<TryGetValue>},
         {"Clear", &Entry<Clear>},
         {"Keys", &Entry<Keys>}},
        &Entry<Index>,
        {{"__newindex", &Entry<NewIndex>}, {"__len", &Entry<Length>}, {"__pairs", &Entry<Pairs>}, {"__gc", &HostGc}},
        "Dictionary", &Entry<DictionaryNew>);
}

std::unique_ptr<ClassBinding> MakeCollectionBinding(lua_State* L, const char* name,
                                                    std::initializer_list<NamedFunction> operations,
                                                    lua_CFunction index,
                                                    std::initializer_list<NamedFunction> metamethods,
                                                    const char* constructorName, lua_CFunction constructor) {
    auto b = std::make_unique<ClassBinding>();
    b->name = name;
    // IsA indexes ancestors by depth, so a root binding at depth 0 must list itself. The pointer
    // stays valid when the unique_ptr is moved, as the binding itself does not move.
    b->ancestors.push_back(b.get());

    lua_createtable(L, 0, static_cast<int>(operations.size()));
    const int methods = lua_gettop(L);
    for (auto& [member, fn] : operations) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, methods, member);
    }
    // luaL_ref pops what it stores, so a copy is registered and the original stays for the closure
    // below.
    lua_pushvalue(L, methods);
    b->members = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_createtable(L, 0, 8);
    const int mt = lua_gettop(L);
    lua_pushvalue(L, methods);
    // The members table becomes upvalue 1, where the index function looks first. It is the same
    // table as b->members, so a later addition there shows up in both.
    lua_pushcclosure(L, index, 1);
    lua_setfield(L, mt, "__index");
    for (auto& [member, fn] : metamethods) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, mt, member);
    }
    lua_pushstring(L, name);
    lua_setfield(L, mt, "__name");
    // With this field set, getmetatable in a script returns the string, which keeps __gc and the
    // other metamethods out of reach.
    lua_pushliteral(L, "host object");
    lua_setfield(L, mt, "__metatable");
    b->metatable = luaL_ref(L, LUA_REGISTRYINDEX);
    // luaL_ref has already popped the metatable; this drops the members table and leaves the stack
    // as it was on entry.
    lua_pop(L, 1);

    PushNamespace(L, "Engine");
    lua_pushcfunction(L, constructor);
    lua_setfield(L, -2, constructorName);
    lua_pop(L, 1);
    return b;
}

}  // namespace engine::script::detail
