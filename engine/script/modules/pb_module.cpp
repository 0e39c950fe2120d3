// The "pb" module: protobuf schemas from FileDescriptorSets, and encode/decode between Lua tables and bytes.

#include <google/protobuf/descriptor.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/script/modules/json_lua.h"
#include "engine/script/modules/lua_guard.h"
#include "engine/script/modules/lua_userdata.h"
#include "engine/script/modules/modules.h"
#include "engine/script/modules/pb_buffer.h"
#include "engine/script/modules/pb_codec.h"
#include "engine/script/modules/pb_state.h"
#include "engine/script/modules/pb_values.h"

namespace engine::script::modules::pb {

namespace {

using FD = google::protobuf::FieldDescriptor;

// Takes an explicit length, so text with zero bytes in it arrives whole. PbEncode and PbFromHex
// depend on that, as they push raw bytes through here.
void PushText(lua_State* L, std::string_view text) {
    lua_pushlstring(L, text.data(), text.size());
}

// The reference points into the schema that `state` holds at this moment. A caller that goes on to
// run hooks must first copy `state.schema`, because a hook may call pb.load or pb.clear and
// replace it.
const PbType& CheckType(lua_State* L, const PbState& state, int arg) {
    const std::string_view name = CheckStringArg(L, arg);
    const PbType* type = state.schema->Find(name);
    if (type == nullptr) throw ScriptError("type '" + std::string(name) + "' does not exists", arg);
    return *type;
}

const PbType& CheckMessageType(lua_State* L, const PbState& state, int arg) {
    const PbType& type = CheckType(L, state, arg);
    if (type.kind != PbType::Kind::Message) throw ScriptError("'" + type.fullName + "' is not a message type", arg);
    return type;
}

// Load returns a separate schema instead of changing the current one, so a failed load leaves the
// state as it was and answers false, the position reached and the error text. Success answers true
// and the position.
int PushLoadResult(lua_State* L, PbState& state, int stateIndex, BytesView bytes) {
    std::size_t position = 0;
    std::string error;
    auto next = state.schema->Load(reinterpret_cast<const uint8_t*>(bytes.data), bytes.size, position, error);
    if (!next) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, static_cast<lua_Integer>(position));
        PushText(L, error);
        return 3;
    }
    state.schema = std::move(next);
    // The defaults cache is keyed by PbType address (see the lua_rawsetp in PbDefaults), and those
    // addresses belong to the schema just replaced.
    ResetDefaultsCache(L, stateIndex);
    lua_pushboolean(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(position));
    return 2;
}

int PbLoad(lua_State* L) {
    // Cuts or pads the stack to one slot, so slot 1 exists even for a call without arguments and
    // the state lands right above it.
    lua_settop(L, 1);
    return LoadIntoCurrentState(L, CheckBytes(L, 1));
}

int PbLoadFile(lua_State* L) {
    const std::string path(CheckStringArg(L, 1));
    std::string contents;
    int errorNumber = 0;
    // A file that can't be read answers nil, a message and the errno value, in the manner of Lua's
    // io functions. A file that is read but doesn't parse answers with the false form of
    // PushLoadResult instead.
    if (!ReadWholeFile(path, contents, errorNumber)) {
        lua_pushnil(L);
        PushText(L, path + ": " + std::strerror(errorNumber));
        lua_pushinteger(L, errorNumber);
        return 3;
    }
    auto state = PushCurrentState(L);
    return PushLoadResult(L, *state, lua_gettop(L), BytesView{contents.data(), contents.size()});
}

// Drops the per-name entries of a type from a hook or defaults table.
void DropNamed(lua_State* L, int stateIndex, StateSlot slot, const std::string& name) {
    // The stack holds the table, the name and nil when lua_rawset runs, hence index -3. Assigning
    // nil removes the entry, and a name without an entry is no error.
    PushStateSlot(L, stateIndex, slot);
    PushText(L, name);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Three forms: no name empties the schema, hooks and user defaults; a name alone drops that type;
// a name and a field drop one field. The options of the state are left alone in each form.
int PbClear(lua_State* L) {
    lua_settop(L, 2);
    auto state = PushCurrentState(L);
    const int stateIndex = lua_gettop(L);
    if (lua_isnoneornil(L, 1)) {
        state->schema = std::make_shared<PbSchema>();
        state->decodeHookTypes.clear();
        state->encodeHookTypes.clear();
        state->userDefaultTypes.clear();
        // Gives each slot numbered from kUserDefaults to kEncodeHooks a new table. The range
        // follows the numbering of StateSlot, so reordering that enum changes what gets cleared
        // here.
        for (int slot = kUserDefaults; slot <= kEncodeHooks; ++slot) {
            lua_newtable(L);
            lua_setiuservalue(L, stateIndex, slot);
        }
    } else if (lua_isnoneornil(L, 2)) {
        const std::string_view name = CheckStringArg(L, 1);
        // Full names are stored without the leading dot that pb.type shows, so ".a.M" must become
        // "a.M" to match the keys of the sets and tables below. The test for an empty name comes
        // first because front() needs a character.
        std::string fullName(name.substr(!name.empty() && name.front() == '.' ? 1 : 0));
        // The state is pointed at another schema object, so an encode or decode in progress keeps
        // working on the one it holds a shared pointer to.
        state->schema = state->schema->WithoutType(fullName);
        state->decodeHookTypes.erase(fullName);
        state->encodeHookTypes.erase(fullName);
        state->userDefaultTypes.erase(fullName);
        DropNamed(L, stateIndex, kUserDefaults, fullName);
        DropNamed(L, stateIndex, kDecodeHooks, fullName);
        DropNamed(L, stateIndex, kEncodeHooks, fullName);
    } else {
        const std::string_view name = CheckStringArg(L, 1);
        const std::string_view field = CheckStringArg(L, 2);
        // Takes away one field only; hooks and user defaults registered under the type's name stay
        // in place.
        state->schema = state->schema->WithoutField(name, field);
    }
    ResetDefaultsCache(L, stateIndex);
    return 0;
}

// The bytes being encoded: one buffer per thread, kept between calls (at its size too, so that it is written
// over rather than filled again) so that its memory is reused; an encode started from a hook while another
// runs gets a buffer of its own.
class OutputBuffer {
public:
    // `_owner` is set from `_busy` before the body marks the buffer as taken. An encode nested in
    // a hook therefore finds `_busy` true, becomes no owner and writes to `_local`.
    OutputBuffer() : _owner(!_busy) {
        if (_owner) _busy = true;
    }
    // Only the owner may release the buffer: if a nested instance cleared `_busy`, the next nested
    // encode would write over the bytes of the outer one. Being a destructor, it also runs when a
    // ScriptError unwinds through PbEncode.
    ~OutputBuffer() {
        if (!_owner) return;
        _busy = false;
        // Swapping with an empty string gives the memory back, which clear() would not do. It
        // keeps one huge message from holding its memory for the rest of the thread's life.
        if (_scratch.capacity() > kKept) std::string().swap(_scratch);
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    std::string& Bytes() { return _owner ? _scratch : _local; }

private:
    // 4 << 20 is 4194304 bytes, 4 MiB.
    static constexpr std::size_t kKept = std::size_t{4} << 20;
    static thread_local std::string _scratch;
    static thread_local bool _busy;
    bool _owner;
    std::string _local;
};

thread_local std::string OutputBuffer::_scratch;
thread_local bool OutputBuffer::_busy = false;

// pb.encode's type argument, looked up by name only when it is not the one the last call named.
const PbType& CheckEncodeType(lua_State* L, PbState& state, int arg) {
    // Compares the schema's Id before the cached pointer is used, since `last.type` belongs to the
    // schema it was found in. A hit needs no check of the kind: entries are stored only after
    // CheckMessageType has passed, and a name that fails throws before it can replace the entry.
    const std::string_view name = CheckStringArg(L, arg);
    PbState::NamedType& last = state.lastEncoded;
    if (last.type != nullptr && last.schemaId == state.schema->Id() && last.name == name) return *last.type;
    const PbType& type = CheckMessageType(L, state, arg);
    // Stores a copy of the name, because the view points into a Lua string that may be collected
    // after this call.
    last = {state.schema->Id(), std::string(name), &type};
    return type;
}

int PbEncode(lua_State* L) {
    lua_settop(L, 3);  // the state goes above the arguments
    auto state = PushCurrentState(L);
    const int stateIndex = lua_gettop(L);
    const PbType& type = CheckEncodeType(L, *state, 1);
    CheckTableArg(L, 2);
    const bool toBuffer = !lua_isnoneornil(L, 3);
    // Checked before encoding starts, so that a wrong third argument fails before any hook has
    // run.
    if (toBuffer && TestBuffer(L, 3) == nullptr) ThrowArgError(L, 3, "pb.Buffer");
    const auto schema = state->schema;  // keeps `type` alive whatever hooks do
    OutputBuffer output;
    std::string& out = output.Bytes();
    PbEncoder encoder(L, *state, *schema, stateIndex);
    // `size`, not out.size(), is the length of the result: the kept buffer may still be longer
    // from an earlier call. After a 500-byte message, a 20-byte one fills the first 20 bytes and
    // the rest is old data, so both exits below cut at `size`.
    const std::size_t size = encoder.Encode(type, 2, out, 0);
    if (toBuffer) {
        std::string* buffer = TestBuffer(L, 3);  // looked up again: a hook may have collected it
        if (buffer == nullptr) throw ScriptError("pb.Buffer collected while encoding", 3);
        buffer->append(out, 0, size);
        // With a buffer given, the result is that same buffer object, with the new bytes added
        // after what it already held.
        lua_pushvalue(L, 3);
        return 1;
    }
    PushText(L, std::string_view(out.data(), size));
    return 1;
}

// A missing or nil second argument is accepted and leaves `bytes` as a default BytesView. The
// third argument, when given, is the table to decode into.
int PbDecode(lua_State* L) {
    lua_settop(L, 3);
    BytesView bytes;
    if (!lua_isnoneornil(L, 2)) bytes = CheckBytes(L, 2);
    return DecodeIntoTable(L, 1, bytes, 3);
}

// Builds a table from positional arguments, matching them to the fields in byNumberOrder, and
// encodes it. The argument count varies, so the stack is not cut to a fixed size here.
int PbPack(lua_State* L) {
    auto state = PushCurrentState(L);
    const int stateIndex = lua_gettop(L);
    const PbType& type = CheckMessageType(L, *state, 1);
    const auto schema = state->schema;
    // The state was pushed right after the arguments, so the slot below it is the last argument.
    // For pb.pack("M", a, b) the state is at 4 and `values` is 3: the first field takes slot 2,
    // the second slot 3, and the loop stops at 4. Arguments beyond the last field are ignored, and
    // a nil one leaves its field unset.
    const int values = stateIndex - 1;
    lua_newtable(L);
    const int table = lua_gettop(L);
    int arg = 2;
    for (const PbField* field : type.byNumberOrder) {
        if (arg > values) break;
        PushText(L, field->name);
        lua_pushvalue(L, arg++);
        lua_rawset(L, table);
    }
    std::string out;
    PbEncoder encoder(L, *state, *schema, stateIndex);
    // Encode may leave the string longer than what it wrote, so it is cut to the returned end
    // before being pushed whole.
    out.resize(encoder.Encode(type, table, out, 0));
    PushText(L, out);
    return 1;
}

// The counterpart of pb.pack: decodes into a new table, then returns one value for each field in
// byNumberOrder, with nil for a field the table lacks.
int PbUnpack(lua_State* L) {
    lua_settop(L, 2);
    auto state = PushCurrentState(L);
    const int stateIndex = lua_gettop(L);
    const PbType& type = CheckMessageType(L, *state, 1);
    const auto schema = state->schema;
    BytesView bytes = CheckBytes(L, 2);
    // The view points at memory owned by the argument, and a buffer's contents may change while a
    // decode hook runs, so the decoder reads from a copy.
    std::string copy(bytes.data, bytes.size);
    PbDecoder decoder(L, state, stateIndex);
    decoder.Decode(type, reinterpret_cast<const uint8_t*>(copy.data()), copy.size(), 0);
    const int table = lua_gettop(L);
    if (!lua_istable(L, table)) return 1;  // a hook made something else of it
    // Each name pushed is replaced by its value, so the loop leaves one slot filled per field. A
    // type with many fields can need more than the stack room Lua gives a C function by default.
    EnsureStack(L, static_cast<int>(type.byNumberOrder.size()) + 2);
    for (const PbField* field : type.byNumberOrder) {
        PushText(L, field->name);
        lua_rawget(L, table);
    }
    return static_cast<int>(type.byNumberOrder.size());
}

// `apply` is a plain function pointer, which the lambdas in kOptions can convert to because they
// capture nothing.
struct OptionEntry {
    const char* name;
    void (*apply)(PbOptions&);
};

// Names that set the same member replace one another, so the last one chosen holds:
// "int64_as_string" followed by "int64_as_number" leaves Int64Mode::Number. A new option needs
// just a row here.
const OptionEntry kOptions[] = {
    {"enum_as_name", [](PbOptions& o) { o.enumAsValue = false; }},
    {"enum_as_value", [](PbOptions& o) { o.enumAsValue = true; }},
    {"int64_as_number", [](PbOptions& o) { o.int64Mode = Int64Mode::Number; }},
    {"int64_as_string", [](PbOptions& o) { o.int64Mode = Int64Mode::String; }},
    {"int64_as_hexstring", [](PbOptions& o) { o.int64Mode = Int64Mode::HexString; }},
    {"auto_default_values", [](PbOptions& o) { o.defaultMode = DefaultMode::Auto; }},
    {"use_default_values", [](PbOptions& o) { o.defaultMode = DefaultMode::Use; }},
    {"use_default_metatable", [](PbOptions& o) { o.defaultMode = DefaultMode::Metatable; }},
    {"no_default_values", [](PbOptions& o) { o.defaultMode = DefaultMode::None; }},
    {"decode_default_array", [](PbOptions& o) { o.decodeDefaultArray = true; }},
    {"no_decode_default_array", [](PbOptions& o) { o.decodeDefaultArray = false; }},
    {"decode_default_message", [](PbOptions& o) { o.decodeDefaultMessage = true; }},
    {"no_decode_default_message", [](PbOptions& o) { o.decodeDefaultMessage = false; }},
    {"encode_default_values", [](PbOptions& o) { o.encodeDefaultValues = true; }},
    {"no_encode_default_values", [](PbOptions& o) { o.encodeDefaultValues = false; }},
    {"encode_order", [](PbOptions& o) { o.encodeOrder = true; }},
    {"no_encode_order", [](PbOptions& o) { o.encodeOrder = false; }},
    {"enable_hooks", [](PbOptions& o) { o.decodeHooks = true; }},
    {"disable_hooks", [](PbOptions& o) { o.decodeHooks = false; }},
    {"enable_enchooks", [](PbOptions& o) { o.encodeHooks = true; }},
    {"disable_enchooks", [](PbOptions& o) { o.encodeHooks = false; }},
};

int PbOption(lua_State* L) {
    const std::string_view name = CheckStringArg(L, 1);
    auto state = PushCurrentState(L);
    for (const OptionEntry& entry : kOptions) {
        if (name == entry.name) {
            entry.apply(state->options);
            // Defaults tables already cached were made under the previous options, so they must be
            // built again. The state is on top of the stack, which makes lua_gettop its index.
            ResetDefaultsCache(L, lua_gettop(L));
            return 0;
        }
    }
    throw ScriptError("invalid option '" + std::string(name) + "'", 1);
}

// A map entry is itself of kind Message, so it is told apart by its flag after enums are ruled
// out.
const char* KindName(const PbType& type) {
    if (type.kind == PbType::Kind::Enum) return "enum";
    return type.isMapEntry ? "map" : "message";
}

// Returns how many values it pushed, which PbType_ hands to Lua as its result count and PbTypes
// gives to StoreRow as the row's width.
int PushTypeInfo(lua_State* L, const PbType& type) {
    PushText(L, "." + type.fullName);
    PushText(L, type.baseName);
    lua_pushstring(L, KindName(type));
    return 3;
}

// An unknown name gives no results instead of an error, so scripts can use it to test whether a
// type is loaded.
int PbType_(lua_State* L) {
    const std::string_view name = CheckStringArg(L, 1);
    auto state = PushCurrentState(L);
    const PbType* type = state->schema->Find(name);
    if (type == nullptr) return 0;
    return PushTypeInfo(L, *type);
}

// Pushes name, number, type, default and label, plus the oneof's name and index for a member of
// one, and returns the count, 5 or 7.
int PushFieldInfo(lua_State* L, const PbField& field) {
    EnsureStack(L, 8);
    PushText(L, field.name);
    lua_pushinteger(L, field.number);
    // A field with no type name is a scalar and gets protobuf's own word for its type, such as
    // "int32". Message and enum fields give their full name with a leading dot, the same form
    // pb.type returns.
    if (field.typeName.empty()) {
        lua_pushstring(L, FD::TypeName(static_cast<FD::Type>(field.type)));
    } else {
        PushText(L, "." + field.typeName);
    }
    if (field.hasDefault) {
        PushText(L, field.defaultText);
    } else {
        // The nil holds the place of the default, so that the label stays the fifth value.
        lua_pushnil(L);
    }
    // `packed` is tested first, as a packed field is repeated too and would otherwise be reported
    // as plain "repeated".
    lua_pushstring(L, field.packed ? "packed" : field.repeated ? "repeated" : "optional");
    if (field.oneofIndex < 0) return 5;
    PushText(L, field.oneofName);
    lua_pushinteger(L, field.oneofIndex);
    return 7;
}

// Iterators hand out rows prepared up front, so that the schema may change while a loop runs.
int RowIterator(lua_State* L) {
    // Upvalue 1 is the table of rows and upvalue 2 the index of the last row handed out, starting
    // at 0. The position lives in the closure, so the arguments a for loop passes are not read.
    const lua_Integer index = lua_tointeger(L, lua_upvalueindex(2)) + 1;
    lua_pushinteger(L, index);
    lua_replace(L, lua_upvalueindex(2));
    // Past the last row the lookup gives nil, and returning no values ends the loop. A loop also
    // ends when the first value is nil, which doesn't happen early because each row starts with a
    // name.
    if (lua_rawgeti(L, lua_upvalueindex(1), index) != LUA_TTABLE) return 0;
    const int row = lua_gettop(L);
    // Slot 0 holds the row's width. The length operator can't be relied on, since a field without
    // a default has nil as its fourth value.
    lua_rawgeti(L, row, 0);
    const auto count = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    luaL_checkstack(L, count, "iterator");
    for (int i = 1; i <= count; ++i) lua_rawgeti(L, row, i);
    return count;
}

// Captures `count` values on top of the stack as row `index` of the table at `rows`.
void StoreRow(lua_State* L, int rows, lua_Integer index, int count) {
    // The new table is moved below the values, which are then popped into it from the last to the
    // first. With three values at 5 to 7, the table is made at 8 and moved to 5, the values shift
    // to 6 to 8, and `row` is 8 - 3 = 5. Values and row are both gone from the stack at the end.
    // `rows` must be an absolute index, as the top moves throughout.
    lua_createtable(L, count, 1);
    lua_insert(L, -count - 1);
    const int row = lua_gettop(L) - count;
    for (int i = count; i >= 1; --i) lua_rawseti(L, row, i);
    lua_pushinteger(L, count);
    lua_rawseti(L, row, 0);
    lua_rawseti(L, rows, index);
}

// Each call makes a closure with its own counter, so several loops can run at once without
// disturbing each other.
void PushRowIterator(lua_State* L, int rows) {
    lua_pushvalue(L, rows);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, RowIterator, 2);
}

int PbTypes(lua_State* L) {
    auto state = PushCurrentState(L);
    lua_newtable(L);
    const int rows = lua_gettop(L);
    lua_Integer index = 0;
    // PushTypeInfo runs as an argument, so its three values are already on top of the stack when
    // StoreRow starts to collect them.
    for (const PbType* type : state->schema->SortedTypes()) StoreRow(L, rows, ++index, PushTypeInfo(L, *type));
    PushRowIterator(L, rows);
    return 1;
}

// Goes by the actual Lua type, so the string "3" is looked up as a field name and the number 3 as
// a field number.
const PbField* FindFieldArg(lua_State* L, const PbType& type, int arg) {
    if (lua_type(L, arg) == LUA_TNUMBER) {
        const lua_Integer number = CheckIntegerArg(L, arg);
        // Tested before the cast, which would otherwise narrow 4294967297 to 1 and find the wrong
        // field.
        if (number < INT32_MIN || number > INT32_MAX) return nullptr;
        return type.FindField(static_cast<int32_t>(number));
    }
    return type.FindField(CheckStringArg(L, arg));
}

int PbField_(lua_State* L) {
    lua_settop(L, 2);
    auto state = PushCurrentState(L);
    const PbType* type = state->schema->Find(CheckStringArg(L, 1));
    if (type == nullptr || type->kind != PbType::Kind::Message) return 0;
    const PbField* field = FindFieldArg(L, *type, 2);
    return field == nullptr ? 0 : PushFieldInfo(L, *field);
}

// Rows are name and number for an enum, and the values of PushFieldInfo for a message. An unknown
// type throws here, while pb.field returns nothing for one.
int PbFields(lua_State* L) {
    lua_settop(L, 1);
    auto state = PushCurrentState(L);
    const PbType& type = CheckType(L, *state, 1);
    lua_newtable(L);
    const int rows = lua_gettop(L);
    lua_Integer index = 0;
    if (type.kind == PbType::Kind::Enum) {
        for (const PbEnumValue& value : type.values) {
            PushText(L, value.name);
            lua_pushinteger(L, value.number);
            StoreRow(L, rows, ++index, 2);
        }
    } else {
        for (const PbField& field : type.fields) StoreRow(L, rows, ++index, PushFieldInfo(L, field));
    }
    PushRowIterator(L, rows);
    return 1;
}

// Works both ways: a number gives the name of the value, a string gives its number. Unknown types,
// names and numbers give no results.
int PbEnum(lua_State* L) {
    lua_settop(L, 2);
    auto state = PushCurrentState(L);
    const PbType* type = state->schema->Find(CheckStringArg(L, 1));
    if (type == nullptr || type->kind != PbType::Kind::Enum) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const lua_Integer number = CheckIntegerArg(L, 2);
        if (number < INT32_MIN || number > INT32_MAX) return 0;
        const PbEnumValue* value = type->FindValue(static_cast<int32_t>(number));
        if (value == nullptr) return 0;
        PushText(L, value->name);
        return 1;
    }
    const PbEnumValue* value = type->FindValue(CheckStringArg(L, 2));
    if (value == nullptr) return 0;
    // Widened through int64 to keep the sign: -1 is passed as 0xFFFFFFFFFFFFFFFF. The state's
    // int64 option then decides the form in which the script gets it.
    PushInteger(L, static_cast<uint64_t>(static_cast<int64_t>(value->number)), false, state->options.int64Mode);
    return 1;
}

int PbDefaults(lua_State* L) {
    // Counted before the state is pushed. With a single argument slot 2 holds the state, so slot 2
    // may be read only once `nargs` is known to be at least 2.
    const int nargs = lua_gettop(L);
    const std::string_view name = CheckStringArg(L, 1);
    auto state = PushCurrentState(L);
    const int stateIndex = lua_gettop(L);
    if (name == "*array" || name == "*map") {
        const StateSlot slot = name == "*array" ? kArrayMetatable : kMapMetatable;
        PushStateSlot(L, stateIndex, slot);
        if (nargs < 2) {
            // The first request creates the table and stores it in the state, so what a script
            // later sets on the returned table reaches the stored one. lua_setiuservalue pops its
            // value, hence the extra copy.
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushvalue(L, -1);
                lua_setiuservalue(L, stateIndex, slot);
            }
            return 1;
        }
        if (!lua_isnil(L, 2) && !lua_istable(L, 2)) ThrowArgError(L, 2, "table or nil");
        // The previous value stays below the copy being stored, so it is on top again afterwards
        // and becomes the result.
        lua_pushvalue(L, 2);
        lua_setiuservalue(L, stateIndex, slot);
        return 1;
    }
    const PbType& type = CheckMessageType(L, *state, 1);
    const auto schema = state->schema;
    PbDecoder decoder(L, state, stateIndex);
    // Pushed before anything changes: when a new table is set, the caller still gets the defaults
    // that were in force until now.
    decoder.PushDefaults(type);
    if (nargs < 2) return 1;
    if (!lua_isnil(L, 2) && !lua_istable(L, 2)) ThrowArgError(L, 2, "table or nil");
    PushStateSlot(L, stateIndex, kUserDefaults);
    PushText(L, type.fullName);
    lua_pushvalue(L, 2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (lua_isnil(L, 2)) {
        // `userDefaultTypes` mirrors the keys of the Lua table, so both must change together, here
        // as in PbClear.
        state->userDefaultTypes.erase(type.fullName);
    } else {
        state->userDefaultTypes.insert(type.fullName);
    }
    // PushDefaults has just cached the old defaults. Dropping this one entry makes the next use
    // rebuild them with the new table, while other types keep theirs.
    PushStateSlot(L, stateIndex, kDefaultsCache);
    lua_pushnil(L);
    lua_rawsetp(L, -2, &type);
    lua_pop(L, 1);
    return 1;
}

// Returns the hook that was set before, or nil. One argument only reads; nil as the second removes
// the hook. Hooks are filed under the full name, not the PbType address, so they stay in force
// when pb.load swaps the schema.
int SetHook(lua_State* L, StateSlot slot, bool encode) {
    const int nargs = lua_gettop(L);
    auto state = PushCurrentState(L);
    const int stateIndex = lua_gettop(L);
    const PbType& type = CheckType(L, *state, 1);
    PushStateSlot(L, stateIndex, slot);
    const int hooks = lua_gettop(L);
    PushText(L, type.fullName);
    lua_rawget(L, hooks);
    if (nargs < 2) return 1;
    if (!lua_isnil(L, 2) && !lua_isfunction(L, 2)) ThrowArgError(L, 2, "function");
    PushText(L, type.fullName);
    lua_pushvalue(L, 2);
    lua_rawset(L, hooks);
    // The set of names must match the keys of the hooks table, so each change to one is repeated
    // in the other.
    auto& names = encode ? state->encodeHookTypes : state->decodeHookTypes;
    if (lua_isnil(L, 2)) {
        names.erase(type.fullName);
    } else {
        names.insert(type.fullName);
    }
    return 1;
}

int PbHook(lua_State* L) {
    return SetHook(L, kDecodeHooks, false);
}
int PbEncodeHook(lua_State* L) {
    return SetHook(L, kEncodeHooks, true);
}

int PbToHex(lua_State* L) {
    const BytesView bytes = CheckBytes(L, 1);
    PushText(L, ToHex(std::string_view(bytes.data, bytes.size)));
    return 1;
}

int PbFromHex(lua_State* L) {
    std::string bytes;
    if (!FromHex(CheckStringArg(L, 1), bytes)) throw ScriptError("invalid hex string", 1);
    PushText(L, bytes);
    return 1;
}

// Cuts out a range as string.sub does: 1-based, both ends included, negative positions counted
// from the end. With 5 bytes, i = -3 becomes 5 - 3 + 1 = 3 and j = -1 becomes 5, which gives bytes
// 3 to 5.
int PbResult(lua_State* L) {
    const BytesView bytes = CheckBytes(L, 1);
    const auto length = static_cast<lua_Integer>(bytes.size);
    lua_Integer i = lua_isnoneornil(L, 2) ? 1 : CheckIntegerArg(L, 2);
    lua_Integer j = lua_isnoneornil(L, 3) ? -1 : CheckIntegerArg(L, 3);
    // A start before the first byte is moved to 1, whereas an end before it becomes 0 and makes
    // the range empty. After these steps j is at most `length` and i at least 1, so when i <= j
    // the pointer and size below stay inside the bytes.
    if (i < 0) i = i < -length ? 1 : length + i + 1;
    if (i == 0) i = 1;
    if (j < 0) j = j < -length ? 0 : length + j + 1;
    if (j > length) j = length;
    if (i > j) {
        lua_pushliteral(L, "");
    } else {
        lua_pushlstring(L, bytes.data + (i - 1), static_cast<std::size_t>(j - i + 1));
    }
    return 1;
}

int PbStateFn(lua_State* L) {
    const int nargs = lua_gettop(L);
    // The current state is pushed before another is installed, so it is what the call returns. A
    // script can keep it and pass it back later to restore it.
    PushCurrentState(L);
    if (nargs == 0) return 1;
    if (lua_isnil(L, 1)) {
        // Passing nil to InstallState stands for no given state. The nil is popped afterwards so
        // that the earlier state is on top again.
        lua_pushnil(L);
        InstallState(L, -1);
        lua_pop(L, 1);
    } else if (TestBoxed<PbState>(L, 1, kStateMeta) != nullptr) {
        InstallState(L, 1);
    } else {
        ThrowArgError(L, 1, kStateMeta);
    }
    return 1;
}

// Registers an opener in package.preload, where `require` looks first, without running it. An
// entry already there under that name is kept. The final pop removes the table and the looked-up
// value, so the stack ends as it began.
void Preload(lua_State* L, const char* name, lua_CFunction opener) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    if (lua_getfield(L, -1, name) == LUA_TNIL) {
        lua_pushcfunction(L, opener);
        lua_setfield(L, -3, name);
    }
    lua_pop(L, 2);
}

}  // namespace

// The state userdata stays on the stack beneath the results, which does no harm because Lua takes
// just the returned count from the top.
int LoadIntoCurrentState(lua_State* L, BytesView bytes) {
    auto state = PushCurrentState(L);
    return PushLoadResult(L, *state, lua_gettop(L), bytes);
}

// `bytes` must come from the argument right after `typeArg`, as the string test below looks there.
// A `tableArg` of 0, or one that is nil, makes the decoder create a table.
int DecodeIntoTable(lua_State* L, int typeArg, BytesView bytes, int tableArg) {
    auto state = PushCurrentState(L);
    const int stateIndex = lua_gettop(L);
    const PbType& type = CheckMessageType(L, *state, typeArg);
    const auto schema = state->schema;
    std::string copy;
    // A Lua string can't change and stays alive in its stack slot, so it is decoded in place
    // without the cost of a copy.
    if (bytes.data != nullptr && lua_type(L, typeArg + 1) != LUA_TSTRING) {
        // A buffer's bytes can change under a hook: decode a private copy.
        copy.assign(bytes.data, bytes.size);
        bytes = BytesView{copy.data(), copy.size()};
    }
    int table = 0;
    if (tableArg > 0 && !lua_isnoneornil(L, tableArg)) {
        CheckTableArg(L, tableArg);
        table = tableArg;
    }
    PbDecoder decoder(L, state, stateIndex);
    decoder.Decode(type, reinterpret_cast<const uint8_t*>(bytes.data), bytes.size, table);
    return 1;
}

}  // namespace engine::script::modules::pb

extern "C" int luaopen_pb(lua_State* L) {
    using namespace engine::script::modules;
    using namespace engine::script::modules::pb;
    // luaL_newlib takes the size of the table from the array's type, so this must remain an array
    // and not become a pointer. The functions report errors by throwing ScriptError, so a new one
    // needs the Guarded wrapper as well.
    static const luaL_Reg functions[] = {
        {"load", Guarded<PbLoad>},
        {"loadfile", Guarded<PbLoadFile>},
        {"clear", Guarded<PbClear>},
        {"encode", Guarded<PbEncode>},
        {"decode", Guarded<PbDecode>},
        {"pack", Guarded<PbPack>},
        {"unpack", Guarded<PbUnpack>},
        {"option", Guarded<PbOption>},
        {"type", Guarded<PbType_>},
        {"types", Guarded<PbTypes>},
        {"field", Guarded<PbField_>},
        {"fields", Guarded<PbFields>},
        {"enum", Guarded<PbEnum>},
        {"defaults", Guarded<PbDefaults>},
        {"hook", Guarded<PbHook>},
        {"encode_hook", Guarded<PbEncodeHook>},
        {"tohex", Guarded<PbToHex>},
        {"fromhex", Guarded<PbFromHex>},
        {"result", Guarded<PbResult>},
        {"state", Guarded<PbStateFn>},
        {nullptr, nullptr},
    };
    // The userdata types are registered before the script receives the module, so they exist by
    // the time a function is first called.
    RegisterStateType(L);
    RegisterBufferTypes(L);
    luaL_newlib(L, functions);
    Preload(L, "pb.io", luaopen_pb_io);
    Preload(L, "pb.conv", luaopen_pb_conv);
    Preload(L, "pb.buffer", luaopen_pb_buffer);
    Preload(L, "pb.slice", luaopen_pb_slice);
    Preload(L, "pb.unsafe", luaopen_pb_unsafe);
    return 1;
}
