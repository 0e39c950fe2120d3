#pragma once
// Encoding Lua tables to protobuf bytes and decoding bytes to tables, at the wire level, following the
// schema and options of one "pb" state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/modules/pb_state.h"
#include "engine/script/modules/pb_wire.h"

namespace engine::script::modules::pb {

// Deepest message nesting encode and decode accept.
inline constexpr int kMaxMessageDepth = 100;

class PbEncoder {
public:
    // `stateIndex` holds the state userdata (its hooks); it must stay on the stack while encoding. The caller
    // keeps `state` and `schema` (the one `state` holds now) alive while the encoder lives, whatever hooks do.
    PbEncoder(lua_State* L, PbState& state, const PbSchema& schema, int stateIndex);
    // Writes the encoding of the value at `index` (a table, or what the type's encode hook makes of it) into
    // `bytes` from offset `at`, and returns where it ends. `bytes` grows as needed but never shrinks: a buffer
    // kept between calls is written over as it stands, as growing a string fills it first.
    std::size_t Encode(const PbType& type, int index, std::string& bytes, std::size_t at);

private:
    void Message(const PbType& type, int index, WireWriter& out, int depth);
    // `kind` is the Lua type of the value at `index`, as the lookup that pushed it answered.
    // One tagged value of `field`; a zero scalar is left out when `skipZero`. Inline, as Value: a plain scalar
    // field goes from the message's loop to its bytes without a call of ours.
    [[gnu::always_inline]] void Single(const PbField& field, int index, int kind, WireWriter& out, int depth,
                                       bool skipZero);
    void SubMessage(const PbField& field, int index, int kind, WireWriter& out, int depth);
    void HookedEnum(const PbField& field, int index, int kind, WireWriter& out, bool skipZero);
    void List(const PbField& field, int index, int kind, WireWriter& out, int depth);
    void Packed(const PbField& field, int index, int kind, WireWriter& out);
    void MapEntries(const PbField& field, int index, int kind, WireWriter& out, int depth);
    // One entry of a map field, its key at `key` and its value above it.
    void MapEntry(const PbField& field, const PbField& keyField, const PbField& valueField, int key, WireWriter& out,
                  int depth);
    // Writes one non-message value as `how` says, with the field's tag first when `kTagged`: one switch to
    // the Scalar made for that kind.
    template <bool kTagged>
    [[gnu::always_inline]] void AnyScalar(const PbField& field, PbWrite how, int index, int kind, WireWriter& out,
                                          bool skipZero);
    template <PbWrite kHow, bool kTagged>
    [[gnu::always_inline]] void Scalar(const PbField& field, int index, int kind, WireWriter& out, bool skipZero);
    int32_t EnumValue(const PbField& field, int index, int kind);
    // Runs the encode hook of `type` on the value at `index`; returns the index of the value to encode.
    int Hook(const PbType& type, int index);
    // Makes sure of `extra` stack slots above `top` (the current top).
    void StackRoom(int top, int extra);

    // The field names of the message types an encode meets below its root, kept in stack slots that are
    // filled the first time each type is written: pushing a slot's copy costs less than reading the names
    // table, for a type written many times (the elements of a list, the same sub-message in many places).
    struct NameSlots {
        const PbType* type = nullptr;
        int base = 0;  // the slot of the name of type->encoded[0]
        bool filled = false;
    };
    static constexpr std::size_t kMaxSlotTypes = 16;
    static constexpr std::size_t kMaxSlotNames = 256;
    void ReserveNameSlots(const PbType& root);
    NameSlots* SlotsFor(const PbType& type);

    lua_State* _L;
    PbState& _state;
    const PbSchema& _schema;
    PbOptions _options;
    int _stateIndex;
    bool _skipZeros;  // encode_default_values is off
    int _names;       // the names table of _schema
    std::array<NameSlots, kMaxSlotTypes> _slots;
    std::size_t _slotTypes = 0;
    int _stackLimit = 0;  // the stack has room up to this slot
    struct EnumName {
        const PbType* type = nullptr;
        const char* text = nullptr;  // a Lua string's text that named `value`
        const PbEnumValue* value = nullptr;
    };
    std::array<EnumName, 16> _enumNames;
};

class PbDecoder {
public:
    PbDecoder(lua_State* L, std::shared_ptr<PbState> state, int stateIndex);
    // Decodes `data` as `type` into the table at `tableIndex` (0: a new table); pushes the result.
    void Decode(const PbType& type, const uint8_t* data, std::size_t size, int tableIndex);
    // Pushes the cached defaults table of `type` (see pb.defaults).
    void PushDefaults(const PbType& type);

private:
    class Input;
    class Presence;
    struct Run;
    // Decodes the fields of one message into `table`; `seen` is null for a table this decode did not make.
    void Message(const PbType& type, Input& in, int table, int depth, Presence* seen);
    // Defaults, empty lists and messages as the options ask, then the decode hook.
    void Finish(const PbType& type, int table, int depth, const Presence* seen);
    DefaultMode ModeFor(const PbType& type) const;
    void FillDefaults(const PbType& type, int table, const Presence* seen);
    // Copies every entry of the defaults of `type` that `table` lacks.
    void CopyDefaults(const PbType& type, int table);
    // Pushes the defaults of `type`, looked up once per call.
    void PushTypeDefaults(const PbType& type);
    bool Absent(const PbField& field, int table, const Presence* seen);
    void Single(const PbField& field, int wireType, Input& in, int table, int depth, int offset, const Presence* seen);
    void Packed(const PbField& field, Input& in, int table, int depth, int offset, const Presence* seen);
    // Pushes the array or map of `field` already in `table`; false (nothing pushed) when there is none.
    bool PushList(const PbField& field, int table, const Presence* seen);
    // Stores the value on top as `field` of `table`, leaving it on the stack.
    void SetList(const PbField& field, int table);
    // Pushes the array or map of a repeated field whose values start arriving at `in`, and opens `run` on it.
    void Open(const PbField& field, uint32_t tag, Input& in, int table, const Presence* seen, Run& run);
    // Reads the next value of the open run into its array or map.
    void Append(Run& run, Input& in, int depth, int offset);
    void MapEntry(const PbField& field, Input& in, int map, int depth, int offset);
    // Reads one value of `field` and pushes it.
    void Value(const PbField& field, int wireType, Input& in, int depth, int offset, int mergeInto = 0);
    void PushScalar(const PbField& field, uint64_t raw);
    void PushEnum(const PbType& type, int32_t number, bool runHook);
    void PushZero(const PbField& field, int depth);
    void PushDefaultValue(const PbField& field);
    void PushNewArray(bool isMap, int count = 0);
    void NewMessageTable(const PbType& type);
    void PushEmptyMessage(const PbType& type, int depth);
    // Runs the decode hook of `type` on the value on top of the stack, replacing it when the hook returns one.
    void Hook(const PbType& type);
    [[noreturn]] void Fail(const char* what, const PbField* field, int offset);

    lua_State* _L;
    std::shared_ptr<PbState> _state;
    std::shared_ptr<const PbSchema> _schema;
    PbOptions _options;
    int _stateIndex;
    int _names;  // the names table of _schema
    int _cache;  // per call: the defaults tables of the types in _known, by position from 1
    std::vector<const PbType*> _known;
    int8_t _arrayMetatable = -1;  // -1: not asked yet, 0: off, 1: on
    int8_t _mapMetatable = -1;
    std::vector<const PbType*> _prefilling;  // types whose empty tables are being made for decode_default_message
};

}  // namespace engine::script::modules::pb
