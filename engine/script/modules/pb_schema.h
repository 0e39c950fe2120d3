#pragma once
// The schema database of one "pb" state: message and enum types taken from loaded FileDescriptorSets.
// A schema is immutable once built; loading or clearing makes a new one, so an encode or decode that is
// running (a hook may load or clear) keeps the schema it started with.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::script::modules::pb {

struct PbType;

// What the encoder does with a field, and how it writes one of its values: worked out once per schema so that
// encoding a field is one switch.
enum class PbWrite : uint8_t {
    // One value (the scalar kinds first, up to Enum):
    Varint,   // int64, uint64: the integer's bits
    Int32,    // sign-extended to 64 bits
    Uint32,   // the low 32 bits
    Sint32,   // zigzag
    Sint64,   // zigzag
    Fixed32,  // fixed32, sfixed32
    Fixed64,  // fixed64, sfixed64
    Float,
    Double,
    Bool,
    Bytes,  // string, bytes
    Enum,
    Message,
    // A whole field only:
    List,    // repeated, each value tagged
    Packed,  // repeated, the values in one length-delimited record
    Map,
    Skip,  // a group, or a field whose type was cleared
};

struct PbField {
    std::string name;
    int32_t number = 0;
    int type = 0;  // google::protobuf::FieldDescriptor::Type
    bool repeated = false;
    bool packed = false;
    bool isMap = false;
    int oneofIndex = -1;
    std::string oneofName;
    std::string typeName;  // full name of a message or enum type, without the leading dot
    bool hasDefault = false;
    std::string defaultText;  // as declared
    // The declared default, typed.
    uint64_t defaultBits = 0;
    double defaultNumber = 0;
    std::string defaultBytes;

    // Set when a schema is finalized.
    int32_t index = 0;               // position in the owner's `fields`
    int32_t nameSerial = 0;          // position of `name` in PbSchema::Names()
    int32_t oneofSerial = 0;         // position of `oneofName`, when in a oneof
    const PbType* target = nullptr;  // never null for message and enum fields
    bool skipped = false;            // its type was cleared: encode and decode leave the field out
    // For the encoder, set when a schema is finalized too.
    PbWrite write = PbWrite::Skip;  // what encoding the field does
    PbWrite value = PbWrite::Skip;  // how one of its values (a list's element) is written
    bool implicitPresence = false;  // a proto3 field outside a oneof: its zero value is left out
    uint8_t tagSize = 0;
    uint64_t tagBytes = 0;  // the tag's varint, first byte lowest: the tag written before each value
};

struct PbEnumValue {
    std::string name;
    int32_t number = 0;
    int32_t nameSerial = 0;  // position of `name` in PbSchema::Names()
};

struct PbType {
    enum class Kind { Message, Enum };
    std::string fullName;  // without the leading dot
    std::string baseName;
    Kind kind = Kind::Message;
    bool isMapEntry = false;
    bool proto3 = false;
    std::vector<PbField> fields;  // declaration order; extensions follow once finalized
    std::vector<PbEnumValue> values;

    // Lookups, rebuilt when a schema is finalized.
    std::vector<const PbField*> byNumberOrder;
    std::vector<const PbField*> withDefault;  // the fields pb.defaults holds: scalars outside oneofs
    std::vector<const PbField*> lists;        // repeated and map fields decode and encode handle
    std::vector<const PbField*> messages;     // singular message fields outside oneofs
    std::vector<const PbField*> encoded;      // by number, without the fields encode leaves out (PbWrite::Skip)
    // The message types the encoder meets next when it writes this one (the values of maps included, not the
    // map entries), each once; set when a schema is finalized, after every type is indexed.
    std::vector<const PbType*> nested;
    const PbField* FindField(int32_t number) const {
        if (number >= 0 && static_cast<std::size_t>(number) < _dense.size()) {
            const int32_t index = _dense[static_cast<std::size_t>(number)];
            return index < 0 ? nullptr : &fields[static_cast<std::size_t>(index)];
        }
        return FindSparseField(number);
    }
    const PbField* FindField(std::string_view name) const;
    const PbEnumValue* FindValue(std::string_view name) const;
    const PbEnumValue* FindValue(int32_t number) const;  // the one declared last among aliases

    // Fields declared in the type itself; extensions come after them.
    std::size_t ownFields = 0;
    void Index();
    void IndexNested();

private:
    const PbField* FindSparseField(int32_t number) const;
    std::vector<int32_t> _dense;  // field index by number for small numbers, -1 when absent
    std::unordered_map<int32_t, int32_t> _sparse;
    std::unordered_map<std::string_view, int32_t> _byName;
    std::unordered_map<std::string_view, int32_t> _valueByName;
    std::unordered_map<int32_t, int32_t> _valueByNumber;
    std::vector<int32_t> _denseValues;  // value index by number for small numbers, -1 when absent
};

class PbSchema {
public:
    PbSchema() = default;
    PbSchema(const PbSchema&) = delete;
    PbSchema& operator=(const PbSchema&) = delete;

    // Adds the types of a serialized FileDescriptorSet to a copy of this schema. On failure returns null,
    // with `position` the 1-based offset where reading stopped and `error` a description.
    std::shared_ptr<PbSchema> Load(const uint8_t* data, std::size_t size, std::size_t& position,
                                   std::string& error) const;
    std::shared_ptr<PbSchema> WithoutType(std::string_view name) const;
    std::shared_ptr<PbSchema> WithoutField(std::string_view type, std::string_view field) const;

    // `name` may start with a dot.
    const PbType* Find(std::string_view name) const;
    std::vector<const PbType*> SortedTypes() const;
    // Every field, oneof and enum value name, by serial (from 1), so that codecs can keep them as Lua strings.
    const std::vector<const std::string*>& Names() const { return _names; }
    // Differs between any two schemas made in this process (0 for one without names).
    uint64_t Id() const { return _id; }

    // What a new state starts with: the types of the descriptor format itself, which schema compilers
    // written in Lua encode their output with.
    static std::shared_ptr<const PbSchema> Initial();

    // Stand-ins for types that are referenced but not loaded.
    static const PbType& EmptyMessage();
    static const PbType& EmptyEnum();

private:
    std::shared_ptr<PbSchema> Clone() const;
    void Finalize();

    // Looked up by string_view without making a string: a type name is looked up on every encode and decode.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, PbType, NameHash, std::equal_to<>> _types;
    std::map<std::string, std::map<int32_t, PbField>> _extensions;  // by extendee, then number
    std::set<std::string, std::less<>> _cleared;
    std::vector<const std::string*> _names;
    uint64_t _id = 0;
};

}  // namespace engine::script::modules::pb
