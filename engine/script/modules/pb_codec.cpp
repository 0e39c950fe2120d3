/*
 * Writes Lua tables as protobuf wire bytes and reads such bytes back into tables, driven by the
 * schema's field records instead of generated classes. PbEncoder walks a type's fields, looks each
 * name up in the table and hands the value to a scalar, list, packed, map or sub-message writer;
 * nested messages come back through Message. PbDecoder loops over tags, stores values, then lets
 * Finish fill in what did not arrive and run the decode hook. Both keep the names table at a stack
 * index taken in the constructor, so that slot must stay in place while they work. Bad values and
 * malformed bytes end in a ScriptError.
 */
#include "engine/script/modules/pb_codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <bit>
#include <climits>

#include "engine/script/modules/lua_guard.h"
#include "engine/script/modules/pb_values.h"
#include "engine/script/modules/pb_wire.h"

namespace engine::script::modules::pb {

namespace {

using FD = google::protobuf::FieldDescriptor;
using WFL = google::protobuf::internal::WireFormatLite;

// How many values a packed run of `length` bytes holds, so that the array is made at its size once.
int PackedCount(WFL::WireType wire, const uint8_t* data, uint32_t length) {
    // Only whole values count: 10 bytes of fixed32 give 2, and the 2 bytes left over make the read
    // of a third value fail later in Packed. The result is a size for the new table, not a check
    // of the input.
    if (wire == WFL::WIRETYPE_FIXED32) return static_cast<int>(length / 4);
    if (wire == WFL::WIRETYPE_FIXED64) return static_cast<int>(length / 8);
    int ends = 0;  // every varint ends in a byte below 0x80
    // The bytes 05 AC 02 hold two values, 5 and 300: AC has its top bit set and goes on, while 05
    // and 02 each end a varint, so the sum is 2.
    for (uint32_t i = 0; i < length; ++i) ends += data[i] < 0x80;
    return ends;
}

// Bounds the chain of empty sub-messages that decode_default_message builds.
constexpr std::size_t kMaxPrefillChain = 32;

// The wire type of one value standing alone; a packed block of numbers therefore never matches it.
// The cast works because both protobuf enums use the same numbers for the field types.
WFL::WireType WireOf(int type) {
    return WFL::WireTypeForFieldType(static_cast<WFL::FieldType>(type));
}

// Decides how PushDefaultValue hands the 64 default bits to PushInteger; any type not listed is
// taken as signed.
bool IsUnsigned(int type) {
    return type == FD::TYPE_UINT64 || type == FD::TYPE_FIXED64 || type == FD::TYPE_UINT32 || type == FD::TYPE_FIXED32;
}

// The message names the Lua type found at `index`, so once a hook has run, callers must pass the
// index of its result and not that of the first value.
[[noreturn]] void ThrowFieldType(lua_State* L, const char* expected, const PbField& field, int index) {
    throw ScriptError(std::string(expected) + " expected for field '" + field.name + "', got " +
                      luaL_typename(L, index));
}

[[noreturn, gnu::noinline]] void ThrowUnknownEnum(std::string_view name, const PbField& field) {
    throw ScriptError("unknown enum value '" + std::string(name) + "' for field '" + field.name + "'");
}

// A numeric string given for a float or double field (kept out of the encoder's hot path).
[[gnu::noinline]] double NumberFromString(lua_State* L, const PbField& field, int index) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // lua_stringtonumber returns the size of the text including its closing zero, or 0 when it is
    // no number. Comparing with length + 1 also refuses a zero byte inside: "1\0x" has length 3
    // but converts as "1" and returns 2, not 4.
    if (lua_stringtonumber(L, text) != length + 1) {
        throw ScriptError("number expected for field '" + field.name + "', got string '" + std::string(text, length) +
                          "'");
    }
    // The conversion pushed the number. It is popped again because the encoder finds its values by
    // counting up from a fixed stack top.
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// An integer field given a float, a string or a value of another type (kept out of the encoder's hot path).
[[gnu::noinline]] uint64_t OtherIntegerValue(lua_State* L, const PbField& field, int index) {
    uint64_t bits = 0;
    switch (ReadInteger(L, index, bits)) {
        case IntegerRead::Ok:
            return bits;
        case IntegerRead::NotIntegral:
            if (lua_type(L, index) == LUA_TSTRING) {
                throw ScriptError("integer format error for field '" + field.name + "': '" +
                                  std::string(lua_tostring(L, index)) + "'");
            }
            throw ScriptError("number has no integer representation for field '" + field.name + "'");
        default:
            ThrowFieldType(L, "integer", field, index);
    }
}

void PushName(lua_State* L, const std::string& name) {
    lua_pushlstring(L, name.data(), name.size());
}

// Runs the hook registered for `typeName` in hook table `slot` on the value at `index`. Leaves the hook's
// result on the stack and returns true when it returned a value.
bool RunHook(lua_State* L, int stateIndex, StateSlot slot, const std::string& typeName, int index) {
    EnsureStack(L, 4);
    // Made absolute before anything is pushed: PbDecoder::Hook passes -1, which would name the
    // hook function itself by the time the value is copied.
    index = lua_absindex(L, index);
    PushStateSlot(L, stateIndex, slot);
    PushName(L, typeName);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    // A type without a hook and a hook that returns nil both end in false with the stack as it
    // was, so the caller goes on with the first value. Only nil is tested: a hook that returns
    // false does replace the value.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, index);
    ProtectedCall(L, 1, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

}  // namespace

// ---- encoding ----

namespace {

// Values are left on the stack and dropped this many at a time: one lua_settop per batch, not per value.
constexpr int kBatch = 16;
// Room one value takes with its tag: the tag is stored as 8 bytes (at most 5 kept), then a 10-byte varint.
constexpr std::size_t kValueRoom = 16;

// The integer of an integer field's value: a plain integer is read inline, anything else out of line.
[[gnu::always_inline]] inline uint64_t IntegerOf(lua_State* L, const PbField& field, int index, int kind) {
    // A float with a whole value, such as 3.0, converts here too; 3.5 or a float out of range goes
    // the long way. Negative integers keep their bits, so -1 becomes 0xFFFFFFFFFFFFFFFF.
    if (kind == LUA_TNUMBER) {
        int isInteger = 0;
        const lua_Integer fast = lua_tointegerx(L, index, &isInteger);
        if (isInteger) return static_cast<uint64_t>(fast);
    }
    return OtherIntegerValue(L, field, index);
}

// Integers become doubles here, so one beyond 2^53 may lose its lowest bits.
double NumberOf(lua_State* L, const PbField& field, int index, int kind) {
    if (kind == LUA_TNUMBER) return lua_tonumberx(L, index, nullptr);
    if (kind == LUA_TSTRING) return NumberFromString(L, field, index);
    ThrowFieldType(L, "number", field, index);
}

// An integer's bits as a field of kind `kHow` writes them: truncated to 32 bits, or zigzagged.
template <PbWrite kHow>
uint64_t IntegerWire(uint64_t bits) {
    if constexpr (kHow == PbWrite::Int32) {
        // A negative int32 is sign-extended to 64 bits, as protobuf requires, and takes ten varint
        // bytes: -1 becomes 0xFFFFFFFFFFFFFFFF. Higher bits are dropped first rather than refused,
        // so 4294967297 is written as 1.
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
    } else if constexpr (kHow == PbWrite::Uint32 || kHow == PbWrite::Fixed32) {
        // No sign extension here: -1 becomes 4294967295, which is five bytes as a varint.
        return static_cast<uint32_t>(bits);
    } else if constexpr (kHow == PbWrite::Sint32) {
        // Zigzag gives small negative numbers short varints: 0, -1, 1, -2 become 0, 1, 2, 3.
        return WFL::ZigZagEncode32(static_cast<int32_t>(bits));
    } else if constexpr (kHow == PbWrite::Sint64) {
        return WFL::ZigZagEncode64(static_cast<int64_t>(bits));
    } else {
        return bits;
    }
}

}  // namespace

// Pushes the names table and leaves it there. _names is its stack index, and Message finds a
// field's name in it by nameSerial.
PbEncoder::PbEncoder(lua_State* L, PbState& state, const PbSchema& schema, int stateIndex)
    : _L(L),
      _state(state),
      _schema(schema),
      _options(state.options),
      _stateIndex(lua_absindex(L, stateIndex)),
      _skipZeros(!_options.encodeDefaultValues) {
    EnsureStack(L, 4);
    PushNames(L, _stateIndex, _schema);
    _names = lua_gettop(L);
}

// The table test comes after the hook, so a value of another type is accepted when its hook turns
// it into a table. The hook's result and the name slots lie above `top` and are dropped together
// at the end, which leaves the stack as it was found.
std::size_t PbEncoder::Encode(const PbType& type, int index, std::string& bytes, std::size_t at) {
    const int top = lua_gettop(_L);
    index = Hook(type, lua_absindex(_L, index));
    if (lua_type(_L, index) != LUA_TTABLE) {
        throw ScriptError(std::string("table expected for message '") + type.fullName + "', got " +
                          luaL_typename(_L, index));
    }
    ReserveNameSlots(type);
    WireWriter out(bytes, at);
    Message(type, index, out, 0);
    lua_settop(_L, top);
    return out.Size();
}

void PbEncoder::ReserveNameSlots(const PbType& root) {
    // Breadth first from the root (which is written once, unless it nests itself), as far as the slots go.
    _slotTypes = 0;
    std::size_t names = 0;
    const auto add = [&](const PbType* type) {
        // A type that does not fit is passed over, but a smaller one after it may still get a
        // place. Types without slots are encoded the same way, only with a lookup by serial for
        // each name.
        if (_slotTypes == kMaxSlotTypes || names + type->encoded.size() > kMaxSlotNames) return;
        for (std::size_t i = 0; i < _slotTypes; ++i) {
            if (_slots[i].type == type) return;
        }
        // The base is an offset for now. Once the first free stack index is known it is added to
        // each: with 3 names in one type, 5 in the next and first = 10, the bases 0 and 3 become
        // 10 and 13.
        _slots[_slotTypes++] = {type, static_cast<int>(names), false};
        names += type->encoded.size();
    };
    for (const PbType* type : root.nested) add(type);
    // The list grows while it is walked: add appends types that later turns of this loop visit.
    // The test for duplicates ends the walk when types nest each other.
    for (std::size_t i = 0; i < _slotTypes; ++i) {
        for (const PbType* type : _slots[i].type->nested) add(type);
    }
    if (names == 0) return;
    const int first = lua_gettop(_L) + 1;
    StackRoom(first - 1, static_cast<int>(names));
    // Raising the top fills the slots with nil. The names themselves are stored by the first
    // Message of each type.
    lua_settop(_L, first + static_cast<int>(names) - 1);
    for (std::size_t i = 0; i < _slotTypes; ++i) _slots[i].base += first;
}

void PbEncoder::StackRoom(int top, int extra) {
    // `top` must be the current stack top, as lua_checkstack counts free slots from there. With
    // top 10 and extra 24 the limit becomes 98, and later calls that stay below it cost one
    // comparison.
    if (top + extra <= _stackLimit) return;
    // The room lua_checkstack makes stays until this call returns, so it is asked for a chunk at a time.
    constexpr int kChunk = 64;
    EnsureStack(_L, extra + kChunk);
    _stackLimit = top + extra + kChunk;
}

// Null means the type got no slots. The pointer goes into _slots, which only ReserveNameSlots
// changes.
PbEncoder::NameSlots* PbEncoder::SlotsFor(const PbType& type) {
    for (std::size_t i = 0; i < _slotTypes; ++i) {
        if (_slots[i].type == &type) return &_slots[i];
    }
    return nullptr;
}

// Returns the index of the value to encode: the one given, or the stack top when a hook left its
// result there. Callers compare the two to learn whether to read the type again and whether there
// is a value to drop.
int PbEncoder::Hook(const PbType& type, int index) {
    if (!_options.encodeHooks || _state.encodeHookTypes.count(type.fullName) == 0) return index;
    return RunHook(_L, _stateIndex, kEncodeHooks, type.fullName, index) ? lua_gettop(_L) : index;
}

void PbEncoder::Message(const PbType& type, int index, WireWriter& out, int depth) {
    if (depth > kMaxMessageDepth) throw ScriptError("message nested too deep (a table may contain itself)");
    // Walking the fields rather than the table keeps hooks from disturbing a table traversal.
    const int top = lua_gettop(_L);
    StackRoom(top, kBatch + 8);
    NameSlots* slots = SlotsFor(type);
    // Read once, before the loop. If the type nests itself, an inner message may finish the slots
    // and set the flag while this one is halfway through; this one then goes on storing the same
    // names over them.
    const bool filled = slots != nullptr && slots->filled;
    int slot = slots != nullptr ? slots->base : 0;
    int held = 0;
    for (const PbField* field : type.encoded) {
        if (held == kBatch) {
            lua_settop(_L, top);
            held = 0;
        }
        if (filled) {
            lua_pushvalue(_L, slot++);
        } else {
            lua_rawgeti(_L, _names, field->nameSerial);
            if (slots != nullptr) lua_copy(_L, -1, slot++);
        }
        ++held;
        // lua_rawget puts the value in the place of the name, so every field takes one slot,
        // absent or not. It runs no metamethods: defaults that a decoded table shows only through
        // its metatable are not written.
        const int kind = lua_rawget(_L, index);
        if (kind == LUA_TNIL) continue;
        // This index holds only if each writer leaves the stack as high as it found it. A value
        // left behind by one field would shift every later one until the next lua_settop.
        const int value = top + held;
        // Relies on Enum being the last scalar kind in PbWrite. A scalar declared after it would
        // reach the switch below and be dropped by the default case.
        if (field->write <= PbWrite::Enum) {  // the scalar kinds come first: one test, then their one switch
            AnyScalar<true>(*field, field->write, value, kind, out, field->implicitPresence && _skipZeros);
            continue;
        }
        switch (field->write) {
            case PbWrite::List:
                List(*field, value, kind, out, depth);
                break;
            case PbWrite::Packed:
                Packed(*field, value, kind, out);
                break;
            case PbWrite::Map:
                MapEntries(*field, value, kind, out, depth);
                break;
            case PbWrite::Message:
                SubMessage(*field, value, kind, out, depth);
                break;
            default:
                break;
        }
    }
    if (slots != nullptr) slots->filled = true;
    lua_settop(_L, top);
}

// skipZero matters to scalars only; a sub-message is written even when it is empty.
inline void PbEncoder::Single(const PbField& field, int index, int kind, WireWriter& out, int depth, bool skipZero) {
    if (field.value == PbWrite::Message) {
        SubMessage(field, index, kind, out, depth);
    } else {
        AnyScalar<true>(field, field.value, index, kind, out, skipZero);
    }
}

void PbEncoder::SubMessage(const PbField& field, int index, int kind, WireWriter& out, int depth) {
    // A hook's result is the one value it pushes.
    const int table = _options.encodeHooks ? Hook(*field.target, index) : index;
    // A hook may turn any value into a table, or a table into something else, so the type is read
    // again before the test.
    if (table != index) kind = lua_type(_L, table);
    if (kind != LUA_TTABLE) ThrowFieldType(_L, "table", field, table);
    out.Room(kValueRoom);
    out.StoreTag(field.tagBytes, field.tagSize);
    // On the wire the length stands before the body but is known only after it, hence the pair
    // BeginLength and EndLength around Message. EndLength returning false means that the body is
    // too large.
    const std::size_t start = out.BeginLength();
    Message(*field.target, table, out, depth + 1);
    if (!out.EndLength(start)) throw ScriptError("message too large for field '" + field.name + "'");
    // Drops the hook's result so that the caller's count of held values stays right.
    if (table != index) lua_settop(_L, table - 1);
}

// The hook gets the value as the script gave it, name or number, and its result goes through
// EnumValue in its place. Whether a zero is skipped is therefore decided on the hook's result.
void PbEncoder::HookedEnum(const PbField& field, int index, int kind, WireWriter& out, bool skipZero) {
    const int top = lua_gettop(_L);
    const int hooked = Hook(*field.target, index);
    if (hooked != index) {
        index = hooked;
        kind = lua_type(_L, index);
    }
    Scalar<PbWrite::Enum, true>(field, index, kind, out, skipZero);
    lua_settop(_L, top);
}

void PbEncoder::List(const PbField& field, int index, int kind, WireWriter& out, int depth) {
    if (kind != LUA_TTABLE) ThrowFieldType(_L, "table", field, index);
    const int top = lua_gettop(_L);
    StackRoom(top, kBatch + 8);
    int held = 0;
    // The walk ends at the first nil, so {1, nil, 3} writes only the 1. Zeros are kept, since
    // leaving one out would move the values after it: {5, 0, 7} would be read back as {5, 7}.
    for (lua_Integer i = 1;; ++i) {
        if (held == kBatch) {
            lua_settop(_L, top);
            held = 0;
        }
        const int element = lua_rawgeti(_L, index, i);
        ++held;
        if (element == LUA_TNIL) break;
        Single(field, top + held, element, out, depth, false);
    }
    lua_settop(_L, top);
}

void PbEncoder::Packed(const PbField& field, int index, int kind, WireWriter& out) {
    if (kind != LUA_TTABLE) ThrowFieldType(_L, "table", field, index);
    const int top = lua_gettop(_L);
    StackRoom(top, kBatch + 8);
    // The first value is read before the tag is written: an empty list writes nothing unless zero values are
    // kept.
    int element = lua_rawgeti(_L, index, 1);
    if (element == LUA_TNIL && _skipZeros) {
        lua_settop(_L, top);
        return;
    }
    out.Room(kValueRoom);
    out.StoreTag(field.tagBytes, field.tagSize);
    const std::size_t start = out.BeginLength();
    // Asked once for the whole run. The untagged AnyScalar below does not call HookedEnum, so
    // without this the hooks of packed enums would not run.
    const bool hooks = field.value == PbWrite::Enum && _options.encodeHooks;
    int held = 1;
    for (lua_Integer i = 1; element != LUA_TNIL;) {
        int value = top + held;
        if (hooks) {
            value = Hook(*field.target, value);
            if (value != top + held) element = lua_type(_L, value);
        }
        AnyScalar<false>(field, field.value, value, element, out, false);
        // With hooks each value may have a result above it, so the stack is cut after every one;
        // otherwise 16 values go per cut. The next value then lands at top + 1, which is where
        // held = 1 points.
        if (held == kBatch || hooks) {
            lua_settop(_L, top);
            held = 0;
        }
        element = lua_rawgeti(_L, index, ++i);
        ++held;
    }
    lua_settop(_L, top);
    if (!out.EndLength(start)) throw ScriptError("packed list too large for field '" + field.name + "'");
}

void PbEncoder::MapEntries(const PbField& field, int index, int kind, WireWriter& out, int depth) {
    if (kind != LUA_TTABLE) ThrowFieldType(_L, "table", field, index);
    const PbField* keyField = field.target->FindField(1);
    const PbField* valueField = field.target->FindField(2);
    if (keyField == nullptr || valueField == nullptr) return;
    const int top = lua_gettop(_L);
    StackRoom(top, 8);
    if (!_options.encodeHooks) {
        // No script runs while the entries are written, so the map can be walked as it stands.
        lua_pushnil(_L);
        // lua_next needs the key left unchanged under the value. Writing the entry respects that:
        // lua_tolstring is called only on values that are strings already, so a number key is
        // never converted in place.
        while (lua_next(_L, index) != 0) {
            MapEntry(field, *keyField, *valueField, top + 1, out, depth);
            lua_pop(_L, 1);
        }
        lua_settop(_L, top);
        return;
    }
    // Hooks may change the map while it is written, which would break a live traversal: walk a copy.
    lua_newtable(_L);
    const int pairs = lua_gettop(_L);
    lua_Integer count = 0;
    lua_pushnil(_L);
    while (lua_next(_L, index) != 0) {
        // Keys go to odd places and values to the even place after them: {a = 5} gives pairs[1] =
        // "a" and pairs[2] = 5. The first copy of the key stays on the stack for lua_next.
        lua_pushvalue(_L, -2);
        lua_rawseti(_L, pairs, ++count);
        lua_rawseti(_L, pairs, ++count);
    }
    for (lua_Integer i = 1; i < count; i += 2) {
        lua_rawgeti(_L, pairs, i);
        lua_rawgeti(_L, pairs, i + 1);
        MapEntry(field, *keyField, *valueField, pairs + 1, out, depth);
        lua_settop(_L, pairs);
    }
    lua_settop(_L, top);
}

// Expects the value in the stack slot right after `key`. An entry is a small message with the key
// as field 1 and the value as field 2. Zero keys and zero scalars are left out even when
// encodeDefaultValues is set, so [0] = 0 becomes a tag with an empty body; PbDecoder::MapEntry
// puts the zeros back.
void PbEncoder::MapEntry(const PbField& field, const PbField& keyField, const PbField& valueField, int key,
                         WireWriter& out, int depth) {
    out.Room(kValueRoom);
    out.StoreTag(field.tagBytes, field.tagSize);
    const std::size_t start = out.BeginLength();
    AnyScalar<true>(keyField, keyField.value, key, lua_type(_L, key), out, true);
    Single(valueField, key + 1, lua_type(_L, key + 1), out, depth, valueField.value != PbWrite::Message);
    if (!out.EndLength(start)) throw ScriptError("map entry too large for field '" + field.name + "'");
}

// The schema's names are tried first, and only then is the text read as a number, so "7" works for
// an enum that has no such name. Numbers are not checked against the enum: values it does not list
// are written too, cut to 32 bits.
int32_t PbEncoder::EnumValue(const PbField& field, int index, int kind) {
    if (kind == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(_L, index, &length);
        const std::string_view name(text, length);
        // Names met before are known by where Lua keeps them (one string per text), the text compared again
        // so that a string made since at the same place cannot pass for another: cheaper than hashing it.
        EnumName& known = _enumNames[(reinterpret_cast<uintptr_t>(text) >> 4) % _enumNames.size()];
        if (known.type == field.target && known.text == text && known.value->name == name) return known.value->number;
        if (const PbEnumValue* value = field.target->FindValue(name)) {
            // Only names the schema knows are stored, so wherever known.type matches, known.value
            // can be followed. A newer name simply takes over the place of an older one.
            known = {field.target, text, value};
            return value->number;
        }
        uint64_t bits = 0;
        if (ParseIntegerText(name, bits)) return static_cast<int32_t>(bits);
        ThrowUnknownEnum(name, field);
    }
    if (kind == LUA_TNUMBER) return static_cast<int32_t>(IntegerOf(_L, field, index, kind));
    ThrowFieldType(_L, "enum name or integer", field, index);
}

// Turns a kind known only at run time into one instance of Scalar, which then needs no further
// tests of kind. kTagged is false inside a packed run, where one tag in front serves all the
// values. Kinds not listed write nothing.
template <bool kTagged>
inline void PbEncoder::AnyScalar(const PbField& field, PbWrite how, int index, int kind, WireWriter& out,
                                 bool skipZero) {
    switch (how) {
        case PbWrite::Varint:
            return Scalar<PbWrite::Varint, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Int32:
            return Scalar<PbWrite::Int32, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Uint32:
            return Scalar<PbWrite::Uint32, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Sint32:
            return Scalar<PbWrite::Sint32, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Sint64:
            return Scalar<PbWrite::Sint64, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Fixed32:
            return Scalar<PbWrite::Fixed32, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Fixed64:
            return Scalar<PbWrite::Fixed64, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Float:
            return Scalar<PbWrite::Float, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Double:
            return Scalar<PbWrite::Double, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Bool:
            return Scalar<PbWrite::Bool, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Bytes:
            return Scalar<PbWrite::Bytes, kTagged>(field, index, kind, out, skipZero);
        case PbWrite::Enum:
            // A packed run (untagged) runs its enum hooks itself.
            if (kTagged && _options.encodeHooks) return HookedEnum(field, index, kind, out, skipZero);
            return Scalar<PbWrite::Enum, kTagged>(field, index, kind, out, skipZero);
        default:
            return;
    }
}

// The branches share one order: read the value, test it for zero, make room, store the tag, store
// the value. Reading may throw, and as it comes first, no tag is stored for a value that turns out
// to be of the wrong type.
template <PbWrite kHow, bool kTagged>
inline void PbEncoder::Scalar(const PbField& field, int index, int kind, WireWriter& out, bool skipZero) {
    if constexpr (kHow == PbWrite::Bytes) {
        // A number is refused here, not converted to text.
        if (kind != LUA_TSTRING) ThrowFieldType(_L, "string", field, index);
        std::size_t length = 0;
        const char* text = lua_tolstring(_L, index, &length);
        if (skipZero && length == 0) return;
        out.Room(kValueRoom + length);
        if (kTagged) out.StoreTag(field.tagBytes, field.tagSize);
        out.StoreVarint(length);
        out.StoreBytes(text, length);
    } else if constexpr (kHow == PbWrite::Float || kHow == PbWrite::Double) {
        const double number = NumberOf(_L, field, index, kind);
        if (skipZero && number == 0) return;
        out.Room(kValueRoom);
        if (kTagged) out.StoreTag(field.tagBytes, field.tagSize);
        if constexpr (kHow == PbWrite::Float) {
            out.StoreFixed32(WFL::EncodeFloat(static_cast<float>(number)));
        } else {
            out.StoreFixed64(WFL::EncodeDouble(number));
        }
    } else {
        uint64_t value = 0;
        if constexpr (kHow == PbWrite::Bool) {
            // Goes by Lua's idea of truth, so no type is refused, and both 0 and "" count as true.
            value = lua_toboolean(_L, index) != 0 ? 1 : 0;
        } else if constexpr (kHow == PbWrite::Enum) {
            // Sign-extended like an int32: the enum number -1 takes ten varint bytes.
            value = static_cast<uint64_t>(static_cast<int64_t>(EnumValue(field, index, kind)));
        } else {
            value = IntegerWire<kHow>(IntegerOf(_L, field, index, kind));
        }
        // Tested after the conversion to wire form, so 4294967296 in a uint32 field counts as
        // zero.
        if (skipZero && value == 0) return;
        out.Room(kValueRoom);
        if (kTagged) out.StoreTag(field.tagBytes, field.tagSize);
        if constexpr (kHow == PbWrite::Fixed32) {
            out.StoreFixed32(static_cast<uint32_t>(value));
        } else if constexpr (kHow == PbWrite::Fixed64) {
            out.StoreFixed64(value);
        } else {
            out.StoreVarint(value);
        }
    }
}

// ---- decoding ----

// Which fields of a table made by this decode have arrived: defaults, empty lists and empty messages then go
// only where nothing did, without asking the table.
class PbDecoder::Presence {
public:
    // Two inline words cover 128 fields. A type with 200 fields gets (200 + 63) / 64 = 4 words on
    // the heap.
    explicit Presence(std::size_t fields) {
        if (fields > kInline * 64) _more.assign((fields + 63) / 64, 0);
    }
    // Index 70 is bit 6 of word 1. The index must be below the number of fields given to the
    // constructor.
    void Set(int32_t index) { Words()[index >> 6] |= uint64_t{1} << (index & 63); }
    bool Has(int32_t index) const {
        const uint64_t* words = _more.empty() ? _inline : _more.data();
        return (words[index >> 6] >> (index & 63) & 1) != 0;
    }
    // Every field of a type with `fields` fields has arrived: nothing is left to fill in. Counted here, once
    // per message, rather than on every arrival.
    bool All(std::size_t fields) const {
        const uint64_t* words = _more.empty() ? _inline : _more.data();
        const std::size_t count = _more.empty() ? kInline : _more.size();
        std::size_t arrived = 0;
        for (std::size_t i = 0; i < count; ++i) arrived += static_cast<std::size_t>(std::popcount(words[i]));
        return arrived == fields;
    }

private:
    static constexpr std::size_t kInline = 2;
    uint64_t* Words() { return _more.empty() ? _inline : _more.data(); }
    uint64_t _inline[kInline] = {};
    std::vector<uint64_t> _more;
};

// The array or map of a repeated field while its values arrive one after another: it stays on the stack, so
// that each value goes straight in.
struct PbDecoder::Run {
    // Null while no run is open.
    const PbField* field = nullptr;
    // The whole tag with its wire type, so a change from single values to a packed block of the
    // same field ends the run.
    uint32_t tag = 0;
    int index = 0;         // stack index of the array or map
    lua_Integer next = 0;  // values in the array so far
};

// The wire format out of bytes held in memory, read by protobuf's coded stream within a limit that nested
// messages narrow, with the position of the bytes at hand for values taken straight from the input.
class PbDecoder::Input {
public:
    using Limit = google::protobuf::io::CodedInputStream::Limit;

    Input(const uint8_t* data, int size) : _base(data), _in(data, size) {
        _in.SetRecursionLimit(kMaxMessageDepth);  // groups, which protobuf skips
        // Without a limit BytesUntilLimit returns -1, which would become a huge number in the
        // unsigned length tests. This outermost limit makes those tests hold at the top level as
        // well.
        _in.PushLimit(size);
    }

    int CurrentPosition() const { return _in.CurrentPosition(); }
    int BytesUntilLimit() const { return _in.BytesUntilLimit(); }
    // Points into the caller's bytes, not into a copy, so they must stay where they are for the
    // whole decode, including while hooks run.
    const uint8_t* Here() const { return _base + _in.CurrentPosition(); }
    // Narrows the limit to `length` bytes from here (never past the current one); returns the limit to restore.
    Limit PushLimit(int length) { return _in.PushLimit(length); }
    void PopLimit(Limit outer) { _in.PopLimit(outer); }
    void Skip(int length) { _in.Skip(length); }

    // 0 when no tag can be read.
    uint32_t ReadTag() { return _in.ReadTagNoLastTag(); }
    bool ReadVarint64(uint64_t* value) { return _in.ReadVarint64(value); }
    bool ReadVarint32(uint32_t* value) { return _in.ReadVarint32(value); }
    bool ReadLittleEndian32(uint32_t* value) { return _in.ReadLittleEndian32(value); }
    bool ReadLittleEndian64(uint64_t* value) { return _in.ReadLittleEndian64(value); }
    // Skips the value of a field whose tag was just read; false when it is malformed.
    bool SkipField(uint32_t tag) { return WFL::SkipField(&_in, tag); }

    // How many values of an unpacked repeated field arrive one after another from here (the first value, its
    // tag already read), so that the array is made at its size once. Malformed bytes just end the count.
    int RunLength(uint32_t tag) const {
        // A second stream does the counting, so the main one does not move. With tag 08 just read
        // and 01 08 02 10 03 ahead, it skips 01, meets 08 again, skips 02 and stops at 10: the
        // count is 2.
        google::protobuf::io::CodedInputStream scan(Here(), BytesUntilLimit());
        scan.SetRecursionLimit(kMaxMessageDepth);
        int count = 0;
        do {
            if (!WFL::SkipField(&scan, tag)) break;
            ++count;
        } while (scan.ExpectTag(tag));
        return std::max(count, 1);
    }

private:
    const uint8_t* _base;
    google::protobuf::io::CodedInputStream _in;
};

// _schema and _options are taken from _state because `state` has been moved from by then. The
// names table and the cache slot stay at fixed stack indexes for as long as the decoder is used,
// so nothing may cut the stack below them.
PbDecoder::PbDecoder(lua_State* L, std::shared_ptr<PbState> state, int stateIndex)
    : _L(L),
      _state(std::move(state)),
      _schema(_state->schema),
      _options(_state->options),
      _stateIndex(lua_absindex(L, stateIndex)) {
    EnsureStack(L, 4);
    PushNames(L, _stateIndex, *_schema);
    _names = lua_gettop(L);
    lua_pushnil(L);  // the call's cache of defaults tables, made when first needed
    _cache = lua_gettop(L);
}

// Offsets count from the start of the whole input, inside nested messages too, since all levels
// read from one Input.
void PbDecoder::Fail(const char* what, const PbField* field, int offset) {
    std::string message = what;
    if (field != nullptr) message += " for field '" + field->name + "'";
    message += " at offset " + std::to_string(offset);
    throw ScriptError(std::move(message));
}

// Leaves one value on the stack: the decoded table, or what its decode hook returned instead. A
// table given by the caller gets no Presence, because it may hold fields from before; the later
// steps then look in the table itself. Only a reference to it is pushed, so a hook's result takes
// that slot and not the caller's.
void PbDecoder::Decode(const PbType& type, const uint8_t* data, std::size_t size, int tableIndex) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw ScriptError("data too large to decode");
    if (tableIndex != 0) tableIndex = lua_absindex(_L, tableIndex);
    EnsureStack(_L, 8);
    Input in(data, static_cast<int>(size));
    const int table = lua_gettop(_L) + 1;
    if (tableIndex != 0) {
        lua_pushvalue(_L, tableIndex);
        Message(type, in, table, 0, nullptr);
        Finish(type, table, 0, nullptr);
    } else {
        NewMessageTable(type);
        Presence seen(type.fields.size());
        Message(type, in, table, 0, &seen);
        Finish(type, table, 0, &seen);
    }
    lua_settop(_L, table);
}

void PbDecoder::Message(const PbType& type, Input& in, int table, int depth, Presence* seen) {
    if (depth > kMaxMessageDepth) Fail("message nested too deep", nullptr, in.CurrentPosition());
    EnsureStack(_L, 10);
    const int top = lua_gettop(_L);
    // Fixed on entry from the limit the caller set. Nested values narrow the limit and restore it
    // before the loop tests the position again.
    const int end = in.CurrentPosition() + in.BytesUntilLimit();
    Run run;
    while (in.CurrentPosition() < end) {
        const int offset = in.CurrentPosition();
        const uint32_t tag = in.ReadTag();
        // Further values of the same repeated field take this short way, with no lookup of field
        // or name, since their list is still on the stack. Their presence was noted when the run
        // opened. Any other tag drops the list and closes the run.
        if (run.field != nullptr) {
            if (tag == run.tag) {
                Append(run, in, depth, offset);
                continue;
            }
            lua_settop(_L, top);
            run.field = nullptr;
        }
        const uint32_t number = tag >> 3;
        // Covers a field number of 0, which protobuf forbids, and a tag that could not be read,
        // for which ReadTag returns 0.
        if (number == 0) Fail("invalid tag", nullptr, offset);
        const PbField* field = number <= INT32_MAX ? type.FindField(static_cast<int32_t>(number)) : nullptr;
        if (field == nullptr || field->skipped || field->type == FD::TYPE_GROUP) {
            if (!in.SkipField(tag)) Fail("invalid unknown field", nullptr, offset);
            continue;
        }
        const int wireType = static_cast<int>(tag & 7);
        if (field->isMap) {
            if (wireType != WFL::WIRETYPE_LENGTH_DELIMITED) Fail("type mismatch", field, offset);
            Open(*field, tag, in, table, seen, run);
            Append(run, in, depth, offset);
        } else if (!field->repeated) {
            Single(*field, wireType, in, table, depth, offset, seen);
        } else if (wireType == WireOf(field->type)) {
            // Asked before the packed case because strings and messages are length-delimited
            // themselves. For a repeated int32 field 4, tag 0x20 brings a single value and comes
            // here, while 0x22 brings a packed block; both forms are accepted whatever the schema
            // declares.
            Open(*field, tag, in, table, seen, run);
            Append(run, in, depth, offset);
        } else if (wireType == WFL::WIRETYPE_LENGTH_DELIMITED) {
            Packed(*field, in, table, depth, offset, seen);
        } else {
            Fail("type mismatch", field, offset);
        }
        // Set only after the value is stored: Single, Open and Packed ask whether the field
        // arrived before this time, and would otherwise look for a value that is not there yet.
        if (seen != nullptr) seen->Set(field->index);
    }
    lua_settop(_L, top);
}

void PbDecoder::Single(const PbField& field, int wireType, Input& in, int table, int depth, int offset,
                       const Presence* seen) {
    if (wireType != WireOf(field.type)) Fail("type mismatch", &field, offset);
    int merge = 0;
    // With a Presence only a second arrival can find something to merge with, so the first one
    // skips the lookup.
    if (field.type == FD::TYPE_MESSAGE && (seen == nullptr || seen->Has(field.index))) {
        // A message that arrives again merges into the one already decoded (or given in place).
        lua_rawgeti(_L, _names, field.nameSerial);
        if (lua_rawget(_L, table) == LUA_TTABLE) {
            merge = lua_gettop(_L);
        } else {
            lua_pop(_L, 1);
        }
    }
    // The name goes on the stack first because lua_rawset wants the key under the value. The value
    // is stored even after a merge, as a decode hook may have returned another one.
    lua_rawgeti(_L, _names, field.nameSerial);
    Value(field, wireType, in, depth, offset, merge);
    lua_rawset(_L, table);
    if (merge != 0) lua_pop(_L, 1);
    if (field.oneofIndex >= 0) {
        // The oneof's own name is set to the name of the member that arrived, so after several it
        // names the last.
        lua_rawgeti(_L, _names, field.oneofSerial);
        lua_rawgeti(_L, _names, field.nameSerial);
        lua_rawset(_L, table);
    }
}

// True leaves the list on the stack; false leaves the stack as it was and means that the caller
// must make a new one. A value that is not a table also gives false, and the new list then
// replaces it.
bool PbDecoder::PushList(const PbField& field, int table, const Presence* seen) {
    if (seen == nullptr || seen->Has(field.index)) {
        lua_rawgeti(_L, _names, field.nameSerial);
        if (lua_rawget(_L, table) == LUA_TTABLE) return true;
        lua_pop(_L, 1);
    }
    return false;
}

// Stores the list on the stack top under the field's name and leaves it there, ready to be filled.
void PbDecoder::SetList(const PbField& field, int table) {
    lua_rawgeti(_L, _names, field.nameSerial);
    lua_pushvalue(_L, -2);
    lua_rawset(_L, table);
}

void PbDecoder::Open(const PbField& field, uint32_t tag, Input& in, int table, const Presence* seen, Run& run) {
    run.next = 0;
    if (PushList(field, table, seen)) {
        // New values go behind those already there: with 3 in the list, the next is stored at 4. A
        // map needs no position.
        if (!field.isMap) run.next = static_cast<lua_Integer>(lua_rawlen(_L, -1));
    } else {
        PushNewArray(field.isMap, in.RunLength(tag));
        SetList(field, table);
    }
    run.field = &field;
    run.tag = tag;
    run.index = lua_gettop(_L);
}

void PbDecoder::Append(Run& run, Input& in, int depth, int offset) {
    if (run.field->isMap) {
        MapEntry(*run.field, in, run.index, depth, offset);
        return;
    }
    Value(*run.field, static_cast<int>(run.tag & 7), in, depth, offset);
    lua_rawseti(_L, run.index, ++run.next);
}

void PbDecoder::Packed(const PbField& field, Input& in, int table, int depth, int offset, const Presence* seen) {
    const WFL::WireType expected = WireOf(field.type);
    uint32_t length = 0;
    // The unsigned length is compared with the bytes left before it is cast to int, so neither the
    // cast nor the sum for `end` can overflow.
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) {
        Fail("invalid length", &field, offset);
    }
    lua_Integer next = 0;
    if (PushList(field, table, seen)) {
        next = static_cast<lua_Integer>(lua_rawlen(_L, -1));
    } else {
        PushNewArray(false, PackedCount(expected, in.Here(), length));
        SetList(field, table);
    }
    const int array = lua_gettop(_L);
    const int end = in.CurrentPosition() + static_cast<int>(length);
    // A value that runs past the end of the block now fails to read, where it would otherwise take
    // bytes of the next field.
    const auto limit = in.PushLimit(static_cast<int>(length));
    while (in.CurrentPosition() < end) {
        const int at = in.CurrentPosition();
        Value(field, expected, in, depth, at);
        lua_rawseti(_L, array, ++next);
    }
    in.PopLimit(limit);
    lua_pop(_L, 1);
}

void PbDecoder::MapEntry(const PbField& field, Input& in, int map, int depth, int offset) {
    uint32_t length = 0;
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) {
        Fail("invalid length", &field, offset);
    }
    const PbField* keyField = field.target->FindField(1);
    const PbField* valueField = field.target->FindField(2);
    // The entry counts as a level of nesting of its own, and a message held as its value as one
    // more.
    if (depth + 1 > kMaxMessageDepth) Fail("message nested too deep", &field, offset);
    const int top = lua_gettop(_L);
    const int end = in.CurrentPosition() + static_cast<int>(length);
    const auto limit = in.PushLimit(static_cast<int>(length));
    // Nil marks a part that has not arrived. Key and value may come in either order, and a part
    // that comes twice replaces the first.
    lua_pushnil(_L);
    const int key = lua_gettop(_L);
    lua_pushnil(_L);
    const int value = lua_gettop(_L);
    while (in.CurrentPosition() < end) {
        const int at = in.CurrentPosition();
        const uint32_t tag = in.ReadTag();
        const uint32_t number = tag >> 3;
        if (number == 0) Fail("invalid tag", &field, at);
        const PbField* part = number == 1 ? keyField : number == 2 ? valueField : nullptr;
        if (part == nullptr || part->skipped) {
            if (!in.SkipField(tag)) Fail("invalid unknown field", &field, at);
            continue;
        }
        if (static_cast<int>(tag & 7) != WireOf(part->type)) Fail("type mismatch", part, at);
        Value(*part, static_cast<int>(tag & 7), in, depth + 1, at);
        lua_replace(_L, number == 1 ? key : value);
    }
    in.PopLimit(limit);
    // Tested after the loop, so that an entry that cannot be stored is still read to its end and
    // the input stands at the next field.
    if (keyField == nullptr || valueField == nullptr || keyField->skipped || valueField->skipped) {
        lua_settop(_L, top);
        return;
    }
    // Encoders may leave zeros out of an entry, so a missing part is a zero and not an error. An
    // empty entry of a string-to-int32 map stores 0 under "".
    if (lua_isnil(_L, key)) {
        PushZero(*keyField, depth + 1);
        lua_replace(_L, key);
    }
    if (lua_isnil(_L, value)) {
        PushZero(*valueField, depth + 1);
        lua_replace(_L, value);
    }
    // Takes the two topmost slots as key and value. A key that is in the map already gets the new
    // value, so the last entry wins.
    lua_rawset(_L, map);
    lua_settop(_L, top);
}

// Pushes exactly one value. `mergeInto` is the stack index of a table to go on filling, or 0 for a
// new one; it matters to messages only.
void PbDecoder::Value(const PbField& field, int wireType, Input& in, int depth, int offset, int mergeInto) {
    switch (wireType) {
        case WFL::WIRETYPE_VARINT: {
            uint64_t raw = 0;
            if (!in.ReadVarint64(&raw)) Fail("invalid varint", &field, offset);
            PushScalar(field, raw);
            return;
        }
        case WFL::WIRETYPE_FIXED32: {
            uint32_t raw = 0;
            if (!in.ReadLittleEndian32(&raw)) Fail("truncated fixed32", &field, offset);
            PushScalar(field, raw);
            return;
        }
        case WFL::WIRETYPE_FIXED64: {
            uint64_t raw = 0;
            if (!in.ReadLittleEndian64(&raw)) Fail("truncated fixed64", &field, offset);
            PushScalar(field, raw);
            return;
        }
        case WFL::WIRETYPE_LENGTH_DELIMITED:
            break;
        default:
            Fail("type mismatch", &field, offset);
    }
    uint32_t length = 0;
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) {
        Fail("invalid length", &field, offset);
    }
    // Strings and bytes are taken alike, with no check of the text's encoding. Lua makes its own
    // copy, and Skip then moves the input past the bytes.
    if (field.type != FD::TYPE_MESSAGE) {
        lua_pushlstring(_L, reinterpret_cast<const char*>(in.Here()), length);
        in.Skip(static_cast<int>(length));
        return;
    }
    const auto limit = in.PushLimit(static_cast<int>(length));
    // The table holds fields that this pass has not seen arrive, so it goes on without a Presence.
    // A new table below starts with an empty one of its own.
    if (mergeInto != 0) {
        lua_pushvalue(_L, mergeInto);
        const int table = lua_gettop(_L);
        Message(*field.target, in, table, depth + 1, nullptr);
        Finish(*field.target, table, depth + 1, nullptr);
    } else {
        NewMessageTable(*field.target);
        const int table = lua_gettop(_L);
        Presence seen(field.target->fields.size());
        Message(*field.target, in, table, depth + 1, &seen);
        Finish(*field.target, table, depth + 1, &seen);
    }
    in.PopLimit(limit);
}

void PbDecoder::PushScalar(const PbField& field, uint64_t raw) {
    const Int64Mode mode = _options.int64Mode;
    switch (field.type) {
        case FD::TYPE_DOUBLE:
            lua_pushnumber(_L, WFL::DecodeDouble(raw));
            return;
        case FD::TYPE_FLOAT:
            lua_pushnumber(_L, static_cast<double>(WFL::DecodeFloat(static_cast<uint32_t>(raw))));
            return;
        case FD::TYPE_INT64:
        case FD::TYPE_SFIXED64:
            PushInteger(_L, raw, false, mode);
            return;
        case FD::TYPE_UINT64:
        case FD::TYPE_FIXED64:
            PushInteger(_L, raw, true, mode);
            return;
        case FD::TYPE_INT32:
        case FD::TYPE_SFIXED32:
            // The low 32 bits are enough: -1 arrives as the varint 0xFFFFFFFFFFFFFFFF and comes
            // out as -1 again.
            lua_pushinteger(_L, static_cast<int32_t>(raw));
            return;
        case FD::TYPE_UINT32:
        case FD::TYPE_FIXED32:
            lua_pushinteger(_L, static_cast<uint32_t>(raw));
            return;
        case FD::TYPE_BOOL:
            lua_pushboolean(_L, raw != 0);
            return;
        case FD::TYPE_ENUM:
            PushEnum(*field.target, static_cast<int32_t>(raw), true);
            return;
        case FD::TYPE_SINT32:
            lua_pushinteger(_L, WFL::ZigZagDecode32(static_cast<uint32_t>(raw)));
            return;
        case FD::TYPE_SINT64:
            PushInteger(_L, static_cast<uint64_t>(WFL::ZigZagDecode64(raw)), false, mode);
            return;
        default:
            lua_pushnil(_L);
            return;
    }
}

// A number the schema does not list is pushed as it is, even where names are wanted, so it is not
// lost. PushZero passes false for runHook, as its zero was never on the wire.
void PbDecoder::PushEnum(const PbType& type, int32_t number, bool runHook) {
    const PbEnumValue* value = _options.enumAsValue ? nullptr : type.FindValue(number);
    if (value != nullptr) {
        lua_rawgeti(_L, _names, value->nameSerial);
    } else {
        lua_pushinteger(_L, number);
    }
    if (runHook) Hook(type);
}

// Gives the missing parts of map entries and the fields without a declared default their zero.
// `depth` counts only for messages, which may fill in others inside them.
void PbDecoder::PushZero(const PbField& field, int depth) {
    switch (field.type) {
        case FD::TYPE_DOUBLE:
        case FD::TYPE_FLOAT:
            lua_pushnumber(_L, 0.0);
            return;
        case FD::TYPE_BOOL:
            lua_pushboolean(_L, 0);
            return;
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES:
            lua_pushliteral(_L, "");
            return;
        case FD::TYPE_ENUM:
            PushEnum(*field.target, 0, false);
            return;
        case FD::TYPE_MESSAGE:
        case FD::TYPE_GROUP:
            PushEmptyMessage(*field.target, depth);
            return;
        default:
            lua_pushinteger(_L, 0);
            return;
    }
}

void PbDecoder::PushDefaultValue(const PbField& field) {
    if (!field.hasDefault) {
        PushZero(field, 0);
        return;
    }
    switch (field.type) {
        case FD::TYPE_DOUBLE:
        case FD::TYPE_FLOAT:
            lua_pushnumber(_L, field.defaultNumber);
            return;
        case FD::TYPE_BOOL:
            lua_pushboolean(_L, field.defaultBits != 0);
            return;
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES:
            lua_pushlstring(_L, field.defaultBytes.data(), field.defaultBytes.size());
            return;
        case FD::TYPE_ENUM: {
            // The schema record keeps an enum's default as a name, so a number has to be looked up
            // when numbers are wanted. If the lookup fails, the name is pushed instead.
            const PbEnumValue* value = field.target->FindValue(std::string_view(field.defaultText));
            if (_options.enumAsValue && value != nullptr) {
                lua_pushinteger(_L, value->number);
            } else {
                PushName(_L, field.defaultText);
            }
            return;
        }
        default:
            PushInteger(_L, field.defaultBits, IsUnsigned(field.type), _options.int64Mode);
            return;
    }
}

void PbDecoder::PushNewArray(bool isMap, int count) {
    lua_createtable(_L, isMap ? 0 : count, isMap ? count : 0);
    // Whether the metatable is off is asked once per call: it is, unless a script switched it on.
    int8_t& known = isMap ? _mapMetatable : _arrayMetatable;
    // 0 means switched off, 1 switched on, and -1 not asked yet. While it is on, the metatable is
    // fetched anew for each table.
    if (known == 0) return;
    PushStateSlot(_L, _stateIndex, isMap ? kMapMetatable : kArrayMetatable);
    if (lua_istable(_L, -1)) {
        known = 1;
        lua_setmetatable(_L, -2);
    } else {
        known = 0;
        lua_pop(_L, 1);
    }
}

// The size is only a start: a type with more than 64 fields begins at 64, and Lua enlarges the
// table when needed.
void PbDecoder::NewMessageTable(const PbType& type) {
    // Sized for every field up front: proto3 tables get them all as defaults anyway.
    lua_createtable(_L, 0, static_cast<int>(std::min<std::size_t>(type.fields.size(), 64)));
}

// Runs Finish with a Presence in which nothing has arrived, so the table gets the same defaults,
// lists and hook as a message of zero bytes.
void PbDecoder::PushEmptyMessage(const PbType& type, int depth) {
    if (depth > kMaxMessageDepth) throw ScriptError("message nested too deep");
    NewMessageTable(type);
    const Presence none(type.fields.size());
    Finish(type, lua_gettop(_L), depth, &none);
}

// Leaves one table on the stack: the one cached in the state, else the one a script set for the
// type, else one built from the schema.
void PbDecoder::PushDefaults(const PbType& type) {
    EnsureStack(_L, 6);
    // Entries are keyed by type address, valid only for the schema the state holds now.
    const bool cacheable = _state->schema == _schema;
    if (cacheable) {
        PushStateSlot(_L, _stateIndex, kDefaultsCache);
        const bool cached = lua_rawgetp(_L, -1, &type) == LUA_TTABLE;
        lua_remove(_L, -2);
        if (cached) return;
        lua_pop(_L, 1);
    }
    PushStateSlot(_L, _stateIndex, kUserDefaults);
    PushName(_L, type.fullName);
    lua_rawget(_L, -2);
    lua_remove(_L, -2);
    if (!lua_istable(_L, -1)) {
        lua_pop(_L, 1);
        lua_createtable(_L, 0, static_cast<int>(type.withDefault.size()) + 1);
        const int defaults = lua_gettop(_L);
        for (const PbField* field : type.withDefault) {
            lua_rawgeti(_L, _names, field->nameSerial);
            PushDefaultValue(*field);
            lua_rawset(_L, defaults);
        }
        // The table is its own __index, so Finish can set it as a metatable directly. CopyDefaults
        // has to pass over this entry.
        lua_pushliteral(_L, "__index");
        lua_pushvalue(_L, defaults);
        lua_rawset(_L, defaults);
    }
    if (cacheable) {
        PushStateSlot(_L, _stateIndex, kDefaultsCache);
        lua_pushvalue(_L, -2);
        lua_rawsetp(_L, -2, &type);
        lua_pop(_L, 1);
    }
}

// The type at place n of _known, counted from 0, has its table at n + 1 in the Lua table _cache.
// Hook empties _known but not _cache; the old entries are overwritten as the list fills again.
void PbDecoder::PushTypeDefaults(const PbType& type) {
    const auto known = std::find(_known.begin(), _known.end(), &type);
    if (known != _known.end()) {
        lua_rawgeti(_L, _cache, known - _known.begin() + 1);
        return;
    }
    if (lua_isnil(_L, _cache)) {
        lua_newtable(_L);
        lua_replace(_L, _cache);
    }
    // Called before the type is added, so that a throw leaves no type in _known without its table.
    PushDefaults(type);
    _known.push_back(&type);
    lua_pushvalue(_L, -1);
    lua_rawseti(_L, _cache, static_cast<lua_Integer>(_known.size()));
}

// Auto copies defaults into proto3 messages and leaves absent fields of other messages nil.
DefaultMode PbDecoder::ModeFor(const PbType& type) const {
    const DefaultMode mode = _options.defaultMode;
    if (mode != DefaultMode::Auto) return mode;
    return type.proto3 ? DefaultMode::Use : DefaultMode::None;
}

void PbDecoder::FillDefaults(const PbType& type, int table, const Presence* seen) {
    if (seen == nullptr || _state->userDefaultTypes.count(type.fullName) != 0) {
        // A table given in place, or defaults a script chose: copied entry by entry where the table has none.
        CopyDefaults(type, table);
        return;
    }
    if (seen->All(type.fields.size())) return;
    int defaults = 0;
    for (const PbField* field : type.withDefault) {
        if (seen->Has(field->index)) continue;
        // The defaults table is fetched at the first field found missing, and 0 means that this
        // has not happened yet. A message that lacks none of these fields never asks for it.
        if (defaults == 0) {
            PushTypeDefaults(type);
            defaults = lua_gettop(_L);
        }
        lua_rawgeti(_L, _names, field->nameSerial);
        lua_pushvalue(_L, -1);
        if (lua_rawget(_L, defaults) == LUA_TNIL) {
            lua_pop(_L, 2);  // a script took it out of the table
            continue;
        }
        lua_rawset(_L, table);
    }
    if (defaults != 0) lua_settop(_L, defaults - 1);
}

// Values go over as they are, so a table among the defaults is shared by all the messages that
// take it.
void PbDecoder::CopyDefaults(const PbType& type, int table) {
    PushTypeDefaults(type);
    const int defaults = lua_gettop(_L);
    lua_pushnil(_L);
    while (lua_next(_L, defaults) != 0) {
        if (lua_rawequal(_L, -1, defaults)) {  // its __index
            lua_pop(_L, 1);
            continue;
        }
        lua_pushvalue(_L, -2);
        if (lua_rawget(_L, table) != LUA_TNIL) {
            lua_pop(_L, 2);
            continue;
        }
        lua_pop(_L, 1);
        // The stack holds key and value here. Pushing the key again and moving it under the value
        // gives key, key, value; lua_rawset takes the upper two and leaves the lower key for
        // lua_next.
        lua_pushvalue(_L, -2);
        lua_insert(_L, -2);
        lua_rawset(_L, table);
    }
    lua_pop(_L, 1);
}

// Only nil counts as absent, so a false already in a given table is kept.
bool PbDecoder::Absent(const PbField& field, int table, const Presence* seen) {
    if (seen != nullptr) return !seen->Has(field.index);
    lua_rawgeti(_L, _names, field.nameSerial);
    const bool absent = lua_rawget(_L, table) == LUA_TNIL;
    lua_pop(_L, 1);
    return absent;
}

// Runs once the last field is read, in a fixed order: defaults, empty lists, empty messages, then
// the hook, which thus sees the completed table. The hook's result goes into the stack slot
// `table`, so callers must take the message from that slot afterwards.
void PbDecoder::Finish(const PbType& type, int table, int depth, const Presence* seen) {
    if (type.kind != PbType::Kind::Message) return;
    const DefaultMode mode = ModeFor(type);
    if (mode == DefaultMode::Use) {
        FillDefaults(type, table, seen);
    } else if (mode == DefaultMode::Metatable) {
        PushTypeDefaults(type);
        lua_setmetatable(_L, table);
    }
    const bool complete = seen != nullptr && seen->All(type.fields.size());
    if (!complete && (_options.decodeDefaultArray || (mode == DefaultMode::Use && type.proto3))) {
        for (const PbField* field : type.lists) {
            if (!Absent(*field, table, seen)) continue;
            PushNewArray(field->isMap);
            SetList(*field, table);
            lua_pop(_L, 1);
        }
    }
    if (!complete && _options.decodeDefaultMessage) {
        for (const PbField* field : type.messages) {
            // Each level adds two entries, so a bound of 32 allows 16 levels. A target already in
            // the chain is left out: with A holding B and B holding A, B is made inside A, and its
            // own A stays absent. Absent is asked last, as it may need a lookup in Lua.
            if (_prefilling.size() >= kMaxPrefillChain ||
                std::find(_prefilling.begin(), _prefilling.end(), field->target) != _prefilling.end() ||
                !Absent(*field, table, seen)) {
                continue;
            }
            lua_rawgeti(_L, _names, field->nameSerial);
            _prefilling.push_back(&type);
            _prefilling.push_back(field->target);
            PushEmptyMessage(*field->target, depth + 1);
            _prefilling.pop_back();
            _prefilling.pop_back();
            lua_rawset(_L, table);
        }
    }
    if (_options.decodeHooks) {
        // Hook works on the stack top, so the message is pushed once more and the outcome moved
        // back into its slot.
        lua_pushvalue(_L, table);
        Hook(type);
        lua_replace(_L, table);
    }
}

void PbDecoder::Hook(const PbType& type) {
    if (!_options.decodeHooks || _state->decodeHookTypes.count(type.fullName) == 0) return;
    // The result takes the place of the value under it, so the stack is equally high whether or
    // not the hook returned one.
    if (RunHook(_L, _stateIndex, kDecodeHooks, type.fullName, -1)) lua_replace(_L, -2);
    // The hook may have changed the defaults or the metatables of lists: ask again.
    _known.clear();
    _arrayMetatable = _mapMetatable = -1;
}

}  // namespace engine::script::modules::pb
