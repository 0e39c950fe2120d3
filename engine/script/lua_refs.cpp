// Held references, tables and functions from the host's side, and calls from the host into scripts.
#include "engine/script/lua_core.h"

namespace engine::script {

namespace detail {

// Puts the new holder at the head of the core's doubly linked list. The holder is its own list
// node, so it must be unlinked before its memory goes.
RefHolder::RefHolder(Core* owner, int reference) : core(owner), ref(reference) {
    next = core->holders;
    if (next) next->prev = this;
    core->holders = this;
}

namespace {
// Takes a holder out of its core's list. The head has no prev, so for it the core's list pointer
// moves on instead. It reads h.core, so callers clear that field afterwards, not before.
void Unlink(RefHolder& h) {
    if (h.prev)
        h.prev->next = h.next;
    else
        h.core->holders = h.next;
    if (h.next) h.next->prev = h.prev;
    h.prev = h.next = nullptr;
}

// Restores the stack top on every way out.
struct KeepTop {
    // The stack to restore; the top is recorded at construction, so values pushed earlier stay and
    // those pushed later are dropped.
    lua_State* L;
    int top;
    explicit KeepTop(lua_State* state) : L(state), top(lua_gettop(state)) {}
    ~KeepTop() { lua_settop(L, top); }
};

// Runs as a Lua C function under ProtectedCall, because an __index metamethod may raise an error.
// Slot 1 is the table and slot 2 the key, which lua_gettable replaces with the value returned.
int GetTable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// The writing counterpart, protected for the sake of __newindex: slot 1 is the table, slot 2 the
// key and slot 3 the value, and nothing is returned.
int SetTable(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}
}  // namespace

RefHolder::~RefHolder() {
    // A disposed holder has no core, and its registry slot was freed then. Going on would queue
    // the same slot again, perhaps after Lua has given it to another value.
    if (!core) return;
    // Not released here: a holder can die anywhere (inside a finalizer, deep in a call); the tick does it.
    core->released.push_back(ref);
    Unlink(*this);
}

// Frees the registry slot at once instead of queueing it as the destructor does, so it has to be
// called where the Lua state may be used. A second call does nothing.
void RefHolder::Dispose() {
    if (!core) return;
    luaL_unref(core->current, LUA_REGISTRYINDEX, ref);
    Unlink(*this);
    // Cleared last, since both the unref and Unlink need it. From here on LiveCore rejects this
    // holder and the destructor returns early.
    core = nullptr;
}

// The common gate before a reference is used: it turns a null holder, or one without a core, into
// a ScriptError, so callers can use the returned core without a check of their own.
Core& LiveCore(const RefHolder* holder) {
    if (!holder || !holder->core)
        throw ScriptError("the script reference is empty, disposed, or its runtime is gone", "");
    return *holder->core;
}

// luaL_ref pops the value it stores, so a copy is pushed first. The value at index stays where it
// was and the stack ends at its old height.
std::shared_ptr<RefHolder> MakeRef(lua_State* L, Core& core, int index) {
    lua_pushvalue(L, index);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<RefHolder>(&core, ref);
}

// Pushes exactly one value. The slot number has a meaning just in the registry of the holder's own
// core, so callers make sure that L belongs to it.
void PushRef(lua_State* L, const RefHolder& holder) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, holder.ref);
}

// ---- calls ---------------------------------------------------------------------------------------------

namespace {
// Each kind pushes exactly one value, since CallFrame passes the number of arguments to lua_pcall
// as the number of stack slots.
void PushArg(lua_State* L, Core& core, const Arg& a) {
    switch (a.kind) {
        case Arg::Kind::Nil:
            lua_pushnil(L);
            break;
        case Arg::Kind::Bool:
            lua_pushboolean(L, a.b);
            break;
        case Arg::Kind::Int:
            lua_pushinteger(L, a.i);
            break;
        case Arg::Kind::Float:
            lua_pushnumber(L, a.d);
            break;
        case Arg::Kind::String:
            // The length is passed along, so the text needs no terminator and may contain zero
            // bytes.
            lua_pushlstring(L, static_cast<const char*>(a.p), a.size);
            break;
        case Arg::Kind::Object:
            PushObject(L, core, a.object);
            break;
        case Arg::Kind::Asset:
            PushAsset(L, core, *static_cast<const std::shared_ptr<Asset>*>(a.p));
            break;
        case Arg::Kind::Ref: {
            const auto& ref = *static_cast<const ScriptRef*>(a.p);
            // A reference that is disposed, or that belongs to another runtime, is passed as nil:
            // its slot number would pick an unrelated value in this registry.
            if (ref.Valid() && ref.Holder()->core == &core)
                PushRef(L, *ref.Holder());
            else
                lua_pushnil(L);
            break;
        }
        case Arg::Kind::Value:
            PushScriptValue(L, core, *static_cast<const ScriptValue*>(a.p));
            break;
        case Arg::Kind::Vector2: {
            const auto& v = *static_cast<const Vector2*>(a.p);
            // PushVector is given four floats whatever the kind, so the shorter vectors are padded
            // with zeros.
            const float f[4] = {v.x, v.y, 0, 0};
            PushVector(L, core, BoxKind::Vector2, f);
            break;
        }
        case Arg::Kind::Vector3: {
            const auto& v = *static_cast<const Vector3*>(a.p);
            const float f[4] = {v.x, v.y, v.z, 0};
            PushVector(L, core, BoxKind::Vector3, f);
            break;
        }
        case Arg::Kind::Quaternion: {
            const auto& v = *static_cast<const Quaternion*>(a.p);
            const float f[4] = {v.x, v.y, v.z, v.w};
            PushVector(L, core, BoxKind::Quaternion, f);
            break;
        }
        case Arg::Kind::Color: {
            const auto& v = *static_cast<const Color*>(a.p);
            const float f[4] = {v.r, v.g, v.b, v.a};
            PushVector(L, core, BoxKind::Color, f);
            break;
        }
    }
}
}  // namespace

// From the host's top level (no script running on the main thread: the frame loop) the message handler
// that always sits at the bottom of the main stack serves, and nothing else stays behind: the common case
// of a frame callback costs what the bare Lua C API costs plus the handler.
CallFrame::CallFrame(const ScriptRef& function, const Arg* args, int count, int results)
    : _core(&LiveCore(function.Holder().get())), _L(_core->current) {
    const bool topLevel = _L == _core->L && _core->depth == 0 && results >= 0;
    // With nothing running, Lua keeps LUA_MINSTACK free slots above the top (it never shrinks a stack
    // below that), so a short call needs no check there.
    if ((!topLevel || count + 2 > LUA_MINSTACK) && !lua_checkstack(_L, count + 3))
        throw ScriptError("script stack overflow", "");
    // The value -1 marks the top-level case, where Restore pops results by count. Otherwise this
    // is the height to cut back to. With a top of 7, the handler goes to slot 8 and the function
    // to 9, and after the call the first result is in slot 9.
    const int restore = topLevel ? -1 : lua_gettop(_L);
    const int handler = topLevel ? 1 : restore + 1;
    if (!topLevel) lua_pushcfunction(_L, &MessageHandler);
    detail::PushRef(_L, *function.Holder());
    try {
        for (int i = 0; i < count; ++i) PushArg(_L, *_core, args[i]);
    } catch (...) {
        lua_pop(_L, topLevel ? count + 1 : lua_gettop(_L) - restore);
        throw;
    }
    // lua_pcall removes the function and its arguments either way and leaves the results or one
    // error value. A negative result count asks for whatever the function returns.
    if (lua_pcall(_L, count, results < 0 ? LUA_MULTRET : results, handler) != LUA_OK) {
        // Read while the error value is still on the stack; the pop below drops it.
        ScriptError error = ErrorAt(_L, -1);
        if (topLevel)
            lua_pop(_L, 1);
        else
            lua_settop(_L, restore);
        // A constructor that throws gets no destructor call, which is why the stack has been put
        // back by hand just above.
        throw error;
    }
    _base = restore;
    // With an open result count, everything above the handler is a result: with restore at 7 and a
    // top of 10 there are 10 - 7 - 1 = 2, and the first is in slot 10 - 2 + 1 = 9.
    _results = results >= 0 ? results : lua_gettop(_L) - restore - 1;
    if (_results > 0) _first = lua_gettop(_L) - _results + 1;
}

// Cutting to the saved height also drops the handler pushed for this call. At the top level just
// the results are popped, so the shared handler in slot 1 survives; this needs the results to be
// the topmost values.
void CallFrame::Restore() {
    if (_base >= 0)
        lua_settop(_L, _base);
    else
        lua_pop(_L, _results);
}

namespace {
// The 0-based i is shown counting from 1, so a failing ReadInt(0) speaks of "result 1".
[[noreturn]] void BadResult(lua_State* L, const Core& core, int slot, size_t i, const char* wanted) {
    throw ScriptError("result " + std::to_string(i + 1) + ": " + wanted + " expected, got " +
                          (lua_gettop(L) >= slot ? TypeNameAt(L, core, slot) : "no value"),
                      "");
}
}  // namespace

// Strict: nil or a number is an error here, not false or true as in a Lua condition.
bool CallFrame::ReadBool(size_t i) const {
    const int slot = _first + static_cast<int>(i);
    if (i < ResultCount() && lua_type(_L, slot) == LUA_TBOOLEAN) return lua_toboolean(_L, slot);
    BadResult(_L, *_core, slot, i, "boolean");
}

int64_t CallFrame::ReadInt(size_t i) const {
    const int slot = _first + static_cast<int>(i);
    // The type test keeps out numeric strings such as "10", which lua_tointegerx would convert. A
    // float passes if its value is integral: 3.0 gives 3, while 3.5 leaves ok at 0 and ends in the
    // error.
    if (i < ResultCount() && lua_type(_L, slot) == LUA_TNUMBER) {
        int ok = 0;
        const lua_Integer v = lua_tointegerx(_L, slot, &ok);
        if (ok) return v;
    }
    BadResult(_L, *_core, slot, i, "integer");
}

double CallFrame::ReadFloat(size_t i) const {
    const int slot = _first + static_cast<int>(i);
    // Integers are accepted too and become doubles, so beyond 2^53 they may be rounded.
    if (i < ResultCount() && lua_type(_L, slot) == LUA_TNUMBER) return lua_tonumber(_L, slot);
    BadResult(_L, *_core, slot, i, "number");
}

std::string CallFrame::ReadString(size_t i) const {
    const int slot = _first + static_cast<int>(i);
    // The type is tested first because lua_tolstring would accept a number and turn the stack slot
    // itself into a string. The text is copied, as Lua may free it once it leaves the stack.
    if (i < ResultCount() && lua_type(_L, slot) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(_L, slot, &n);
        return std::string(s, n);
    }
    BadResult(_L, *_core, slot, i, "string");
}

ScriptValue CallFrame::ReadValue(size_t i) const {
    // Unlike the typed readers, a missing result is not an error here but a default ScriptValue.
    if (i >= ResultCount()) return {};
    return ToScriptValue(_L, *_core, _first + static_cast<int>(i));
}

// ---- script functions as host callbacks ---------------------------------------------------------------

void LuaFunction::Call(void (*writeArgs)(ResultWriter&, const void*), const void* args, size_t results,
                       void (*readResults)(ArgumentReader&, void*), void* out) {
    // The two callbacks carry the typed work through untyped pointers: writeArgs pushes the
    // arguments and readResults takes the results. The Restore object resets the stack on every
    // way out, also when either callback throws.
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
    // writer.Count() tells how many arguments writeArgs pushed. The handler is in slot 1 at the
    // top level, otherwise right above base.
    ProtectedCall(L, topLevel ? 1 : base + 1, writer.Count(), static_cast<int>(results));
    if (readResults) {
        // The reader starts at the first result: with base 4, the handler in slot 5 and two
        // results in 6 and 7, that is 7 - 2 + 1 = 6. Without readResults the results are simply
        // dropped.
        StackReader reader(L, core, lua_gettop(L) - static_cast<int>(results) + 1, static_cast<int>(results));
        try {
            readResults(reader, out);
        } catch (const ArgumentError& e) {
            // The reader reports a bad value as an argument, but here it is something the script
            // returned, so the error is reworded as a result and counted from 1.
            throw ScriptError("result " + std::to_string(e.index + 1) + " of a script callback: " + e.what(), "");
        }
    }
}

}  // namespace detail

using detail::Core;
using detail::KeepTop;
using detail::LiveCore;

// ---- ScriptRef ----------------------------------------------------------------------------------------

void ScriptRef::Dispose() {
    // The holder itself is disposed, so other references that share it become invalid as well.
    if (_holder) _holder->Dispose();
}

bool ScriptRef::operator==(const ScriptRef& other) const {
    // Two invalid references are equal, and an invalid one differs from any valid one. Past this
    // line both have a core.
    if (!Valid() || !other.Valid()) return Valid() == other.Valid();
    if (_holder == other._holder) return true;
    if (_holder->core != other._holder->core) return false;
    lua_State* L = _holder->core->current;
    KeepTop keep(L);
    detail::PushRef(L, *_holder);
    detail::PushRef(L, *other._holder);
    // The same table referenced twice has two slots, so the values themselves are compared. The
    // comparison is raw: no __eq runs, so no script error can arise here.
    return lua_rawequal(L, -1, -2);
}

ScriptRuntime* ScriptRef::Runtime() const {
    return Valid() ? _holder->core->owner : nullptr;
}

// ---- ScriptTable --------------------------------------------------------------------------------------

namespace {

// pushKey must push exactly one value, as the protected call counts two arguments: table and key.
// The result is converted before KeepTop drops it together with the handler.
template <class PushKey>
ScriptValue TableGet(const std::shared_ptr<detail::RefHolder>& holder, PushKey&& pushKey) {
    Core& core = LiveCore(holder.get());
    lua_State* L = core.current;
    KeepTop keep(L);
    const int handler = lua_gettop(L) + 1;
    lua_pushcfunction(L, &detail::MessageHandler);
    lua_pushcfunction(L, &detail::GetTable);
    detail::PushRef(L, *holder);
    pushKey(L);
    detail::ProtectedCall(L, handler, 2, 1);
    return detail::ToScriptValue(L, core, -1);
}

// Three arguments go in and nothing comes back. Without a __newindex that decides otherwise, a nil
// value removes the key.
template <class PushKey>
void TableSet(const std::shared_ptr<detail::RefHolder>& holder, PushKey&& pushKey, const ScriptValue& value) {
    Core& core = LiveCore(holder.get());
    lua_State* L = core.current;
    KeepTop keep(L);
    const int handler = lua_gettop(L) + 1;
    lua_pushcfunction(L, &detail::MessageHandler);
    lua_pushcfunction(L, &detail::SetTable);
    detail::PushRef(L, *holder);
    pushKey(L);
    detail::PushScriptValue(L, core, value);
    detail::ProtectedCall(L, handler, 3, 0);
}

}  // namespace

ScriptValue ScriptTable::Get(std::string_view key) const {
    return TableGet(_holder, [&](lua_State* L) { lua_pushlstring(L, key.data(), key.size()); });
}

// The index goes to Lua unshifted, so the first item of an ordinary sequence is at 1.
ScriptValue ScriptTable::Get(int64_t index) const {
    return TableGet(_holder, [&](lua_State* L) { lua_pushinteger(L, index); });
}

void ScriptTable::Set(std::string_view key, const ScriptValue& value) const {
    TableSet(
        _holder, [&](lua_State* L) { lua_pushlstring(L, key.data(), key.size()); }, value);
}

void ScriptTable::Set(int64_t index, const ScriptValue& value) const {
    TableSet(
        _holder, [&](lua_State* L) { lua_pushinteger(L, index); }, value);
}

// A missing key or a value of another type gives an empty function rather than an error; calling
// that one throws in LiveCore.
ScriptFunction ScriptTable::GetFunction(std::string_view key) const {
    ScriptValue v = Get(key);
    if (auto* f = v.TryGet<ScriptFunction>()) return *f;
    return {};
}

ScriptTable ScriptTable::GetTable(std::string_view key) const {
    ScriptValue v = Get(key);
    if (auto* t = v.TryGet<ScriptTable>()) return *t;
    return {};
}

size_t ScriptTable::Length() const {
    Core& core = LiveCore(_holder.get());
    lua_State* L = core.current;
    KeepTop keep(L);
    detail::PushRef(L, *_holder);
    // The raw length ignores __len, so no script code runs. In a table with holes it may be any
    // border, not the number of entries.
    return lua_rawlen(L, -1);
}

// Copies the pairs in the unspecified order of lua_next. __pairs is not consulted, and a reference
// to something other than a table gives an empty list.
std::vector<std::pair<ScriptValue, ScriptValue>> ScriptTable::Entries() const {
    Core& core = LiveCore(_holder.get());
    lua_State* L = core.current;
    KeepTop keep(L);
    detail::PushRef(L, *_holder);
    std::vector<std::pair<ScriptValue, ScriptValue>> out;
    if (lua_type(L, -1) != LUA_TTABLE) return out;
    const int table = lua_gettop(L);
    lua_pushnil(L);
    // lua_next pops the previous key and pushes the next key and its value; the nil above starts
    // the walk. At the end it pushes nothing.
    while (lua_next(L, table)) {
        out.emplace_back(detail::ToScriptValue(L, core, -2), detail::ToScriptValue(L, core, -1));
        // Drops just the value: the key has to stay on top to find the next entry.
        lua_pop(L, 1);
    }
    return out;
}

// ---- ScriptFunction -----------------------------------------------------------------------------------

std::vector<ScriptValue> ScriptFunction::CallMulti() const {
    return CallMulti(std::vector<ScriptValue>{});
}

std::vector<ScriptValue> ScriptFunction::CallMulti(const std::vector<ScriptValue>& args) const {
    std::vector<detail::Arg> packed;
    packed.reserve(args.size());
    for (const ScriptValue& a : args) packed.push_back(detail::MakeArg(a));
    // The -1 asks for all results. They live on the Lua stack for as long as the frame does, so
    // they are copied out before it ends.
    detail::CallFrame frame(*this, packed.data(), static_cast<int>(packed.size()), -1);
    std::vector<ScriptValue> out;
    out.reserve(frame.ResultCount());
    for (size_t i = 0; i < frame.ResultCount(); ++i) out.push_back(frame.ReadValue(i));
    return out;
}

// ---- ScriptValue --------------------------------------------------------------------------------------

ScriptRef ScriptValue::AsRef() const {
    // Tables and functions are cut down to their ScriptRef part, which shares the holder:
    // disposing the returned reference disposes the value's own one too.
    if (auto* t = TryGet<ScriptTable>()) return *t;
    if (auto* f = TryGet<ScriptFunction>()) return *f;
    if (auto* r = TryGet<ScriptRef>()) return *r;
    throw ScriptError("a script reference expected, got " + std::string(TypeName(GetType())), "");
}

std::string_view ScriptValue::TypeName(Type type) {
    switch (type) {
        case Type::Nil:
            return "nil";
        case Type::Boolean:
            return "boolean";
        case Type::Integer:
            return "integer";
        case Type::Float:
            return "float";
        case Type::String:
            return "string";
        case Type::Vector2:
            return "Engine.Vector2";
        case Type::Vector3:
            return "Engine.Vector3";
        case Type::Quaternion:
            return "Engine.Quaternion";
        case Type::Color:
            return "Engine.Color";
        case Type::Object:
            return "object";
        case Type::Asset:
            return "asset";
        case Type::Table:
            return "table";
        case Type::Function:
            return "function";
        case Type::Other:
            return "script value";
    }
    // Reached just for a number outside the enumeration; the switch has no default.
    return "?";
}

bool ScriptValue::operator==(const ScriptValue& other) const {
    // No conversion is tried: values held as different alternatives are unequal.
    if (_v.index() != other._v.index()) return false;
    return std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            // The indices match, so this get cannot throw. References go to ScriptRef's
            // comparison, and floating-point parts compare as usual, so a NaN makes a value
            // unequal to itself.
            const T& b = std::get<T>(other._v);
            if constexpr (std::is_same_v<T, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<T, Quaternion>)
                return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
            else if constexpr (std::is_same_v<T, Color>)
                return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
            else if constexpr (std::is_base_of_v<ScriptRef, T>)
                return static_cast<const ScriptRef&>(a) == b;
            else
                return a == b;
        },
        _v);
}

}  // namespace engine::script
