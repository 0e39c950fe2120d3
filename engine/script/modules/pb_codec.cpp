#include "engine/script/modules/pb_codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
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
    if (wire == WFL::WIRETYPE_FIXED32) return static_cast<int>(length / 4);
    if (wire == WFL::WIRETYPE_FIXED64) return static_cast<int>(length / 8);
    int ends = 0;  // every varint ends in a byte below 0x80
    for (uint32_t i = 0; i < length; ++i) ends += data[i] < 0x80;
    return ends;
}

// Bounds the chain of empty sub-messages that decode_default_message builds.
constexpr std::size_t kMaxPrefillChain = 32;

WFL::WireType WireOf(int type) {
    return WFL::WireTypeForFieldType(static_cast<WFL::FieldType>(type));
}

bool IsUnsigned(int type) {
    return type == FD::TYPE_UINT64 || type == FD::TYPE_FIXED64 || type == FD::TYPE_UINT32 || type == FD::TYPE_FIXED32;
}

[[noreturn]] void ThrowFieldType(lua_State* L, const char* expected, const PbField& field, int index) {
    throw ScriptError(std::string(expected) + " expected for field '" + field.name + "', got " +
                      luaL_typename(L, index));
}

void PushName(lua_State* L, const std::string& name) {
    lua_pushlstring(L, name.data(), name.size());
}

// Runs the hook registered for `typeName` in hook table `slot` on the value at `index`. Leaves the hook's
// result on the stack and returns true when it returned a value.
bool RunHook(lua_State* L, int stateIndex, StateSlot slot, const std::string& typeName, int index) {
    EnsureStack(L, 4);
    index = lua_absindex(L, index);
    PushStateSlot(L, stateIndex, slot);
    PushName(L, typeName);
    lua_rawget(L, -2);
    lua_remove(L, -2);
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

PbEncoder::PbEncoder(lua_State* L, std::shared_ptr<PbState> state, int stateIndex)
    : _L(L),
      _state(std::move(state)),
      _schema(_state->schema),
      _options(_state->options),
      _stateIndex(lua_absindex(L, stateIndex)) {
    EnsureStack(L, 4);
    PushNames(L, _stateIndex, *_schema);
    _names = lua_gettop(L);
}

void PbEncoder::Encode(const PbType& type, int index, std::string& out) {
    const int top = lua_gettop(_L);
    index = Hook(type, lua_absindex(_L, index));
    if (lua_type(_L, index) != LUA_TTABLE) {
        throw ScriptError(std::string("table expected for message '") + type.fullName + "', got " +
                          luaL_typename(_L, index));
    }
    Message(type, index, out, 0);
    lua_settop(_L, top);
}

int PbEncoder::Hook(const PbType& type, int index) {
    if (!_options.encodeHooks || _state->encodeHookTypes.count(type.fullName) == 0) return index;
    return RunHook(_L, _stateIndex, kEncodeHooks, type.fullName, index) ? lua_gettop(_L) : index;
}

void PbEncoder::Message(const PbType& type, int index, std::string& out, int depth) {
    if (depth > kMaxMessageDepth) throw ScriptError("message nested too deep (a table may contain itself)");
    EnsureStack(_L, 8);
    // Walking the fields rather than the table keeps hooks from disturbing a table traversal.
    const int value = lua_gettop(_L) + 1;
    for (const PbField* field : type.byNumberOrder) {
        lua_rawgeti(_L, _names, field->nameSerial);
        if (lua_rawget(_L, index) != LUA_TNIL) Field(type, *field, value, out, depth);
        lua_settop(_L, value - 1);
    }
}

void PbEncoder::Field(const PbType& owner, const PbField& field, int index, std::string& out, int depth) {
    if (field.skipped || field.type == FD::TYPE_GROUP) return;
    if (field.isMap) {
        MapEntries(field, index, out, depth);
        return;
    }
    if (field.repeated) {
        if (lua_type(_L, index) != LUA_TTABLE) ThrowFieldType(_L, "table", field, index);
        if (field.packed) {
            Packed(field, index, out);
            return;
        }
        for (lua_Integer i = 1;; ++i) {
            if (lua_rawgeti(_L, index, i) == LUA_TNIL) {
                lua_pop(_L, 1);
                break;
            }
            Single(field, lua_gettop(_L), out, depth, false);
            lua_pop(_L, 1);
        }
        return;
    }
    const bool skipZero = owner.proto3 && field.oneofIndex < 0 && !_options.encodeDefaultValues;
    Single(field, index, out, depth, skipZero);
}

void PbEncoder::Single(const PbField& field, int index, std::string& out, int depth, bool skipZero) {
    if (field.type != FD::TYPE_MESSAGE && field.type != FD::TYPE_ENUM) {
        Scalar(field, index, out, skipZero, true);  // leaves the stack as it was
        return;
    }
    const int top = lua_gettop(_L);
    if (field.type == FD::TYPE_MESSAGE) {
        index = Hook(*field.target, index);
        if (lua_type(_L, index) != LUA_TTABLE) ThrowFieldType(_L, "table", field, index);
        PutTag(out, field.number, WFL::WIRETYPE_LENGTH_DELIMITED);
        const std::size_t start = BeginLength(out);
        Message(*field.target, index, out, depth + 1);
        if (!EndLength(out, start)) throw ScriptError("message too large for field '" + field.name + "'");
    } else {
        if (field.type == FD::TYPE_ENUM) index = Hook(*field.target, index);
        Scalar(field, index, out, skipZero, true);
    }
    lua_settop(_L, top);
}

void PbEncoder::Packed(const PbField& field, int index, std::string& out) {
    const bool empty = lua_rawgeti(_L, index, 1) == LUA_TNIL;
    lua_pop(_L, 1);
    if (empty && !_options.encodeDefaultValues) return;
    PutTag(out, field.number, WFL::WIRETYPE_LENGTH_DELIMITED);
    const std::size_t start = BeginLength(out);
    const int top = lua_gettop(_L);
    for (lua_Integer i = 1;; ++i) {
        if (lua_rawgeti(_L, index, i) == LUA_TNIL) break;
        int value = lua_gettop(_L);
        if (field.type == FD::TYPE_ENUM) value = Hook(*field.target, value);
        Scalar(field, value, out, false, false);
        lua_settop(_L, top);
    }
    lua_settop(_L, top);
    if (!EndLength(out, start)) throw ScriptError("packed list too large for field '" + field.name + "'");
}

void PbEncoder::MapEntries(const PbField& field, int index, std::string& out, int depth) {
    if (lua_type(_L, index) != LUA_TTABLE) ThrowFieldType(_L, "table", field, index);
    const PbField* keyField = field.target->FindField(1);
    const PbField* valueField = field.target->FindField(2);
    if (keyField == nullptr || valueField == nullptr) return;
    EnsureStack(_L, 8);
    const int top = lua_gettop(_L);
    const auto entry = [&](int key, int value) {
        PutTag(out, field.number, WFL::WIRETYPE_LENGTH_DELIMITED);
        const std::size_t start = BeginLength(out);
        Scalar(*keyField, key, out, true, true);
        Single(*valueField, value, out, depth, valueField->type != FD::TYPE_MESSAGE);
        if (!EndLength(out, start)) throw ScriptError("map entry too large for field '" + field.name + "'");
    };
    if (!_options.encodeHooks) {
        // No script runs while the entries are written, so the map can be walked as it stands.
        lua_pushnil(_L);
        while (lua_next(_L, index) != 0) {
            entry(lua_gettop(_L) - 1, lua_gettop(_L));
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
        lua_pushvalue(_L, -2);
        lua_rawseti(_L, pairs, ++count);
        lua_rawseti(_L, pairs, ++count);
    }
    for (lua_Integer i = 1; i < count; i += 2) {
        lua_rawgeti(_L, pairs, i);
        const int key = lua_gettop(_L);
        lua_rawgeti(_L, pairs, i + 1);
        entry(key, lua_gettop(_L));
        lua_settop(_L, pairs);
    }
    lua_settop(_L, top);
}

uint64_t PbEncoder::IntegerValue(const PbField& field, int index) {
    int isInteger = 0;
    const lua_Integer fast = lua_tointegerx(_L, index, &isInteger);
    if (isInteger && lua_type(_L, index) == LUA_TNUMBER) return static_cast<uint64_t>(fast);
    uint64_t bits = 0;
    switch (ReadInteger(_L, index, bits)) {
        case IntegerRead::Ok:
            return bits;
        case IntegerRead::NotIntegral:
            if (lua_type(_L, index) == LUA_TSTRING) {
                throw ScriptError("integer format error for field '" + field.name + "': '" +
                                  std::string(lua_tostring(_L, index)) + "'");
            }
            throw ScriptError("number has no integer representation for field '" + field.name + "'");
        default:
            ThrowFieldType(_L, "integer", field, index);
    }
}

int32_t PbEncoder::EnumValue(const PbField& field, int index) {
    if (lua_type(_L, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(_L, index, &length);
        const std::string_view name(text, length);
        if (const PbEnumValue* value = field.target->FindValue(name)) return value->number;
        uint64_t bits = 0;
        if (ParseIntegerText(name, bits)) return static_cast<int32_t>(bits);
        throw ScriptError("unknown enum value '" + std::string(name) + "' for field '" + field.name + "'");
    }
    if (lua_type(_L, index) == LUA_TNUMBER) return static_cast<int32_t>(IntegerValue(field, index));
    ThrowFieldType(_L, "enum name or integer", field, index);
}

bool PbEncoder::Scalar(const PbField& field, int index, std::string& out, bool skipZero, bool withTag) {
    const auto tag = [&](WFL::WireType wire) {
        if (withTag) PutTag(out, field.number, wire);
    };
    switch (field.type) {
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES: {
            if (lua_type(_L, index) != LUA_TSTRING) ThrowFieldType(_L, "string", field, index);
            std::size_t length = 0;
            const char* text = lua_tolstring(_L, index, &length);
            if (skipZero && length == 0) return false;
            tag(WFL::WIRETYPE_LENGTH_DELIMITED);
            PutVarint(out, length);
            out.append(text, length);
            return true;
        }
        case FD::TYPE_BOOL: {
            const bool value = lua_toboolean(_L, index) != 0;
            if (skipZero && !value) return false;
            tag(WFL::WIRETYPE_VARINT);
            PutVarint(out, value ? 1 : 0);
            return true;
        }
        case FD::TYPE_FLOAT:
        case FD::TYPE_DOUBLE: {
            double value = 0;
            if (lua_type(_L, index) == LUA_TNUMBER) {
                value = lua_tonumber(_L, index);
            } else if (lua_type(_L, index) == LUA_TSTRING) {
                std::size_t length = 0;
                const char* text = lua_tolstring(_L, index, &length);
                if (lua_stringtonumber(_L, text) != length + 1) {
                    throw ScriptError("number expected for field '" + field.name + "', got string '" +
                                      std::string(text, length) + "'");
                }
                value = lua_tonumber(_L, -1);
                lua_pop(_L, 1);
            } else {
                ThrowFieldType(_L, "number", field, index);
            }
            if (skipZero && value == 0) return false;
            if (field.type == FD::TYPE_FLOAT) {
                tag(WFL::WIRETYPE_FIXED32);
                PutFixed32(out, WFL::EncodeFloat(static_cast<float>(value)));
            } else {
                tag(WFL::WIRETYPE_FIXED64);
                PutFixed64(out, WFL::EncodeDouble(value));
            }
            return true;
        }
        case FD::TYPE_ENUM: {
            const int32_t value = EnumValue(field, index);
            if (skipZero && value == 0) return false;
            tag(WFL::WIRETYPE_VARINT);
            PutVarint(out, static_cast<uint64_t>(static_cast<int64_t>(value)));
            return true;
        }
        default:
            break;
    }
    const uint64_t bits = IntegerValue(field, index);
    uint64_t value = bits;  // already truncated to the field's width, for the zero test
    switch (field.type) {
        case FD::TYPE_INT32:
        case FD::TYPE_SFIXED32:
            value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
            break;
        case FD::TYPE_UINT32:
        case FD::TYPE_FIXED32:
            value = static_cast<uint32_t>(bits);
            break;
        case FD::TYPE_SINT32:
            value = WFL::ZigZagEncode32(static_cast<int32_t>(bits));
            break;
        case FD::TYPE_SINT64:
            value = WFL::ZigZagEncode64(static_cast<int64_t>(bits));
            break;
        default:
            break;
    }
    if (skipZero && value == 0) return false;
    const WFL::WireType wire = WireOf(field.type);
    tag(wire);
    if (wire == WFL::WIRETYPE_FIXED32) {
        PutFixed32(out, static_cast<uint32_t>(value));
    } else if (wire == WFL::WIRETYPE_FIXED64) {
        PutFixed64(out, value);
    } else {
        PutVarint(out, value);
    }
    return true;
}

// ---- decoding ----

PbDecoder::PbDecoder(lua_State* L, std::shared_ptr<PbState> state, int stateIndex)
    : _L(L),
      _state(std::move(state)),
      _schema(_state->schema),
      _options(_state->options),
      _stateIndex(lua_absindex(L, stateIndex)) {
    EnsureStack(L, 4);
    PushNames(L, _stateIndex, *_schema);
    _names = lua_gettop(L);
}

void PbDecoder::Fail(const char* what, const PbField* field, int offset) {
    std::string message = what;
    if (field != nullptr) message += " for field '" + field->name + "'";
    message += " at offset " + std::to_string(offset);
    throw ScriptError(std::move(message));
}

void PbDecoder::Decode(const PbType& type, const uint8_t* data, std::size_t size, int tableIndex) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw ScriptError("data too large to decode");
    if (tableIndex != 0) tableIndex = lua_absindex(_L, tableIndex);
    EnsureStack(_L, 8);
    _base = data;
    Input in(data, static_cast<int>(size));
    in.SetRecursionLimit(kMaxMessageDepth);
    in.PushLimit(static_cast<int>(size));
    bool prefilled = false;
    if (tableIndex != 0) {
        lua_pushvalue(_L, tableIndex);
    } else {
        NewMessageTable(type);
        prefilled = Prefill(type, lua_gettop(_L));
    }
    const int table = lua_gettop(_L);
    Message(type, in, table, 0);
    Finish(type, table, 0, prefilled);
    lua_settop(_L, table);
}

void PbDecoder::Message(const PbType& type, Input& in, int table, int depth) {
    if (depth > kMaxMessageDepth) Fail("message nested too deep", nullptr, in.CurrentPosition());
    EnsureStack(_L, 10);
    while (in.BytesUntilLimit() > 0) {
        const int offset = in.CurrentPosition();
        const uint32_t tag = in.ReadTagNoLastTag();
        const uint32_t number = tag >> 3;
        if (number == 0) Fail("invalid tag", nullptr, offset);
        const PbField* field = number <= INT32_MAX ? type.FindField(static_cast<int32_t>(number)) : nullptr;
        if (field == nullptr || field->skipped || field->type == FD::TYPE_GROUP) {
            if (!WFL::SkipField(&in, tag)) Fail("invalid unknown field", nullptr, offset);
            continue;
        }
        Field(*field, static_cast<int>(tag & 7), in, table, depth, offset);
    }
}

void PbDecoder::Field(const PbField& field, int wireType, Input& in, int table, int depth, int offset) {
    if (field.isMap) {
        if (wireType != WFL::WIRETYPE_LENGTH_DELIMITED) Fail("type mismatch", &field, offset);
        MapEntry(field, in, table, depth, offset);
        return;
    }
    if (field.repeated) {
        Repeated(field, wireType, in, table, depth, offset);
        return;
    }
    if (wireType != WireOf(field.type)) Fail("type mismatch", &field, offset);
    int merge = 0;
    if (field.type == FD::TYPE_MESSAGE) {
        // A message that arrives again merges into the one already decoded (or given in place).
        lua_rawgeti(_L, _names, field.nameSerial);
        if (lua_rawget(_L, table) == LUA_TTABLE) {
            merge = lua_gettop(_L);
        } else {
            lua_pop(_L, 1);
        }
    }
    lua_rawgeti(_L, _names, field.nameSerial);
    Value(field, wireType, in, depth, offset, merge);
    lua_rawset(_L, table);
    if (merge != 0) lua_pop(_L, 1);
    if (field.oneofIndex >= 0) {
        lua_rawgeti(_L, _names, field.oneofSerial);
        lua_rawgeti(_L, _names, field.nameSerial);
        lua_rawset(_L, table);
    }
}

void PbDecoder::Repeated(const PbField& field, int wireType, Input& in, int table, int depth, int offset) {
    const WFL::WireType expected = WireOf(field.type);
    const bool packed = wireType == WFL::WIRETYPE_LENGTH_DELIMITED && expected != WFL::WIRETYPE_LENGTH_DELIMITED;
    if (!packed && wireType != expected) Fail("type mismatch", &field, offset);
    uint32_t length = 0;
    int count = 1;  // the number of values arriving now
    if (packed) {
        if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) {
            Fail("invalid length", &field, offset);
        }
        count = PackedCount(expected, reinterpret_cast<const uint8_t*>(_base) + in.CurrentPosition(), length);
    }
    lua_rawgeti(_L, _names, field.nameSerial);
    if (lua_rawget(_L, table) != LUA_TTABLE) {
        lua_pop(_L, 1);
        PushNewArray(false, count);
        lua_rawgeti(_L, _names, field.nameSerial);
        lua_pushvalue(_L, -2);
        lua_rawset(_L, table);
    }
    const int array = lua_gettop(_L);
    auto next = static_cast<lua_Integer>(lua_rawlen(_L, array));
    if (!packed) {
        Value(field, wireType, in, depth, offset);
        lua_rawseti(_L, array, ++next);
        lua_pop(_L, 1);
        return;
    }
    const auto limit = in.PushLimit(static_cast<int>(length));
    while (in.BytesUntilLimit() > 0) {
        const int at = in.CurrentPosition();
        Value(field, expected, in, depth, at);
        lua_rawseti(_L, array, ++next);
    }
    in.PopLimit(limit);
    lua_pop(_L, 1);
}

void PbDecoder::MapEntry(const PbField& field, Input& in, int table, int depth, int offset) {
    lua_rawgeti(_L, _names, field.nameSerial);
    if (lua_rawget(_L, table) != LUA_TTABLE) {
        lua_pop(_L, 1);
        PushNewArray(true);
        lua_rawgeti(_L, _names, field.nameSerial);
        lua_pushvalue(_L, -2);
        lua_rawset(_L, table);
    }
    const int map = lua_gettop(_L);
    uint32_t length = 0;
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) {
        Fail("invalid length", &field, offset);
    }
    const PbField* keyField = field.target->FindField(1);
    const PbField* valueField = field.target->FindField(2);
    if (depth + 1 > kMaxMessageDepth) Fail("message nested too deep", &field, offset);
    const auto limit = in.PushLimit(static_cast<int>(length));
    lua_pushnil(_L);
    const int key = lua_gettop(_L);
    lua_pushnil(_L);
    const int value = lua_gettop(_L);
    while (in.BytesUntilLimit() > 0) {
        const int at = in.CurrentPosition();
        const uint32_t tag = in.ReadTagNoLastTag();
        const uint32_t number = tag >> 3;
        if (number == 0) Fail("invalid tag", &field, at);
        const PbField* part = number == 1 ? keyField : number == 2 ? valueField : nullptr;
        if (part == nullptr || part->skipped) {
            if (!WFL::SkipField(&in, tag)) Fail("invalid unknown field", &field, at);
            continue;
        }
        if (static_cast<int>(tag & 7) != WireOf(part->type)) Fail("type mismatch", part, at);
        Value(*part, static_cast<int>(tag & 7), in, depth + 1, at);
        lua_replace(_L, number == 1 ? key : value);
    }
    in.PopLimit(limit);
    if (keyField == nullptr || valueField == nullptr || keyField->skipped || valueField->skipped) {
        lua_settop(_L, map - 1);
        return;
    }
    if (lua_isnil(_L, key)) {
        PushZero(*keyField, depth + 1);
        lua_replace(_L, key);
    }
    if (lua_isnil(_L, value)) {
        PushZero(*valueField, depth + 1);
        lua_replace(_L, value);
    }
    lua_rawset(_L, map);
    lua_pop(_L, 1);
}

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
    if (field.type != FD::TYPE_MESSAGE) {
        lua_pushlstring(_L, reinterpret_cast<const char*>(_base) + in.CurrentPosition(), length);
        in.Skip(static_cast<int>(length));
        return;
    }
    const auto limit = in.PushLimit(static_cast<int>(length));
    bool prefilled = false;
    if (mergeInto != 0) {
        lua_pushvalue(_L, mergeInto);
    } else {
        NewMessageTable(*field.target);
        prefilled = Prefill(*field.target, lua_gettop(_L));
    }
    const int table = lua_gettop(_L);
    Message(*field.target, in, table, depth + 1);
    Finish(*field.target, table, depth + 1, prefilled);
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

void PbDecoder::PushEnum(const PbType& type, int32_t number, bool runHook) {
    const PbEnumValue* value = _options.enumAsValue ? nullptr : type.FindValue(number);
    if (value != nullptr) {
        lua_rawgeti(_L, _names, value->nameSerial);
    } else {
        lua_pushinteger(_L, number);
    }
    if (runHook) Hook(type);
}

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
    PushStateSlot(_L, _stateIndex, isMap ? kMapMetatable : kArrayMetatable);
    if (lua_istable(_L, -1)) {
        lua_setmetatable(_L, -2);
    } else {
        lua_pop(_L, 1);
    }
}

void PbDecoder::NewMessageTable(const PbType& type) {
    // Sized for every field up front: proto3 tables get them all as defaults anyway.
    lua_createtable(_L, 0, static_cast<int>(std::min<std::size_t>(type.fields.size(), 64)));
}

void PbDecoder::PushEmptyMessage(const PbType& type, int depth) {
    if (depth > kMaxMessageDepth) throw ScriptError("message nested too deep");
    NewMessageTable(type);
    Finish(type, lua_gettop(_L), depth);
}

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
        lua_newtable(_L);
        const int defaults = lua_gettop(_L);
        for (const PbField& field : type.fields) {
            if (field.repeated || field.oneofIndex >= 0 || field.skipped || field.type == FD::TYPE_MESSAGE ||
                field.type == FD::TYPE_GROUP || !(field.hasDefault || type.proto3)) {
                continue;
            }
            lua_rawgeti(_L, _names, field.nameSerial);
            PushDefaultValue(field);
            lua_rawset(_L, defaults);
        }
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

DefaultMode PbDecoder::ModeFor(const PbType& type) const {
    const DefaultMode mode = _options.defaultMode;
    if (mode != DefaultMode::Auto) return mode;
    return type.proto3 ? DefaultMode::Use : DefaultMode::None;
}

bool PbDecoder::Prefill(const PbType& type, int table) {
    if (type.kind != PbType::Kind::Message || ModeFor(type) != DefaultMode::Use) return false;
    // A new table takes every default first; decoded fields then overwrite theirs.
    CopyDefaults(type, table, false);
    return true;
}

void PbDecoder::CopyDefaults(const PbType& type, int table, bool onlyAbsent) {
    PushDefaults(type);
    const int defaults = lua_gettop(_L);
    lua_pushnil(_L);
    while (lua_next(_L, defaults) != 0) {
        bool copy = !lua_rawequal(_L, -1, defaults);
        if (copy && onlyAbsent) {
            lua_pushvalue(_L, -2);
            copy = lua_rawget(_L, table) == LUA_TNIL;
            lua_pop(_L, 1);
        }
        if (copy) {
            lua_pushvalue(_L, -2);
            lua_insert(_L, -2);
            lua_rawset(_L, table);
        } else {
            lua_pop(_L, 1);
        }
    }
    lua_pop(_L, 1);
}

void PbDecoder::Finish(const PbType& type, int table, int depth, bool prefilled) {
    if (type.kind != PbType::Kind::Message) return;
    const DefaultMode mode = ModeFor(type);
    if (mode == DefaultMode::Use && !prefilled) {
        CopyDefaults(type, table, true);
    } else if (mode == DefaultMode::Metatable) {
        PushDefaults(type);
        lua_setmetatable(_L, table);
    }
    const bool arrays = _options.decodeDefaultArray || (mode == DefaultMode::Use && type.proto3);
    if (arrays || _options.decodeDefaultMessage) {
        for (const PbField& field : type.fields) {
            if (field.skipped || field.type == FD::TYPE_GROUP) continue;
            const bool array = arrays && field.repeated;
            const bool message = _options.decodeDefaultMessage && !field.repeated && field.type == FD::TYPE_MESSAGE &&
                                 field.oneofIndex < 0 && _prefilling.size() < kMaxPrefillChain &&
                                 std::find(_prefilling.begin(), _prefilling.end(), field.target) == _prefilling.end();
            if (!array && !message) continue;
            lua_rawgeti(_L, _names, field.nameSerial);
            const bool absent = lua_rawget(_L, table) == LUA_TNIL;
            lua_pop(_L, 1);
            if (!absent) continue;
            lua_rawgeti(_L, _names, field.nameSerial);
            if (array) {
                PushNewArray(field.isMap);
            } else {
                _prefilling.push_back(&type);
                _prefilling.push_back(field.target);
                PushEmptyMessage(*field.target, depth + 1);
                _prefilling.pop_back();
                _prefilling.pop_back();
            }
            lua_rawset(_L, table);
        }
    }
    if (_options.decodeHooks) {
        lua_pushvalue(_L, table);
        Hook(type);
        lua_replace(_L, table);
    }
}

void PbDecoder::Hook(const PbType& type) {
    if (!_options.decodeHooks || _state->decodeHookTypes.count(type.fullName) == 0) return;
    if (RunHook(_L, _stateIndex, kDecodeHooks, type.fullName, -1)) lua_replace(_L, -2);
}

}  // namespace engine::script::modules::pb
