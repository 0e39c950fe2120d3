// Arguments read from and results written to the Lua stack: the bridge's StackReader and StackWriter.

#include "engine/script/lua_core.h"

namespace engine::script::detail {

// ---- readers ------------------------------------------------------------------------------------------

// The value readers of a list or map, over the table at `table`: Element(j) pushes element j. Each read
// pushes the element, reads it, and pops it (a string stays valid: the table still holds it).
// `path` says where the table is inside argument `outer` ("element 2, key 'tags'"; empty: the argument).
template <class Self, class Base>
class ElementReader : public Base {
public:
    // The table index must be absolute, since reads push above the table and a relative index
    // would then point elsewhere.
    ElementReader(lua_State* L, Core& core, int table, size_t outer, std::string path)
        : _L(L), _core(core), _table(table), _outer(outer), _path(std::move(path)) {}

protected:
    // Pushes element j and reads it through a StackReader with a single slot, so elements go
    // through the same type checks and conversions as plain arguments.
    template <class F>
    auto At(size_t j, F&& f) {
        self().Element(j);
        // Pops the element on return and on a throw. The result is computed first, so f reads the
        // element while it is still on the stack.
        struct Pop {
            lua_State* L;
            ~Pop() { lua_pop(L, 1); }
        } pop{_L};
        StackReader one(_L, _core, lua_gettop(_L), 1);
        try {
            return f(one);
        } catch (const ArgumentError& e) {
            // The inner reader knows the element only as argument 0. The derived class rebuilds
            // the error with the outer argument's index and the element's place; other exceptions
            // pass through unchanged.
            throw self().Rethrown(e, j);
        }
    }
    // The derived class supplies Count, Element, Own and Rethrown, and they are reached by a
    // static cast to Self.
    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }

public:
    bool IsNil(size_t j) const override {
        // An index past the end counts as nil, so a caller may probe for optional elements without
        // a bounds check.
        if (j >= self().Count()) return true;
        self().Element(j);
        const bool nil = lua_isnil(_L, -1);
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
        // The element's table stays on the stack while the nested reader works on it, until
        // CloseSequence removes it. Passing Location(j) as the path lets deeper errors name the
        // whole way down.
        OpenTable(j, "list");
        return _nested.OpenList(_L, _core, _outer, Location(j));
    }
    void CloseSequence() override { _nested.Close(_L); }
    MapReader& OpenMap(size_t j) override {
        OpenTable(j, "table");
        return _nested.OpenMap(_L, _core, _outer, Location(j));
    }
    void CloseMap() override { _nested.Close(_L); }
    // Gives the type followed by the place, such as a type name and then " at element 3".
    std::string DescribeAt(size_t j) const override {
        self().Element(j);
        std::string text = TypeNameAt(_L, _core, -1) + Where(j);
        lua_pop(_L, 1);
        return text;
    }
    ArgumentError Mismatch(size_t j, std::string expected) const override {
        return ArgumentError(_outer, std::move(expected), DescribeAt(j));
    }

protected:
    // Pushes element j, which must be a table.
    void OpenTable(size_t j, const char* expected) {
        // Each nesting level keeps one table on the stack and needs a few slots for reading, such
        // as the key and value of lua_next, so room is claimed at each level.
        if (!lua_checkstack(_L, 4)) throw BridgeError("script stack overflow");
        self().Element(j);
        if (lua_type(_L, -1) != LUA_TTABLE) {
            // The type name is taken before the pop, and the pop comes before the throw, so a
            // failed open leaves the stack as it was.
            std::string got = TypeNameAt(_L, _core, -1);
            lua_pop(_L, 1);
            throw ArgumentError(_outer, expected, got + Where(j));
        }
    }

    // Element j's place in the argument, and the words that follow its type in an error.
    std::string Location(size_t j) const { return (_path.empty() ? "" : _path + ", ") + self().Own(j); }
    std::string Where(size_t j) const { return " at " + Location(j); }

    lua_State* _L;
    Core& _core;
    int _table;
    size_t _outer;
    std::string _path;
    // Holds at most one open nested list or map for this reader; opening another closes the
    // earlier one.
    NestedReaders _nested;
};

// A list argument: element j is t[j + 1].
class TableReader final : public ElementReader<TableReader, ArgumentReader> {
public:
    // The length is taken once, without __len. For a table with holes, lua_rawlen may return any
    // border, so elements after a nil may or may not be counted.
    TableReader(lua_State* L, Core& core, int table, size_t outer, std::string path)
        : ElementReader(L, core, table, outer, std::move(path)), _length(lua_rawlen(L, table)) {}
    size_t Count() const override { return _length; }
    // The host counts from 0 and Lua from 1, so j = 0 reads t[1]. The read is raw and does not run
    // __index.
    void Element(size_t j) const { lua_rawgeti(_L, _table, static_cast<lua_Integer>(j + 1)); }
    static std::string Own(size_t j) { return "element " + std::to_string(j + 1); }
    // A bad third element where an integer was expected gives "list of integer" as the expected
    // type, and what was got ends in " at element 3".
    ArgumentError Rethrown(const ArgumentError& e, size_t j) const {
        return ArgumentError(_outer, "list of " + e.expected, e.got + Where(j));
    }

private:
    size_t _length;
};

// A map argument: entry j is the value under its j-th key (in the table's own order).
class EntryReader final : public ElementReader<EntryReader, MapReader> {
public:
    // Walks the table once and copies its keys, because lua_next offers no access by position. The
    // copy gives every entry a fixed index j for Key, Find and Element.
    EntryReader(lua_State* L, Core& core, int table, size_t outer, std::string path)
        : ElementReader(L, core, table, outer, std::move(path)) {
        lua_pushnil(L);
        while (lua_next(L, table)) {
            // The key must be known to be a string before lua_tolstring sees it: converting a
            // number key in place would break the lua_next traversal.
            if (lua_type(L, -2) != LUA_TSTRING) {
                std::string got = TypeNameAt(L, core, -2);
                // Removes both the key and the value, so only the table is left on the stack when
                // the error is thrown.
                lua_pop(L, 2);
                throw ArgumentError(outer, "table with string keys",
                                    "a table with a key of type " + got + (_path.empty() ? "" : " at " + _path));
            }
            size_t n = 0;
            const char* key = lua_tolstring(L, -2, &n);
            _keys.emplace_back(key, n);
            // Pops the value but keeps the key, which the next lua_next call needs to continue.
            lua_pop(L, 1);
        }
    }
    size_t Count() const override { return _keys.size(); }
    std::string_view Key(size_t j) const override { return _keys.at(j); }
    // A linear search over the copied keys that gives npos when the key is absent. Keys in a Lua
    // table are unique, so the first match is the only one.
    size_t Find(std::string_view key) const override {
        for (size_t j = 0; j < _keys.size(); ++j)
            if (_keys[j] == key) return j;
        return npos;
    }
    // Looks the value up again by its copied key, without metamethods. An entry removed from the
    // table after the reader was opened reads as nil.
    void Element(size_t j) const {
        const std::string& key = _keys.at(j);
        lua_pushlstring(_L, key.data(), key.size());
        lua_rawget(_L, _table);
    }
    std::string Own(size_t j) const { return "key '" + _keys.at(j) + "'"; }
    ArgumentError Rethrown(const ArgumentError& e, size_t j) const {
        return ArgumentError(_outer, e.expected, e.got + Where(j));
    }

private:
    std::vector<std::string> _keys;
};

// Clearing the pointers makes a second call harmless and lets Close see that nothing is open.
void NestedReaders::Drop() {
    delete _list;
    delete _map;
    _list = nullptr;
    _map = nullptr;
}

// With nothing open, _table has no meaning and the stack must stay untouched. Otherwise only the
// table's own slot is taken out, and values above it move down by one.
void NestedReaders::Close(lua_State* L) {
    if (!_list && !_map) return;
    Drop();
    lua_remove(L, _table);
}

ArgumentReader& NestedReaders::OpenList(lua_State* L, Core& core, size_t outer, std::string path) {
    // The new table is already on top when this runs. Closing an earlier one removes a slot
    // beneath it, so the index is read only afterwards: with the old table at 5 and the new one at
    // 6, the new one ends up at 5.
    Close(L);
    _table = lua_gettop(L);
    _list = new TableReader(L, core, _table, outer, std::move(path));
    return *_list;
}

MapReader& NestedReaders::OpenMap(lua_State* L, Core& core, size_t outer, std::string path) {
    Close(L);
    _table = lua_gettop(L);
    // The EntryReader constructor throws on a key that is not a string. _map is still null then
    // and a later Close would skip the table, so it is removed here.
    try {
        _map = new EntryReader(L, core, _table, outer, std::move(path));
    } catch (...) {
        lua_remove(L, _table);
        throw;
    }
    return *_map;
}

// Throws on every path, and the readers that end with it rely on that to have no return value
// there. An argument that was not passed is reported as "no value", apart from an explicit nil.
void StackReader::Fail(size_t i, std::string expected) const {
    throw ArgumentError(i, std::move(expected), Present(i) ? TypeNameAt(_L, _core, Slot(i)) : "no value");
}

// A missing argument and an explicit nil are treated alike.
bool StackReader::IsNil(size_t i) const {
    return !Present(i) || lua_isnil(_L, Slot(i));
}

// Only a real boolean is accepted; Lua's truthiness is not applied, so nil or 0 is an error.
bool StackReader::ReadBool(size_t i) {
    if (Present(i) && lua_type(_L, Slot(i)) == LUA_TBOOLEAN) return lua_toboolean(_L, Slot(i));
    Fail(i, "boolean");
}

// A float with an exact integer value is accepted, so 3.0 reads as 3 while 3.5 gets its own
// message. The type check refuses numeric strings such as "3", which lua_tointegerx alone would
// convert.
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
    // Integers are accepted too and converted to double, so magnitudes above 2^53 may be rounded.
    if (Present(i) && lua_type(_L, Slot(i)) == LUA_TNUMBER) return lua_tonumber(_L, Slot(i));
    Fail(i, "number");
}

// Nil gives an empty view. Otherwise the view points into Lua's own string, zero bytes included,
// and is good only while the stack or a table still holds that string.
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
    // A box whose object is gone reads as null, just like nil; only a value of the wrong type is
    // an error.
    return box->Alive() ? box->object : nullptr;
}

std::shared_ptr<Asset> StackReader::ReadAsset(size_t i) {
    if (IsNil(i)) return nullptr;
    HostBox* box = TestHostBox(_L, _core, Slot(i));
    // A host object that carries no asset pointer is refused, because the caller receives shared
    // ownership.
    if (!box || !box->asset) Fail(i, "asset");
    return box->asset;
}

Value StackReader::ReadValue(size_t i, ValueKind kind) {
    // Returns a pointer into the script's own box, and the cases below copy the floats out at
    // once. The name table has no entry for kind 0, hence the - 1.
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
        // Enums are read as plain integers, with no check here that the number is one of the
        // enum's values.
        case ValueKind::Enum:
            return ReadInt(i);
        case ValueKind::Float:
            return ReadFloat(i);
        case ValueKind::String:
            // The Value needs its own copy, since the view depends on the string staying alive in
            // Lua.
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
    // GeometryKind answers Object for a kind that is not geometry, and such a request fails with
    // "value" as the expected type.
    const BoxKind box = GeometryKind(kind);
    BoxHeader* h = Present(i) && box != BoxKind::Object ? TestBox(_L, _core, Slot(i)) : nullptr;
    if (!h || h->kind != box) Fail(i, box != BoxKind::Object ? GeometryName(box) : "value");
    const float* f = reinterpret_cast<GeometryBox*>(h)->f;
    // Copies no more than the smaller of the two sizes: a shorter span gets the leading floats,
    // and the extra places of a longer one are left untouched.
    for (size_t k = 0; k < out.size() && k < static_cast<size_t>(GeometryFloats(box)); ++k) out[k] = f[k];
}

std::shared_ptr<ForeignFunction> StackReader::ReadFunction(size_t i) {
    if (IsNil(i)) return nullptr;
    if (lua_type(_L, Slot(i)) != LUA_TFUNCTION) Fail(i, "function");
    // The reference keeps the function from being collected after the call that passed it has
    // ended.
    return std::make_shared<LuaFunction>(MakeRef(_L, _core, Slot(i)));
}

std::shared_ptr<AsyncOperation> StackReader::ReadOperation(size_t i) {
    if (IsNil(i)) return nullptr;
    if (BoxHeader* h = TestBox(_L, _core, Slot(i))) {
        if (h->kind == BoxKind::Operation) return reinterpret_cast<OperationBox*>(h)->operation;
        if (h->kind == BoxKind::Object) {
            auto* box = reinterpret_cast<HostBox*>(h);
            // An asset may itself be an operation. The pointer returned below shares the asset's
            // ownership while pointing at the operation, so holding it keeps the asset alive;
            // without an asset there would be no ownership to share.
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

// Pushes a second reference to the table for the nested reader to own. Closing removes that slot,
// and the argument itself keeps its place.
void StackReader::PushTable(size_t i, const char* expected) {
    if (!Present(i) || lua_type(_L, Slot(i)) != LUA_TTABLE) Fail(i, expected);
    if (!lua_checkstack(_L, 4)) throw BridgeError("script stack overflow");
    lua_pushvalue(_L, Slot(i));
}

ArgumentReader& StackReader::OpenSequence(size_t i) {
    PushTable(i, "list");
    // The empty path makes errors about direct elements start at the argument itself.
    return _nested.OpenList(_L, _core, i, {});
}

void StackReader::CloseSequence() {
    _nested.Close(_L);
}

MapReader& StackReader::OpenMap(size_t i) {
    PushTable(i, "table");
    return _nested.OpenMap(_L, _core, i, {});
}

void StackReader::CloseMap() {
    _nested.Close(_L);
}

void StackReader::ReadScript(size_t i, ParamShape shape, ScriptValue& out) {
    // Nil clears the output for every shape, table and function parameters included, so the type
    // checks below see only real values.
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

// Stores the value on top of the stack in the innermost open container. For a list, next is the
// last index written, so the first value goes to 1. For a map it is a flag: 1 while a key waits
// for its value, 0 otherwise.
void StackWriter::CommitInto(Sequence& s) {
    if (!s.map) {
        lua_rawseti(_L, s.table, ++s.next);
        return;
    }
    // Without a waiting key, lua_rawset would take whatever lies under the value as the key.
    if (s.next == 0) throw BridgeError("a map entry was written without its key");
    lua_rawset(_L, s.table);  // the key and the value
    s.next = 0;
    // Gives back the slot WriteKey took for the key; the value's slot was never deducted.
    ++_free;
}

// The writers share this order: room first, then exactly one push, then Commit. In a list, nil
// leaves a hole but still advances the index, so writing nil and then 5 puts 5 at t[2]; in a map
// the key stays absent.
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
    // PushGeometry receives only a pointer, so the length has to be checked here. The check comes
    // before the push, and a refused call leaves the stack unchanged.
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
    // A registry reference means something only in the state that made it. A null function also
    // fails this test and is written as nil.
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

// The count only sizes the table in advance; writing more or fewer entries is fine. The depth is
// checked before the push, so a refused call leaves no table behind.
void StackWriter::Open(size_t count, bool map) {
    if (_depth == static_cast<int>(std::size(_sequences))) throw BridgeError("lists and maps nested too deep");
    Room();
    if (map)
        lua_createtable(_L, 0, static_cast<int>(count));
    else
        lua_createtable(_L, static_cast<int>(count), 0);
    // The table stays on the stack while its entries are written, so its slot is deducted until
    // Close.
    --_free;
    _sequences[_depth++] = {lua_gettop(_L), 0, map};
}

void StackWriter::Close(bool map) {
    // Containers must end in reverse order of their beginning, each by the end call of its own
    // kind.
    if (_depth == 0 || _sequences[_depth - 1].map != map)
        throw BridgeError(map ? "a map ended that was not begun" : "a list ended that was not begun");
    if (map && _sequences[_depth - 1].next != 0) throw BridgeError("a map key was written without its value");
    // The depth drops before Commit, so the finished table is stored in the container around it
    // and not in itself. For a list inside a map, the table becomes the value of the key written
    // just before BeginSequence.
    --_depth;
    ++_free;  // Commit counts the table again
    Commit();
}

void StackWriter::BeginSequence(size_t count) {
    Open(count, false);
}

void StackWriter::EndSequence() {
    Close(false);
}

void StackWriter::BeginMap(size_t count) {
    Open(count, true);
}

// Pushes the key and leaves it waiting on the stack. The next value written, which may be a whole
// nested list or map, completes the entry; writing the same key twice keeps the later value.
void StackWriter::WriteKey(std::string_view key) {
    if (_depth == 0 || !_sequences[_depth - 1].map) throw BridgeError("a map key was written outside a map");
    Sequence& s = _sequences[_depth - 1];
    // A second key would leave the first one stranded on the stack, so each key must get its value
    // before the next.
    if (s.next != 0) throw BridgeError("a map key was written without its value");
    Room();
    lua_pushlstring(_L, key.data(), key.size());
    // The key holds its slot until CommitInto stores the pair, and that is where the count is
    // restored.
    --_free;
    s.next = 1;
}

void StackWriter::EndMap() {
    Close(true);
}

void StackWriter::WriteScript(const ScriptValue& v) {
    Room();
    PushScriptValue(_L, _core, v);
    Commit();
}

}  // namespace engine::script::detail
