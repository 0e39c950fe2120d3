// Our userdata: recognising a box, one box per host object with its own caching metatable, pushing
// values and reading them back as script values, and host functions as script functions.

#include <new>

#include "engine/core/component.h"
#include "engine/script/host_dictionary.h"
#include "engine/script/host_int_list.h"
#include "engine/script/lua_core.h"

namespace engine::script::detail {

// ---- boxes --------------------------------------------------------------------------------------------

std::string TypeNameAt(lua_State* L, const Core& core, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
            return "no value";
        case LUA_TNUMBER:
            return lua_isinteger(L, index) ? "integer" : "float";
        case LUA_TLIGHTUSERDATA:
            return "light userdata";
        case LUA_TUSERDATA: {
            BoxHeader* h = TestBox(L, core, index);
            if (!h) {
                if (luaL_getmetafield(L, index, "__name") == LUA_TSTRING) {
                    std::string name = lua_tostring(L, -1);
                    lua_pop(L, 1);
                    return name;
                }
                return "userdata";
            }
            switch (h->kind) {
                case BoxKind::Object: {
                    auto* box = reinterpret_cast<HostBox*>(h);
                    return box->binding->name + (box->Alive() ? "" : " (destroyed)");
                }
                case BoxKind::Vector2:
                case BoxKind::Vector3:
                case BoxKind::Quaternion:
                case BoxKind::Color:
                    return kVectorNames[static_cast<int>(h->kind) - 1];
                case BoxKind::Wait:
                    return "wait";
                case BoxKind::Routine:
                    return "routine";
                case BoxKind::Operation:
                    return "asynchronous operation";
                case BoxKind::Function:
                    return "host function";
                case BoxKind::Ray:
                case BoxKind::Ray2D:
                case BoxKind::Bounds:
                    return GeometryName(h->kind);
            }
            return "userdata";
        }
        default:
            return luaL_typename(L, index);
    }
}

namespace {

// Replaces the class's metatable template on top with a metatable of the object's own. It is its own
// __index: a method looked up once is stored in it, so that every later lookup of that name on this object
// is one raw table hit, as with a plain method table; what it lacks goes on to the class (binding.objectMeta).
void PushOwnMetatable(lua_State* L, const ClassBinding& binding, HostBox* box) {
    const int shared = lua_gettop(L);
    lua_createtable(L, 0, 8);
    const int own = shared + 1;
    CopyEntries(L, shared, own);
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, own);
    lua_rawset(L, own);
    PushBoxKey(L);
    lua_pushlightuserdata(L, box);
    lua_rawset(L, own);
    lua_rawgeti(L, LUA_REGISTRYINDEX, binding.objectMeta);
    lua_setmetatable(L, own);
    lua_remove(L, shared);
}

const ClassBinding& BindingFor(Core& core, Object* object) {
    if (auto* c = dynamic_cast<Component*>(object)) return Bind(core, c->Class());
    if (dynamic_cast<HostDictionary*>(object)) return *core.dictionaryBinding;
    if (dynamic_cast<HostIntList*>(object)) return *core.intListBinding;
    if (const ClassDescription* d = ClassRegistry::Instance().Find(std::type_index(typeid(*object))))
        return Bind(core, *d);
    return *core.objectBinding;
}

// Pushes the box for `object` from the cache, or a new one made by `make`.
template <class Make>
void PushCached(lua_State* L, Core& core, Object* object, Make&& make) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.objectCache);
    if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA) {
        auto* box = static_cast<HostBox*>(lua_touserdata(L, -1));
        // An address can be reused after its object died: the id tells.
        if (box->object == object && box->instanceId == object->InstanceId()) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    const ClassBinding& binding = BindingFor(core, object);
    void* memory = lua_newuserdatauv(L, sizeof(HostBox), 0);
    auto* box = new (memory)
        HostBox{{core.magic, BoxKind::Object}, object, &binding, object->InstanceId(), object->AliveToken(), make()};
    lua_rawgeti(L, LUA_REGISTRYINDEX, binding.metatable);
    if (binding.objectMeta != LUA_NOREF) PushOwnMetatable(L, binding, box);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, object);
    lua_remove(L, -2);
}

}  // namespace

void PushObject(lua_State* L, Core& core, Object* object) {
    if (!object) return lua_pushnil(L);
    if (auto* asset = dynamic_cast<Asset*>(object)) {
        if (auto owned = asset->weak_from_this().lock()) return PushAsset(L, core, std::move(owned));
    }
    PushCached(L, core, object, [] { return std::shared_ptr<Asset>(); });
}

void PushAsset(lua_State* L, Core& core, std::shared_ptr<Asset> asset) {
    if (!asset) return lua_pushnil(L);
    Object* object = asset.get();
    PushCached(L, core, object, [&] { return std::move(asset); });
}

void PushVector(lua_State* L, Core& core, BoxKind kind, const float* f) {
    void* memory = lua_newuserdatauv(L, sizeof(ValueBox), 0);
    auto* box = new (memory) ValueBox{{core.magic, kind}, {f[0], f[1], f[2], f[3]}};
    (void)box;
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.valueMetatables[static_cast<int>(kind) - 1]);
    lua_setmetatable(L, -2);
}

void PushEngineValue(lua_State* L, Core& core, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                lua_pushnil(L);
            else if constexpr (std::is_same_v<T, bool>)
                lua_pushboolean(L, v);
            else if constexpr (std::is_same_v<T, int64_t>)
                lua_pushinteger(L, v);
            else if constexpr (std::is_same_v<T, double>)
                lua_pushnumber(L, v);
            else if constexpr (std::is_same_v<T, std::string>)
                lua_pushlstring(L, v.data(), v.size());
            else if constexpr (std::is_same_v<T, Vector2>) {
                const float f[4] = {v.x, v.y, 0, 0};
                PushVector(L, core, BoxKind::Vector2, f);
            } else if constexpr (std::is_same_v<T, Vector3>) {
                const float f[4] = {v.x, v.y, v.z, 0};
                PushVector(L, core, BoxKind::Vector3, f);
            } else if constexpr (std::is_same_v<T, Quaternion>) {
                const float f[4] = {v.x, v.y, v.z, v.w};
                PushVector(L, core, BoxKind::Quaternion, f);
            } else if constexpr (std::is_same_v<T, Color>) {
                const float f[4] = {v.r, v.g, v.b, v.a};
                PushVector(L, core, BoxKind::Color, f);
            } else if constexpr (std::is_same_v<T, Object*>)
                PushObject(L, core, v);
            else
                PushAsset(L, core, v);
        },
        value);
}

void PushScriptValue(lua_State* L, Core& core, const ScriptValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ObjectRef<Object>>)
                PushObject(L, core, v.Get());
            else if constexpr (std::is_base_of_v<ScriptRef, T>) {
                if (v.Valid() && v.Holder()->core == &core)
                    PushRef(L, *v.Holder());
                else
                    lua_pushnil(L);
            } else
                PushEngineValue(L, core, Value(v));
        },
        value.Get());
}

ScriptValue ToScriptValue(lua_State* L, Core& core, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return {};
        case LUA_TBOOLEAN:
            return ScriptValue(static_cast<bool>(lua_toboolean(L, index)));
        case LUA_TNUMBER:
            if (lua_isinteger(L, index)) return ScriptValue(static_cast<int64_t>(lua_tointeger(L, index)));
            return ScriptValue(static_cast<double>(lua_tonumber(L, index)));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            return ScriptValue(std::string(s, n));
        }
        case LUA_TTABLE:
            return ScriptValue(ScriptTable(MakeRef(L, core, index)));
        case LUA_TFUNCTION:
            return ScriptValue(ScriptFunction(MakeRef(L, core, index)));
        case LUA_TUSERDATA:
            if (BoxHeader* h = TestBox(L, core, index)) {
                auto* values = reinterpret_cast<ValueBox*>(h);
                switch (h->kind) {
                    case BoxKind::Object: {
                        auto* box = reinterpret_cast<HostBox*>(h);
                        if (box->asset) return ScriptValue(box->asset);
                        return ScriptValue(box->Alive() ? box->object : nullptr);
                    }
                    case BoxKind::Vector2:
                        return ScriptValue(Vector2{values->f[0], values->f[1]});
                    case BoxKind::Vector3:
                        return ScriptValue(Vector3{values->f[0], values->f[1], values->f[2]});
                    case BoxKind::Quaternion:
                        return ScriptValue(Quaternion{values->f[0], values->f[1], values->f[2], values->f[3]});
                    case BoxKind::Color:
                        return ScriptValue(Color{values->f[0], values->f[1], values->f[2], values->f[3]});
                    default:
                        break;
                }
            }
            return ScriptValue(ScriptRef(MakeRef(L, core, index)));
        default:
            return ScriptValue(ScriptRef(MakeRef(L, core, index)));
    }
}

// ---- host functions as script functions ---------------------------------------------------------------

namespace {

int CallNative(lua_State* L, Core& core, ErrorContext& ctx) {
    auto* box = static_cast<FunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
    ctx.label = "host function";
    StackReader reader(L, core, 1, ctx.top);
    StackWriter writer(L, core, LUA_MINSTACK);
    box->function(reader, writer);
    return writer.Count();
}

}  // namespace

void PushNativeFunction(lua_State* L, Core& core, NativeFunction function) {
    void* memory = lua_newuserdatauv(L, sizeof(FunctionBox), 0);
    new (memory) FunctionBox{{core.magic, BoxKind::Function}, std::move(function)};
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.functionMetatable);
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &Entry<CallNative>, 1);
}

}  // namespace engine::script::detail
