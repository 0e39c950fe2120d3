// The bridge between Lua and host objects: entry points, boxes, conversions, class bindings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "engine/core/component.h"
#include "engine/script/host_dictionary.h"
#include "engine/script/host_int_list.h"
#include "engine/script/lua_core.h"

namespace engine::script::detail {

// ---- entry points -------------------------------------------------------------------------------------

namespace {

std::string Where(lua_State* L) {
    lua_Debug ar;
    if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) return {};
    return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
}

void PushMessage(lua_State* L, int top, const std::string& text) {
    lua_settop(L, top);
    lua_pushlstring(L, text.data(), text.size());
}

std::string ArgumentText(const ErrorContext& ctx, const ArgumentError& e) {
    const std::string label(ctx.label);
    switch (ctx.kind) {
        case ErrorContext::Kind::PropertySet:
            return "bad value for '" + label + "' (" + e.what() + ")";
        case ErrorContext::Kind::Extension:
            if (e.index == 0) return "bad self to '" + label + "' (" + e.what() + ")";
            return "bad argument #" + std::to_string(e.index) + " to '" + label + "' (" + e.what() + ")";
        default:
            return "bad argument #" + std::to_string(e.index + 1) + " to '" + label + "' (" + e.what() + ")";
    }
}

std::string ArityText(const ErrorContext& ctx, const ArityError& e) {
    if (ctx.kind == ErrorContext::Kind::Extension && e.min > 0)
        return "'" + std::string(ctx.label) + "' " + ArityError::ArityText(e.got - 1, e.min - 1, e.max - 1);
    return "'" + std::string(ctx.label) + "' " + e.what();
}

#ifndef NDEBUG
[[noreturn]] void StackImbalance(const ErrorContext& ctx, int top, int results, int now) {
    std::fprintf(stderr, "script bridge: stack imbalance in '%.*s': entered with %d, returned %d result(s), left %d\n",
                 static_cast<int>(ctx.label.size()), ctx.label.data(), top, results, now);
    std::abort();
}
#endif

}  // namespace

int FailedEntry(lua_State* L, const ErrorContext& ctx) noexcept {
    const int top = ctx.top;
    try {
        throw;
    } catch (const ArgumentError& e) {
        PushMessage(L, top, Where(L) + ArgumentText(ctx, e));
    } catch (const ArityError& e) {
        PushMessage(L, top, Where(L) + ArityText(ctx, e));
    } catch (const ScriptError& e) {
        PushMessage(L, top, e.what());  // already placed, with the inner traceback
    } catch (const BridgeError& e) {
        PushMessage(L, top, Where(L) + e.what());
    } catch (const std::exception& e) {
        const std::string label(ctx.label);
        PushMessage(L, top, Where(L) + (label.empty() ? std::string(e.what()) : label + ": " + e.what()));
    } catch (...) {
        PushMessage(L, top, Where(L) + std::string(ctx.label) + ": unknown exception");
    }
    return -1;
}

#ifndef NDEBUG
void CheckBalance(lua_State* L, const ErrorContext& ctx, int results) {
    if (lua_gettop(L) != ctx.top + results) StackImbalance(ctx, ctx.top, results, lua_gettop(L));
}
#endif

// ---- errors from scripts --------------------------------------------------------------------------------

int MessageHandler(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            message = lua_tostring(L, -1);
        else
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

ScriptError ErrorAt(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    std::string all = text ? std::string(text, length) : std::string("(error object is not a string)");
    static constexpr std::string_view kTrace = "\nstack traceback:";
    const size_t at = all.rfind(kTrace);
    if (at == std::string::npos) return ScriptError(std::move(all), "");
    return ScriptError(all.substr(0, at), all.substr(at + 1));
}

void ProtectedCall(lua_State* L, int handler, int nargs, int nresults) {
    if (lua_pcall(L, nargs, nresults, handler) != LUA_OK) {
        ScriptError error = ErrorAt(L, -1);
        lua_pop(L, 1);
        throw error;
    }
}

std::string Tostring(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER:
        case LUA_TSTRING: {
            lua_pushvalue(L, index);
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            std::string out(s, n);
            lua_pop(L, 1);
            return out;
        }
        default: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
            return buffer;
        }
    }
}

// ---- boxes --------------------------------------------------------------------------------------------

BoxHeader* TestBox(lua_State* L, const Core& core, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(BoxHeader)) return nullptr;
    auto* header = static_cast<BoxHeader*>(lua_touserdata(L, index));
    return header->magic == core.magic ? header : nullptr;
}

// Two calls rather than three: only a full userdata of exactly this size has both this raw length and a
// userdata pointer (a string or a table of that length has none, a light userdata has length 0).
HostBox* TestHostBox(lua_State* L, const Core& core, int index) {
    if (lua_rawlen(L, index) != sizeof(HostBox)) return nullptr;
    auto* box = static_cast<HostBox*>(lua_touserdata(L, index));
    return box && box->header.magic == core.magic && box->header.kind == BoxKind::Object ? box : nullptr;
}

ValueBox* TestValueBox(lua_State* L, const Core& core, int index, BoxKind kind) {
    BoxHeader* h = TestBox(L, core, index);
    return h && h->kind == kind ? reinterpret_cast<ValueBox*>(h) : nullptr;
}

namespace {
const char* const kVectorNames[] = {"Engine.Vector2", "Engine.Vector3", "Engine.Quaternion", "Engine.Color"};
}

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

// The key under which an object's own metatable keeps its box: a short string, so reading it is as cheap as
// any field, and not a name (it starts with a control character).
constexpr std::string_view kBoxKey = "\x01box";

void PushBoxKey(lua_State* L) {
    lua_pushlstring(L, kBoxKey.data(), kBoxKey.size());
}

// Copies every raw entry of the table at `from` into the table at `to`.
void CopyEntries(lua_State* L, int from, int to) {
    lua_pushnil(L);
    while (lua_next(L, from)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, to);
    }
}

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

// ---- readers ------------------------------------------------------------------------------------------

// A list argument: element j is t[j + 1]. Each read pushes the element, reads it, and pops it (a string
// stays valid: the table still holds it).
class TableReader final : public ArgumentReader {
public:
    TableReader(lua_State* L, Core& core, int table, size_t outer)
        : _L(L), _core(core), _table(table), _length(lua_rawlen(L, table)), _outer(outer) {}

private:
    template <class F>
    auto At(size_t j, F&& f) {
        lua_rawgeti(_L, _table, static_cast<lua_Integer>(j + 1));
        struct Pop {
            lua_State* L;
            ~Pop() { lua_pop(L, 1); }
        } pop{_L};
        StackReader one(_L, _core, lua_gettop(_L), 1);
        try {
            return f(one);
        } catch (const ArgumentError& e) {
            throw ArgumentError(_outer, "list of " + e.expected, e.got + " at element " + std::to_string(j + 1));
        }
    }

public:
    size_t Count() const override { return _length; }
    bool IsNil(size_t j) const override {
        if (j >= _length) return true;
        const bool nil = lua_rawgeti(_L, _table, static_cast<lua_Integer>(j + 1)) == LUA_TNIL;
        lua_pop(_L, 1);
        return nil;
    }
    bool ReadBool(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadBool(0); });
    }
    int64_t ReadInt(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadInt(0); });
    }
    double ReadFloat(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadFloat(0); });
    }
    std::string_view ReadString(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadString(0); });
    }
    Object* ReadObject(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadObject(0); });
    }
    std::shared_ptr<Asset> ReadAsset(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadAsset(0); });
    }
    Value ReadValue(size_t j, ValueKind kind) override {
        return At(j, [kind](StackReader& r) { return r.ReadValue(0, kind); });
    }
    void ReadFloats(size_t j, ValueKind kind, std::span<float> out) override {
        At(j, [kind, out](StackReader& r) { r.ReadFloats(0, kind, out); });
    }
    std::shared_ptr<ForeignFunction> ReadFunction(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadFunction(0); });
    }
    std::shared_ptr<AsyncOperation> ReadOperation(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadOperation(0); });
    }
    RoutineHandle ReadRoutineHandle(size_t j) override {
        return At(j, [](StackReader& r) { return r.ReadRoutineHandle(0); });
    }
    void ReadScript(size_t j, ParamShape shape, ScriptValue& out) override {
        At(j, [shape, &out](StackReader& r) { r.ReadScript(0, shape, out); });
    }
    ArgumentReader& OpenSequence(size_t j) override {
        lua_rawgeti(_L, _table, static_cast<lua_Integer>(j + 1));
        if (lua_type(_L, -1) != LUA_TTABLE) {
            std::string got = TypeNameAt(_L, _core, -1);
            lua_pop(_L, 1);
            throw ArgumentError(_outer, "list", got + " at element " + std::to_string(j + 1));
        }
        _child = std::make_unique<TableReader>(_L, _core, lua_gettop(_L), _outer);
        return *_child;
    }
    std::string DescribeAt(size_t j) const override {
        lua_rawgeti(_L, _table, static_cast<lua_Integer>(j + 1));
        std::string text = TypeNameAt(_L, _core, -1) + " at element " + std::to_string(j + 1);
        lua_pop(_L, 1);
        return text;
    }
    void CloseSequence() override {
        if (!_child) return;
        _child.reset();
        lua_pop(_L, 1);
    }

private:
    lua_State* _L;
    Core& _core;
    int _table;
    size_t _length;
    size_t _outer;
    std::unique_ptr<TableReader> _child;
};

void StackReader::DropSequence() {
    delete _sequence;
    _sequence = nullptr;
}

void StackReader::Fail(size_t i, std::string expected) const {
    throw ArgumentError(i, std::move(expected), Present(i) ? TypeNameAt(_L, _core, Slot(i)) : "no value");
}

bool StackReader::IsNil(size_t i) const {
    return !Present(i) || lua_isnil(_L, Slot(i));
}

bool StackReader::ReadBool(size_t i) {
    if (Present(i) && lua_type(_L, Slot(i)) == LUA_TBOOLEAN) return lua_toboolean(_L, Slot(i));
    Fail(i, "boolean");
}

int64_t StackReader::ReadInt(size_t i) {
    if (Present(i) && lua_type(_L, Slot(i)) == LUA_TNUMBER) {
        int ok = 0;
        const lua_Integer v = lua_tointegerx(_L, Slot(i), &ok);
        if (ok) return v;
        throw ArgumentError(i, "integer", "float without an integer value");
    }
    Fail(i, "integer");
}

double StackReader::ReadFloat(size_t i) {
    if (Present(i) && lua_type(_L, Slot(i)) == LUA_TNUMBER) return lua_tonumber(_L, Slot(i));
    Fail(i, "number");
}

std::string_view StackReader::ReadString(size_t i) {
    if (IsNil(i)) return {};
    if (lua_type(_L, Slot(i)) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(_L, Slot(i), &n);
        return {s, n};
    }
    Fail(i, "string");
}

Object* StackReader::ReadObject(size_t i) {
    if (IsNil(i)) return nullptr;
    HostBox* box = TestHostBox(_L, _core, Slot(i));
    if (!box) Fail(i, "object");
    return box->Alive() ? box->object : nullptr;
}

std::shared_ptr<Asset> StackReader::ReadAsset(size_t i) {
    if (IsNil(i)) return nullptr;
    HostBox* box = TestHostBox(_L, _core, Slot(i));
    if (!box || !box->asset) Fail(i, "asset");
    return box->asset;
}

Value StackReader::ReadValue(size_t i, ValueKind kind) {
    auto vector = [&](BoxKind box) -> const float* {
        ValueBox* v = Present(i) ? TestValueBox(_L, _core, Slot(i), box) : nullptr;
        if (!v) Fail(i, kVectorNames[static_cast<int>(box) - 1]);
        return v->f;
    };
    switch (kind) {
        case ValueKind::None:
            return {};
        case ValueKind::Bool:
            return ReadBool(i);
        case ValueKind::Int:
        case ValueKind::Enum:
            return ReadInt(i);
        case ValueKind::Float:
            return ReadFloat(i);
        case ValueKind::String:
            return std::string(ReadString(i));
        case ValueKind::Vector2: {
            const float* f = vector(BoxKind::Vector2);
            return Vector2{f[0], f[1]};
        }
        case ValueKind::Vector3: {
            const float* f = vector(BoxKind::Vector3);
            return Vector3{f[0], f[1], f[2]};
        }
        case ValueKind::Quaternion: {
            const float* f = vector(BoxKind::Quaternion);
            return Quaternion{f[0], f[1], f[2], f[3]};
        }
        case ValueKind::Color: {
            const float* f = vector(BoxKind::Color);
            return Color{f[0], f[1], f[2], f[3]};
        }
        case ValueKind::ObjectReference:
            return ReadObject(i);
        case ValueKind::AssetReference:
            return ReadAsset(i);
        case ValueKind::Ray:
        case ValueKind::Ray2D:
        case ValueKind::Bounds:
            break;  // no Value form: read with ReadFloats
    }
    Fail(i, "value");
}

void StackReader::ReadFloats(size_t i, ValueKind kind, std::span<float> out) {
    const BoxKind box = GeometryKind(kind);
    BoxHeader* h = Present(i) && box != BoxKind::Object ? TestBox(_L, _core, Slot(i)) : nullptr;
    if (!h || h->kind != box) Fail(i, box != BoxKind::Object ? GeometryName(box) : "value");
    const float* f = reinterpret_cast<GeometryBox*>(h)->f;
    for (size_t k = 0; k < out.size() && k < static_cast<size_t>(GeometryFloats(box)); ++k) out[k] = f[k];
}

std::shared_ptr<ForeignFunction> StackReader::ReadFunction(size_t i) {
    if (IsNil(i)) return nullptr;
    if (lua_type(_L, Slot(i)) != LUA_TFUNCTION) Fail(i, "function");
    return std::make_shared<LuaFunction>(MakeRef(_L, _core, Slot(i)));
}

std::shared_ptr<AsyncOperation> StackReader::ReadOperation(size_t i) {
    if (IsNil(i)) return nullptr;
    if (BoxHeader* h = TestBox(_L, _core, Slot(i))) {
        if (h->kind == BoxKind::Operation) return reinterpret_cast<OperationBox*>(h)->operation;
        if (h->kind == BoxKind::Object) {
            auto* box = reinterpret_cast<HostBox*>(h);
            if (auto* op = dynamic_cast<AsyncOperation*>(box->object); op && box->asset)
                return std::shared_ptr<AsyncOperation>(box->asset, op);
        }
    }
    Fail(i, "asynchronous operation");
}

RoutineHandle StackReader::ReadRoutineHandle(size_t i) {
    if (IsNil(i)) return {};
    BoxHeader* h = TestBox(_L, _core, Slot(i));
    if (!h || h->kind != BoxKind::Routine) Fail(i, "routine");
    return reinterpret_cast<RoutineBox*>(h)->handle;
}

ArgumentReader& StackReader::OpenSequence(size_t i) {
    if (!Present(i) || lua_type(_L, Slot(i)) != LUA_TTABLE) Fail(i, "list");
    DropSequence();
    _sequence = new TableReader(_L, _core, lua_absindex(_L, Slot(i)), i);
    return *_sequence;
}

void StackReader::CloseSequence() {
    DropSequence();
}

void StackReader::ReadScript(size_t i, ParamShape shape, ScriptValue& out) {
    if (IsNil(i)) {
        out = ScriptValue();
        return;
    }
    const int type = lua_type(_L, Slot(i));
    if (shape == ParamShape::ScriptTable && type != LUA_TTABLE) Fail(i, "table");
    if (shape == ParamShape::ScriptFunction && type != LUA_TFUNCTION) Fail(i, "function");
    out = ToScriptValue(_L, _core, Slot(i));
}

std::string StackReader::DescribeAt(size_t i) const {
    return Present(i) ? TypeNameAt(_L, _core, Slot(i)) : "no value";
}

// ---- writers ------------------------------------------------------------------------------------------

void StackWriter::Grow() {
    if (!lua_checkstack(_L, kRoom)) throw BridgeError("script stack overflow");
    _free = kRoom;
}

void StackWriter::Commit() {
    if (_depth > 0) {
        Sequence& s = _sequences[_depth - 1];
        lua_rawseti(_L, s.table, ++s.next);
    } else {
        ++_count;
        --_free;
    }
}

void StackWriter::WriteNil() {
    Room();
    lua_pushnil(_L);
    Commit();
}
void StackWriter::WriteBool(bool v) {
    Room();
    lua_pushboolean(_L, v);
    Commit();
}
void StackWriter::WriteInt(int64_t v) {
    Room();
    lua_pushinteger(_L, v);
    Commit();
}
void StackWriter::WriteFloat(double v) {
    Room();
    lua_pushnumber(_L, v);
    Commit();
}
void StackWriter::WriteString(std::string_view v) {
    Room();
    lua_pushlstring(_L, v.data(), v.size());
    Commit();
}
void StackWriter::WriteObject(Object* v) {
    Room();
    PushObject(_L, _core, v);
    Commit();
}
void StackWriter::WriteAsset(std::shared_ptr<Asset> v) {
    Room();
    PushAsset(_L, _core, std::move(v));
    Commit();
}
void StackWriter::WriteValue(const Value& v) {
    Room();
    PushEngineValue(_L, _core, v);
    Commit();
}
void StackWriter::WriteFloats(ValueKind kind, std::span<const float> v) {
    const BoxKind box = GeometryKind(kind);
    if (box == BoxKind::Object || v.size() < static_cast<size_t>(GeometryFloats(box)))
        throw ValueError(std::string(ValueKindName(kind)) + " cannot be written as floats");
    Room();
    PushGeometry(_L, _core, box, v.data());
    Commit();
}
void StackWriter::WriteFunction(NativeFunction f) {
    Room();
    PushNativeFunction(_L, _core, std::move(f));
    Commit();
}
void StackWriter::WriteForeignFunction(std::shared_ptr<ForeignFunction> f) {
    Room();
    auto* own = dynamic_cast<LuaFunction*>(f.get());
    if (own && own->Ref()->core == &_core) {
        PushRef(_L, *own->Ref());
    } else {
        // A function of another runtime: callable with numbers, strings and booleans only is not worth
        // having; scripts see nil.
        lua_pushnil(_L);
    }
    Commit();
}
void StackWriter::WriteOperation(std::shared_ptr<AsyncOperation> op) {
    Room();
    PushOperation(_L, _core, std::move(op));
    Commit();
}
void StackWriter::WriteRoutine(Routine routine) {
    Room();
    PushPendingRoutine(_L, _core, std::move(routine));
    Commit();
}
void StackWriter::WriteRoutineHandle(const RoutineHandle& h) {
    Room();
    PushRoutineHandle(_L, _core, h);
    Commit();
}

void StackWriter::BeginSequence(size_t count) {
    if (_depth == static_cast<int>(std::size(_sequences))) throw BridgeError("lists nested too deep");
    Room();
    lua_createtable(_L, static_cast<int>(count), 0);
    --_free;
    _sequences[_depth++] = {lua_gettop(_L), 0};
}

void StackWriter::WriteScript(const ScriptValue& v) {
    Room();
    PushScriptValue(_L, _core, v);
    Commit();
}

void StackWriter::EndSequence() {
    --_depth;
    ++_free;  // Commit counts the table again
    Commit();
}

// ---- script functions as host callbacks ---------------------------------------------------------------

void LuaFunction::Call(void (*writeArgs)(ResultWriter&, const void*), const void* args, size_t results,
                       void (*readResults)(ArgumentReader&, void*), void* out) {
    Core& core = LiveCore(_ref.get());
    lua_State* L = core.current;
    const int base = lua_gettop(L);
    struct Restore {
        lua_State* L;
        int base;
        ~Restore() { lua_settop(L, base); }
    } restore{L, base};
    if (!lua_checkstack(L, 8)) throw ScriptError("script stack overflow", "");
    // As CallFrame: from the host's top level the handler at the bottom of the main stack serves.
    const bool topLevel = L == core.L && core.depth == 0;
    if (!topLevel) lua_pushcfunction(L, &MessageHandler);
    PushRef(L, *_ref);
    StackWriter writer(L, core);
    writeArgs(writer, args);
    ProtectedCall(L, topLevel ? 1 : base + 1, writer.Count(), static_cast<int>(results));
    if (readResults) {
        StackReader reader(L, core, lua_gettop(L) - static_cast<int>(results) + 1, static_cast<int>(results));
        try {
            readResults(reader, out);
        } catch (const ArgumentError& e) {
            throw ScriptError("result " + std::to_string(e.index + 1) + " of a script callback: " + e.what(), "");
        }
    }
}

// ---- class bindings -----------------------------------------------------------------------------------

namespace {

void RawSet(lua_State* L, int table, std::string_view key) {  // value on top
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_rawset(L, table);
}

HostBox& LiveSelf(lua_State* L, Core& core, const ClassBinding& owner, std::string_view label) {
    HostBox* box = TestHostBox(L, core, 1);
    if (!box || !box->binding->IsA(owner)) {
        std::string got = TypeNameAt(L, core, 1);
        throw BridgeError("bad self to '" + std::string(label) + "' (" + owner.name + " expected, got " + got +
                          (box ? ")" : "; call it with ':')"));
    }
    if (!box->Alive()) throw BridgeError("'" + std::string(label) + "' used on a destroyed " + owner.name);
    return *box;
}

// How well the script value at `slot` fits a parameter: higher is better, negative does not fit.
int Fit(lua_State* L, const Core& core, int slot, const ParameterInfo& p) {
    // "Any value" takes whatever comes, but below every parameter that asks for the value's own type.
    if (p.shape == ParamShape::ScriptValue) return 0;
    const int type = lua_type(L, slot);
    if (p.shape == ParamShape::Value && p.kind == ValueKind::None)
        return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TTHREAD ? -1 : 0;
    switch (type) {
        case LUA_TNONE:
        case LUA_TNIL:
            switch (p.shape) {
                case ParamShape::Object:
                case ParamShape::Asset:
                case ParamShape::Function:
                case ParamShape::String:
                case ParamShape::Operation:
                case ParamShape::RoutineHandle:
                case ParamShape::ScriptTable:
                case ParamShape::ScriptFunction:
                    return 1;
                default:
                    return -1;
            }
        case LUA_TBOOLEAN:
            return p.shape == ParamShape::Bool ? 3 : -1;
        case LUA_TNUMBER: {
            const bool integer = lua_isinteger(L, slot);
            const bool wantsInt =
                p.shape == ParamShape::Int ||
                (p.shape == ParamShape::Value && (p.kind == ValueKind::Int || p.kind == ValueKind::Enum));
            const bool wantsFloat =
                p.shape == ParamShape::Float || (p.shape == ParamShape::Value && p.kind == ValueKind::Float);
            if (integer) return wantsInt ? 3 : (wantsFloat ? 2 : -1);
            if (wantsFloat) return 3;
            if (wantsInt) {
                int ok = 0;
                lua_tointegerx(L, slot, &ok);
                return ok ? 1 : -1;
            }
            return -1;
        }
        case LUA_TSTRING:
            return p.shape == ParamShape::String ? 3 : -1;
        case LUA_TTABLE:
            if (p.shape == ParamShape::ScriptTable) return 3;
            return p.shape == ParamShape::Sequence ? 2 : -1;
        case LUA_TFUNCTION:
            return p.shape == ParamShape::Function || p.shape == ParamShape::ScriptFunction ? 3 : -1;
        case LUA_TUSERDATA: {
            BoxHeader* h = TestBox(L, core, slot);
            if (!h) return -1;
            switch (h->kind) {
                case BoxKind::Object: {
                    auto* box = reinterpret_cast<HostBox*>(h);
                    if (p.shape == ParamShape::Operation) return dynamic_cast<AsyncOperation*>(box->object) ? 2 : -1;
                    if (p.shape != ParamShape::Object && p.shape != ParamShape::Asset) return -1;
                    if (!box->Alive()) return 1;
                    return !p.acceptsObject || p.acceptsObject(box->object) ? 3 : -1;
                }
                case BoxKind::Vector2:
                    return p.kind == ValueKind::Vector2 ? 3 : -1;
                case BoxKind::Vector3:
                    return p.kind == ValueKind::Vector3 ? 3 : -1;
                case BoxKind::Quaternion:
                    return p.kind == ValueKind::Quaternion ? 3 : -1;
                case BoxKind::Color:
                    return p.kind == ValueKind::Color ? 3 : -1;
                case BoxKind::Ray:
                case BoxKind::Ray2D:
                case BoxKind::Bounds:
                    return p.shape == ParamShape::Value && GeometryKind(p.kind) == h->kind ? 3 : -1;
                case BoxKind::Routine:
                    return p.shape == ParamShape::RoutineHandle ? 3 : -1;
                case BoxKind::Operation:
                    return p.shape == ParamShape::Operation ? 3 : -1;
                default:
                    return -1;
            }
        }
        default:
            return -1;
    }
}

const MethodInfo& Pick(lua_State* L, const Core& core, const MethodBinding& m, int first, int count) {
    if (m.candidates.size() == 1) return *m.candidates.front();
    const MethodInfo* best = nullptr;
    int bestScore = -1;
    for (const MethodInfo* c : m.candidates) {
        const size_t n = static_cast<size_t>(count);
        if (n < c->minArity || n > c->arity) continue;
        int score = 0;
        for (size_t i = 0; i < n && score >= 0; ++i) {
            const int fit = Fit(L, core, first + static_cast<int>(i), c->parameters[i]);
            score = fit < 0 ? -1 : score + fit;
        }
        if (score > bestScore) {
            best = c;
            bestScore = score;
        }
    }
    if (best) return *best;
    std::string types;
    for (int i = 0; i < count; ++i) types += (i ? ", " : "") + TypeNameAt(L, core, first + i);
    throw BridgeError("no overload of '" + m.label + "' takes (" + types + ")");
}

int InstanceCall(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* m = static_cast<const MethodBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    ctx.label = m->label;
    ctx.kind = ErrorContext::Kind::Call;
    HostBox* self = TestHostBox(L, core, 1);
    if (!self || !self->binding->IsA(*m->owner) || !self->Alive()) self = &LiveSelf(L, core, *m->owner, m->label);
    const int count = ctx.top - 1;
    const MethodInfo& method = m->candidates.size() == 1 ? *m->candidates.front() : Pick(L, core, *m, 2, count);
    StackReader reader(L, core, 2, count);
    StackWriter writer(L, core, LUA_MINSTACK);
    method.call(self->object, reader, writer);
    return writer.Count();
}

int StaticCall(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* m = static_cast<const MethodBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    ctx.label = m->label;
    ctx.kind = m->extension ? ErrorContext::Kind::Extension : ErrorContext::Kind::Call;
    const int count = lua_gettop(L);
    if (m->extension && !TestHostBox(L, core, 1))
        throw BridgeError("bad self to '" + m->label + "' (" + m->owner->name + " expected, got " +
                          TypeNameAt(L, core, 1) + "; call it with ':')");
    const MethodInfo& method = Pick(L, core, *m, 1, count);
    StackReader reader(L, core, 1, count);
    StackWriter writer(L, core, LUA_MINSTACK);
    method.call(nullptr, reader, writer);
    return writer.Count();
}

// The class binding a metamethod closure carries as upvalue `upvalue` (read only on the way to an error).
const ClassBinding& BindingAt(lua_State* L, int upvalue) {
    return *static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

std::string KeyText(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? std::string(lua_tostring(L, index)) : Tostring(L, index);
}

// The box whose member is being read: the object itself at 1, or (OwnMetatable) the object's own metatable
// there, with the box key as upvalue 3 (the box is gone from it once the object was collected).
template <bool OwnMetatable>
HostBox* IndexedBox(lua_State* L, const Core& core) {
    if constexpr (!OwnMetatable) {
        return TestHostBox(L, core, 1);
    } else {
        lua_pushvalue(L, lua_upvalueindex(3));
        lua_rawget(L, 1);
        auto* box = static_cast<HostBox*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return box;
    }
}

// [object or its own metatable, key, what the members table holds for key]
template <bool OwnMetatable>
int IndexMember(lua_State* L, Core& core, ErrorContext& ctx) {
    // The members table holds closures and light userdata only: a userdata pointer means a member.
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, 3));
    if (!member) throw BridgeError(BindingAt(L, 2).name + " has no member '" + KeyText(L, 2) + "'");
    ctx.label = member->label;
    HostBox* box = IndexedBox<OwnMetatable>(L, core);
    if (!box || !box->Alive())
        throw BridgeError("'" + member->label + "' read on a destroyed " + BindingAt(L, 2).name);
    if (!member->read) throw BridgeError("'" + member->label + "' is write-only");
    StackWriter writer(L, core, LUA_MINSTACK - 1);  // one slot taken: the member
    (*member->read)(box->object, writer);
    return writer.Count();
}

// The method path stays out of Guard: one raw lookup, as a plain method table would cost.
int Index(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) return 1;
    return Entry<IndexMember<false>>(L);
}

// [own metatable of the object, key]: a name the object has not looked up before, or a field or property.
// A method is remembered in the object's metatable; names starting with "__" never are, as they would
// become metamethods there.
int IndexMiss(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TFUNCTION) return Entry<IndexMember<true>>(L);
    size_t n = 0;
    const char* key = lua_tolstring(L, 2, &n);  // the members table has string keys only
    if (n < 2 || key[0] != '_' || key[1] != '_') {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, 1);
    }
    return 1;
}

int NewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    lua_pushvalue(L, 2);
    const int type = lua_rawget(L, lua_upvalueindex(1));
    if (type == LUA_TFUNCTION)
        throw BridgeError("cannot assign to the operation '" + BindingAt(L, 2).name + "." + KeyText(L, 2) + "'");
    if (type != LUA_TLIGHTUSERDATA)
        throw BridgeError(BindingAt(L, 2).name + " has no member '" + KeyText(L, 2) + "'");
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    ctx.label = member->label;
    ctx.kind = ErrorContext::Kind::PropertySet;
    HostBox* box = TestHostBox(L, core, 1);
    if (!box || !box->Alive())
        throw BridgeError("'" + member->label + "' set on a destroyed " + BindingAt(L, 2).name);
    if (!member->write) throw BridgeError("'" + member->label + "' is read-only");
    StackReader reader(L, core, 3, 1);
    (*member->write)(box->object, reader, 0);
    return 0;
}

int StaticIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* binding = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA)
        throw BridgeError(binding->name + " has no static member '" + KeyText(L, 2) + "'");
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    ctx.label = member->label;
    if (!member->read) throw BridgeError("'" + member->label + "' is write-only");
    StackWriter writer(L, core);
    (*member->read)(nullptr, writer);
    return writer.Count();
}

int StaticNewIndex(lua_State* L, Core& core, ErrorContext& ctx) {
    const auto* binding = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA)
        throw BridgeError(binding->name + " has no static member '" + KeyText(L, 2) + "'");
    const auto* member = static_cast<const MemberBinding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    ctx.label = member->label;
    ctx.kind = ErrorContext::Kind::PropertySet;
    if (!member->write) throw BridgeError("'" + member->label + "' is read-only");
    StackReader reader(L, core, 3, 1);
    (*member->write)(nullptr, reader, 0);
    return 0;
}

int HostToString(lua_State* L, Core& core, ErrorContext&) {
    HostBox* box = TestHostBox(L, core, 1);
    if (!box) {
        lua_pushliteral(L, "host object");
        return 1;
    }
    std::string text = box->binding->name;
    if (!box->Alive())
        text += " (destroyed)";
    else if (box->asset)
        text += ": " + box->asset->Name();
    else
        text += ": " + std::to_string(box->instanceId);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int ClassToString(lua_State* L, Core&, ErrorContext&) {
    const auto* binding = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string text = "class " + binding->name;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

}  // namespace

int HostGc(lua_State* L) {
    auto* box = TestHostBox(L, CoreOf(L), 1);
    if (box) {
        // Reset rather than destroy: a finalizer elsewhere may still resurrect this userdata.
        if (box->binding->objectMeta != LUA_NOREF && lua_getmetatable(L, 1)) {
            PushBoxKey(L);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        box->alive.reset();
        box->asset.reset();
        box->object = nullptr;
    }
    return 0;
}

namespace {

int IsNullMember(lua_State* L) {
    HostBox* box = TestHostBox(L, CoreOf(L), 1);
    lua_pushboolean(L, !box || !box->Alive());
    return 1;
}

int IsNull(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    HostBox* box = TestHostBox(L, CoreOf(L), 1);
    lua_pushboolean(L, box && !box->Alive());
    return 1;
}

int NewRef(lua_State* L) {
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The instance metatable of a binding whose members table is at `members`. With `ownMetatables` it is the
// template every object's own metatable is copied from (see PushOwnMetatable), and has no __index.
void MakeMetatable(lua_State* L, ClassBinding& b, int members, bool ownMetatables) {
    if (ownMetatables) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, members);
        lua_pushlightuserdata(L, &b);
        PushBoxKey(L);
        lua_pushcclosure(L, &IndexMiss, 3);
        RawSet(L, lua_gettop(L) - 1, "__index");
        b.objectMeta = NewRef(L);
    }
    lua_createtable(L, 0, 8);
    const int mt = lua_gettop(L);
    if (!ownMetatables) {
        lua_pushvalue(L, members);
        lua_pushlightuserdata(L, &b);
        lua_pushcclosure(L, &Index, 2);
        RawSet(L, mt, "__index");
    }
    lua_pushvalue(L, members);
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<NewIndex>, 2);
    RawSet(L, mt, "__newindex");
    lua_pushcfunction(L, &Entry<HostToString>);
    RawSet(L, mt, "__tostring");
    lua_pushcfunction(L, &HostGc);
    RawSet(L, mt, "__gc");
    lua_pushlstring(L, b.name.data(), b.name.size());
    RawSet(L, mt, "__name");
    lua_pushliteral(L, "host object");
    RawSet(L, mt, "__metatable");
    b.metatable = NewRef(L);
}

std::string Label(const ClassBinding& b, const std::string& member) {
    return b.name + "." + member;
}

const MethodBinding* MethodOf(lua_State* L, int index) {
    if (lua_tocfunction(L, index) != &Entry<InstanceCall> && lua_tocfunction(L, index) != &Entry<StaticCall>)
        return nullptr;
    if (!lua_getupvalue(L, index, 1)) return nullptr;
    auto* m = static_cast<const MethodBinding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return m;
}

// Adds methods of one name to the table at `table` (with the base's overloads of that name, if any).
void AddMethods(lua_State* L, ClassBinding& b, int table, const std::string& name,
                const std::vector<const MethodInfo*>& methods, bool extension, lua_CFunction call) {
    MethodBinding& m = b.methods.emplace_back();
    m.label = Label(b, name);
    m.owner = &b;
    m.extension = extension;
    m.candidates = methods;
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, table);
    if (const MethodBinding* inherited = MethodOf(L, -1)) {
        for (const MethodInfo* c : inherited->candidates) m.candidates.push_back(c);
        m.extension = m.extension || inherited->extension;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &m);
    lua_pushcclosure(L, call, 1);
    RawSet(L, table, name);
}

void BuildClass(lua_State* L, Core& core, ClassBinding& b, const ClassBinding* base) {
    const int top = lua_gettop(L);
    const ClassDescription& d = *b.description;

    // Instance members: the base's first, then this class's own.
    lua_createtable(L, 0, 16);
    const int members = lua_gettop(L);
    lua_pushvalue(L, members);
    b.members = NewRef(L);
    if (base) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->members);
        CopyEntries(L, lua_gettop(L), members);
        lua_pop(L, 1);
    } else {
        lua_pushcfunction(L, &IsNullMember);
        RawSet(L, members, "IsNull");
    }
    auto addMember = [&](const std::string& name, const MemberReader* read, const MemberWriter* write, int table) {
        MemberBinding& m = b.memberBindings.emplace_back();
        m.label = Label(b, name);
        m.owner = &b;
        m.read = read;
        m.write = write;
        lua_pushlightuserdata(L, &m);
        RawSet(L, table, name);
    };
    for (const FieldInfo& f : d.fields)
        addMember(f.name, f.read ? &f.read : nullptr, f.write ? &f.write : nullptr, members);
    for (const PropertyInfo& p : d.properties)
        if (!p.isStatic) addMember(p.name, p.read ? &p.read : nullptr, p.write ? &p.write : nullptr, members);
    std::map<std::string, std::vector<const MethodInfo*>> instance, statics;
    std::vector<std::string> instanceOrder, staticOrder;
    for (const MethodInfo& m : d.methods) {
        auto& group = m.isStatic ? statics : instance;
        auto& order = m.isStatic ? staticOrder : instanceOrder;
        if (!group.contains(m.name)) order.push_back(m.name);
        group[m.name].push_back(&m);
    }
    for (const std::string& name : instanceOrder)
        AddMethods(L, b, members, name, instance[name], false, &Entry<InstanceCall>);
    if (&d == &ClassOf<Component>()) AddComponentRoutines(L, core, b);
    MakeMetatable(L, b, members, true);

    // The class table: static operations and enumerations raw, static properties through its metatable.
    lua_createtable(L, 0, 8);
    const int table = lua_gettop(L);
    lua_createtable(L, 0, 4);
    const int staticMembers = lua_gettop(L);
    if (base) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->classTable);
        CopyEntries(L, lua_gettop(L), table);
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->staticMembers);
        CopyEntries(L, lua_gettop(L), staticMembers);
        lua_pop(L, 1);
    }
    for (const PropertyInfo& p : d.properties)
        if (p.isStatic) addMember(p.name, p.read ? &p.read : nullptr, p.write ? &p.write : nullptr, staticMembers);
    for (const std::string& name : staticOrder) AddMethods(L, b, table, name, statics[name], false, &Entry<StaticCall>);
    for (const EnumInfo& e : d.enums) {
        lua_createtable(L, 0, static_cast<int>(e.members.size()));
        for (auto& [memberName, value] : e.members) {
            lua_pushinteger(L, value);
            RawSet(L, lua_gettop(L) - 1, memberName);
        }
        RawSet(L, table, e.name);
    }
    lua_createtable(L, 0, 5);
    const int classMeta = lua_gettop(L);
    lua_pushvalue(L, staticMembers);
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<StaticIndex>, 2);
    RawSet(L, classMeta, "__index");
    lua_pushvalue(L, staticMembers);
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<StaticNewIndex>, 2);
    RawSet(L, classMeta, "__newindex");
    lua_pushlightuserdata(L, &b);
    lua_pushcclosure(L, &Entry<ClassToString>, 1);
    RawSet(L, classMeta, "__tostring");
    lua_setmetatable(L, table);
    lua_pushvalue(L, staticMembers);
    b.staticMembers = NewRef(L);
    lua_pushvalue(L, table);
    b.classTable = NewRef(L);

    PushNamespace(L, d.nameSpace);
    lua_pushvalue(L, table);
    RawSet(L, lua_gettop(L) - 1, d.name);
    lua_settop(L, top);
}

}  // namespace

void PushNamespace(lua_State* L, std::string_view path) {
    lua_pushglobaltable(L);
    while (!path.empty()) {
        const size_t dot = path.find('.');
        const std::string_view part = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        lua_pushlstring(L, part.data(), part.size());
        if (lua_rawget(L, -2) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
    }
}

const ClassBinding& Bind(Core& core, const ClassDescription& description) {
    if (auto it = core.bindings.find(&description); it != core.bindings.end()) return *it->second;
    const ClassBinding* base = description.base ? &Bind(core, *description.base) : nullptr;
    auto owned = std::make_unique<ClassBinding>();
    ClassBinding& b = *owned;
    core.bindings.emplace(&description, std::move(owned));
    b.description = &description;
    b.name = description.FullName();
    b.depth = base ? base->depth + 1 : 0;
    if (base) b.ancestors = base->ancestors;
    b.ancestors.push_back(&b);
    BuildClass(core.current, core, b, base);
    return b;
}

namespace {

std::unique_ptr<ClassBinding> BareBinding(lua_State* L, std::string name) {
    auto b = std::make_unique<ClassBinding>();
    b->name = std::move(name);
    b->ancestors.push_back(b.get());
    lua_createtable(L, 0, 2);
    const int members = lua_gettop(L);
    lua_pushcfunction(L, &IsNullMember);
    RawSet(L, members, "IsNull");
    lua_pushvalue(L, members);
    b->members = NewRef(L);
    MakeMetatable(L, *b, members, false);
    lua_pop(L, 1);
    return b;
}

int FunctionBoxGc(lua_State* L) {
    if (BoxHeader* h = TestBox(L, CoreOf(L), 1); h && h->kind == BoxKind::Function)
        reinterpret_cast<FunctionBox*>(h)->function = nullptr;
    return 0;
}

}  // namespace

void AddExtensionMethodsTo(Core& core, ClassBinding& target, const ClassDescription& from) {
    lua_State* L = core.current;
    std::map<std::string, std::vector<const MethodInfo*>> groups;
    std::vector<std::string> order;
    for (const MethodInfo& m : from.methods) {
        if (!m.isStatic || m.parameters.empty() || m.parameters[0].shape != ParamShape::Object) continue;
        if (!groups.contains(m.name)) order.push_back(m.name);
        groups[m.name].push_back(&m);
    }
    for (auto& [description, binding] : core.bindings) {
        if (!binding->IsA(target)) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, binding->members);
        for (const std::string& name : order) {
            std::vector<const MethodInfo*> fitting = groups[name];
            MethodBinding& mb = binding->methods.emplace_back();
            mb.label = Label(*binding, name);
            mb.owner = binding.get();
            mb.extension = true;
            mb.candidates = std::move(fitting);
            lua_pushlightuserdata(L, &mb);
            lua_pushcclosure(L, &Entry<StaticCall>, 1);
            RawSet(L, lua_gettop(L) - 1, name);
        }
        lua_pop(L, 1);
    }
}

void OpenBridge(lua_State* L, Core& core) {
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    core.objectCache = NewRef(L);

    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &FunctionBoxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushliteral(L, "host function");
    lua_setfield(L, -2, "__metatable");
    core.functionMetatable = NewRef(L);

    core.objectBinding = BareBinding(L, "Engine.Object");

    PushNamespace(L, "Engine");
    lua_pushcfunction(L, &IsNull);
    lua_setfield(L, -2, "IsNull");
    lua_pop(L, 1);
}

}  // namespace engine::script::detail
