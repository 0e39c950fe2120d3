/*
 * Turns a serialized FileDescriptorSet into tables that find message fields and enum values by
 * number or name and say how each field is encoded. The bytes pass through a structural walk, the
 * library parser and a temporary descriptor pool, and what the pool resolved is copied into plain
 * PbType and PbField records. Changes are made on a copy: Load, WithoutType and WithoutField clone
 * the schema, edit the clone and call Finalize, which merges extensions, resolves type names and
 * rebuilds the indexes. Until Finalize has run, the clone's records still point into the schema
 * they were copied from, so it must be the last step.
 */
#include "engine/script/modules/pb_schema.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>

namespace engine::script::modules::pb {

namespace gp = google::protobuf;
using gp::internal::WireFormatLite;

namespace {

// Numbers 0 to 255 are looked up in arrays and the rest in maps. The limit keeps a type with one
// huge field number from allocating an array of that length.
constexpr int32_t kDenseLimit = 256;
constexpr int kMaxWalkDepth = 100;

// Removes at most one leading dot, so ".game.Item" and "game.Item" reach the same map key. The
// result is a view into the caller's characters and lives no longer than they do.
std::string_view StripDot(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

// Checks the wire structure of a FileDescriptorSet field by field, so that a bad input can be answered
// with the offset where reading stopped (the generated parser only says yes or no).
bool WalkMessage(const gp::Descriptor* type, gp::io::CodedInputStream& in, int depth) {
    // The caller must have pushed a limit: without one BytesUntilLimit returns -1 and the loop
    // would end at once, accepting anything. On failure the stream is left where it stopped,
    // because Load reads the offset from it.
    while (in.BytesUntilLimit() > 0) {
        const uint32_t tag = in.ReadTag();
        if (tag == 0) return false;
        const int wireType = static_cast<int>(WireFormatLite::GetTagWireType(tag));
        const gp::FieldDescriptor* field = type->FindFieldByNumber(static_cast<int>(tag >> 3));
        if (field == nullptr) {
            if (!WireFormatLite::SkipField(&in, tag)) return false;
            continue;
        }
        const int expected = static_cast<int>(
            WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field->type())));
        // A repeated scalar may arrive one value at a time or as one packed block, whichever way
        // it was declared. A repeated int32 numbered 10 is thus accepted under tag 80 (10 * 8 + 0)
        // and under tag 82 (10 * 8 + 2).
        const bool packedForm = field->is_repeated() && wireType == WireFormatLite::WIRETYPE_LENGTH_DELIMITED &&
                                expected != WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
        if (wireType != expected && !packedForm) {
            // The generated parser keeps such a field as unknown, and so it is skipped here.
            if (!WireFormatLite::SkipField(&in, tag)) return false;
            continue;
        }
        if (wireType == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            uint32_t length = 0;
            // The length is compared with what is left in the enclosing message, so a child can't
            // claim bytes beyond its parent. The check also keeps the later casts to int in range.
            if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) return false;
            if (field->type() == gp::FieldDescriptor::TYPE_MESSAGE && !packedForm) {
                // The outermost message has depth 0, so nesting is followed down to depth 100 and
                // anything deeper is rejected. This bounds the recursion on input that nests
                // endlessly.
                if (depth >= kMaxWalkDepth) return false;
                const auto limit = in.PushLimit(static_cast<int>(length));
                if (!WalkMessage(field->message_type(), in, depth + 1)) return false;
                // The nested walk succeeds only once its own limit is used up, so the parent
                // continues right behind the child.
                in.PopLimit(limit);
            } else {
                // The contents of strings, bytes and packed blocks are stepped over without being
                // examined; only their length is checked here.
                if (!in.Skip(static_cast<int>(length))) return false;
            }
        } else if (!WireFormatLite::SkipField(&in, tag)) {
            return false;
        }
    }
    return true;
}

class CollectErrors : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        // Only the first error is kept, as later ones are often consequences of it. BuildSet
        // shares one collector among the files of a set.
        if (!text.empty()) return;
        text = filename + ": " + element + ": " + message;
    }
    std::string text;
};

// Copies an explicitly declared default in two forms: the text from the descriptor and a typed
// value. Integers and bools go to defaultBits, floating point to defaultNumber, strings and bytes
// to defaultBytes.
void FillDefault(const gp::FieldDescriptor* descriptor, PbField& field) {
    using gp::FieldDescriptor;
    if (!descriptor->has_default_value()) return;
    gp::FieldDescriptorProto proto;
    // The textual form is available from the proto message, not from the descriptor's typed
    // getters, hence the copy.
    descriptor->CopyTo(&proto);
    field.hasDefault = true;
    field.defaultText = proto.default_value();
    switch (descriptor->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            // Going through int64_t extends the sign, so a default of -1 becomes 64 one bits, the
            // same pattern an int64 default of -1 gives. Unsigned 32-bit defaults are extended
            // with zeros instead.
            field.defaultBits = static_cast<uint64_t>(static_cast<int64_t>(descriptor->default_value_int32()));
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            field.defaultBits = static_cast<uint64_t>(descriptor->default_value_int64());
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            field.defaultBits = descriptor->default_value_uint32();
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            field.defaultBits = descriptor->default_value_uint64();
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            field.defaultNumber = descriptor->default_value_float();
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            field.defaultNumber = descriptor->default_value_double();
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            field.defaultBits = descriptor->default_value_bool() ? 1 : 0;
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            field.defaultBytes = descriptor->default_value_string();
            break;
        // An enum default ends up here and is carried by defaultText alone, as the name of the
        // value.
        default:
            break;
    }
}

PbField MakeField(const gp::FieldDescriptor* descriptor) {
    PbField field;
    field.name = descriptor->name();
    field.number = descriptor->number();
    field.type = descriptor->type();
    field.repeated = descriptor->is_repeated();
    field.packed = descriptor->is_packed();
    field.isMap = descriptor->is_map();
    // The library puts a proto3 field marked optional into a synthetic oneof of its own. Such a
    // field therefore gets a oneof index too, and PrepareEncoding doesn't treat it as having
    // implicit presence.
    if (const gp::OneofDescriptor* oneof = descriptor->containing_oneof()) {
        field.oneofIndex = oneof->index();
        field.oneofName = oneof->name();
    }
    if (descriptor->type() == gp::FieldDescriptor::TYPE_MESSAGE ||
        descriptor->type() == gp::FieldDescriptor::TYPE_GROUP) {
        // Only the name is stored, since the descriptor dies with its pool. Finalize turns the
        // name into a pointer to a PbType.
        field.typeName = descriptor->message_type()->full_name();
    } else if (descriptor->type() == gp::FieldDescriptor::TYPE_ENUM) {
        field.typeName = descriptor->enum_type()->full_name();
    }
    FillDefault(descriptor, field);
    return field;
}

struct Collected {
    std::vector<PbType> types;
    std::vector<std::pair<std::string, PbField>> extensions;  // extendee, field
};

void AddExtension(const gp::FieldDescriptor* descriptor, Collected& out) {
    out.extensions.emplace_back(descriptor->containing_type()->full_name(), MakeField(descriptor));
}

// Values keep their declaration order, aliases included; PbType::Index decides which alias a
// number leads to.
void AddEnum(const gp::EnumDescriptor* descriptor, Collected& out) {
    PbType type;
    type.kind = PbType::Kind::Enum;
    type.fullName = descriptor->full_name();
    type.baseName = descriptor->name();
    type.proto3 = descriptor->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
    for (int i = 0; i < descriptor->value_count(); ++i) {
        type.values.push_back({descriptor->value(i)->name(), descriptor->value(i)->number()});
    }
    out.types.push_back(std::move(type));
}

// Flattens a message and everything declared inside it into one list, where full names keep nested
// types apart. The entry types the library generates for map fields are nested messages as well,
// so they are collected this way and a map field can later find its key and value.
void AddMessage(const gp::Descriptor* descriptor, Collected& out) {
    PbType type;
    type.fullName = descriptor->full_name();
    type.baseName = descriptor->name();
    type.isMapEntry = descriptor->options().map_entry();
    type.proto3 = descriptor->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
    for (int i = 0; i < descriptor->field_count(); ++i) type.fields.push_back(MakeField(descriptor->field(i)));
    // Marks the boundary between declared fields and the extensions that Finalize appends behind
    // them.
    type.ownFields = type.fields.size();
    out.types.push_back(std::move(type));
    for (int i = 0; i < descriptor->nested_type_count(); ++i) AddMessage(descriptor->nested_type(i), out);
    for (int i = 0; i < descriptor->enum_type_count(); ++i) AddEnum(descriptor->enum_type(i), out);
    for (int i = 0; i < descriptor->extension_count(); ++i) AddExtension(descriptor->extension(i), out);
}

void AddFile(const gp::FileDescriptor* file, Collected& out) {
    for (int i = 0; i < file->message_type_count(); ++i) AddMessage(file->message_type(i), out);
    for (int i = 0; i < file->enum_type_count(); ++i) AddEnum(file->enum_type(i), out);
    for (int i = 0; i < file->extension_count(); ++i) AddExtension(file->extension(i), out);
}

// Builds the files of one set into a pool of their own. Types from earlier loads are reached by name later,
// so dependencies outside the set are allowed and stand in as placeholders.
bool BuildSet(const gp::FileDescriptorSet& set, Collected& out, std::string& error) {
    // The pool owns the descriptors it builds and is destroyed on return, so everything needed
    // later has to be copied into `out` before that.
    gp::DescriptorPool pool;
    pool.AllowUnknownDependencies();
    std::unordered_map<std::string, int> byName;
    for (int i = 0; i < set.file_size(); ++i) byName.emplace(set.file(i).name(), i);
    std::vector<int> state(static_cast<std::size_t>(set.file_size()), 0);  // 0 new, 1 building, 2 built
    std::vector<const gp::FileDescriptor*> built;
    CollectErrors errors;
    // Builds a file after its imports, depth first. With files a (importing b) and b, build(0)
    // calls build(1), `built` becomes b, a, and the later build(1) from the outer loop returns at
    // once because its state is 2.
    std::function<bool(int)> build = [&](int index) -> bool {
        if (state[index] == 2) return true;
        // Meeting a file that is still being built means its imports lead back to itself. Without
        // this state the recursion would not end.
        if (state[index] == 1) {
            error = set.file(index).name() + ": import cycle";
            return false;
        }
        state[index] = 1;
        const gp::FileDescriptorProto& proto = set.file(index);
        for (const std::string& dependency : proto.dependency()) {
            auto found = byName.find(dependency);
            // An import found in the set must be in the pool first. As unknown dependencies are
            // allowed, the pool would otherwise use a placeholder for it even though the real file
            // is at hand.
            if (found != byName.end() && !build(found->second)) return false;
        }
        const gp::FileDescriptor* file = pool.BuildFileCollectingErrors(proto, &errors);
        if (file == nullptr) {
            error = errors.text.empty() ? proto.name() + ": invalid file descriptor" : errors.text;
            return false;
        }
        state[index] = 2;
        built.push_back(file);
        return true;
    };
    for (int i = 0; i < set.file_size(); ++i) {
        if (!build(i)) return false;
    }
    // Types are collected only after the whole set has been built, so a failing set adds nothing
    // to `out`.
    for (const gp::FileDescriptor* file : built) AddFile(file, out);
    return true;
}

// Chooses the writer for a single value, whether it stands alone or inside a list. Signed and
// unsigned fixed types share a writer because they have the same width on the wire.
PbWrite ValueWrite(int type) {
    using FD = gp::FieldDescriptor;
    switch (type) {
        case FD::TYPE_INT32:
            return PbWrite::Int32;
        case FD::TYPE_UINT32:
            return PbWrite::Uint32;
        case FD::TYPE_SINT32:
            return PbWrite::Sint32;
        case FD::TYPE_SINT64:
            return PbWrite::Sint64;
        case FD::TYPE_FIXED32:
        case FD::TYPE_SFIXED32:
            return PbWrite::Fixed32;
        case FD::TYPE_FIXED64:
        case FD::TYPE_SFIXED64:
            return PbWrite::Fixed64;
        case FD::TYPE_FLOAT:
            return PbWrite::Float;
        case FD::TYPE_DOUBLE:
            return PbWrite::Double;
        case FD::TYPE_BOOL:
            return PbWrite::Bool;
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES:
            return PbWrite::Bytes;
        case FD::TYPE_ENUM:
            return PbWrite::Enum;
        case FD::TYPE_MESSAGE:
            return PbWrite::Message;
        case FD::TYPE_GROUP:
            return PbWrite::Skip;
        // What remains are the plain 64-bit integers, int64 and uint64.
        default:
            return PbWrite::Varint;
    }
}

// The encoder's view of `field`: what it writes, and the tag it writes before each value as varint bytes.
void PrepareEncoding(PbField& field, bool proto3) {
    field.value = ValueWrite(field.type);
    // The order of these tests matters: a skipped field must win over any other form, and a map
    // field is also repeated, so it has to be recognized before the list test.
    if (field.skipped || field.value == PbWrite::Skip) {
        field.write = PbWrite::Skip;
    } else if (field.isMap) {
        field.write = PbWrite::Map;
    } else if (field.repeated) {
        field.write = field.packed ? PbWrite::Packed : PbWrite::List;
    } else {
        field.write = field.value;
    }
    field.implicitPresence = proto3 && field.oneofIndex < 0;
    // Packed and map fields are always length delimited, whereas a list repeats the tag in the
    // wire type of its element.
    const bool delimited = field.write == PbWrite::Packed || field.write == PbWrite::Map;
    const auto wire = delimited
                          ? WireFormatLite::WIRETYPE_LENGTH_DELIMITED
                          : WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field.type));
    uint64_t tag = WireFormatLite::MakeTag(field.number, wire);
    field.tagBytes = 0;
    field.tagSize = 0;
    // Stores the tag as a varint, first byte lowest. For string field 16 the tag is 16 * 8 + 2 =
    // 130, giving byte 0x82, then 0x01, so tagBytes is 0x0182 and tagSize 2. A tag has at most 32
    // bits and needs five bytes at most, which fits the 64-bit field.
    do {
        const uint64_t byte = (tag & 0x7F) | (tag >= 0x80 ? 0x80 : 0);
        field.tagBytes |= byte << (8 * field.tagSize++);
        tag >>= 7;
    } while (tag != 0);
}

}  // namespace

// Knows only numbers outside 0 to 255, because Index files the others in _dense. Null for a small
// number therefore doesn't mean that the type lacks the field.
const PbField* PbType::FindSparseField(int32_t number) const {
    auto found = _sparse.find(number);
    return found == _sparse.end() ? nullptr : &fields[static_cast<std::size_t>(found->second)];
}

const PbField* PbType::FindField(std::string_view name) const {
    auto found = _byName.find(name);
    return found == _byName.end() ? nullptr : &fields[static_cast<std::size_t>(found->second)];
}

const PbEnumValue* PbType::FindValue(std::string_view name) const {
    auto found = _valueByName.find(name);
    return found == _valueByName.end() ? nullptr : &values[static_cast<std::size_t>(found->second)];
}

const PbEnumValue* PbType::FindValue(int32_t number) const {
    // Decoding looks up every enum value it reads: small numbers go through a plain array.
    if (number >= 0 && static_cast<std::size_t>(number) < _denseValues.size()) {
        const int32_t index = _denseValues[static_cast<std::size_t>(number)];
        return index < 0 ? nullptr : &values[static_cast<std::size_t>(index)];
    }
    auto found = _valueByNumber.find(number);
    return found == _valueByNumber.end() ? nullptr : &values[static_cast<std::size_t>(found->second)];
}

// Rebuilds every lookup table from `fields` and `values`. The lists hold pointers into `fields`,
// so neither that vector may change nor the type be copied or moved afterwards without indexing
// again.
void PbType::Index() {
    _dense.clear();
    _sparse.clear();
    _byName.clear();
    _valueByName.clear();
    _valueByNumber.clear();
    _denseValues.clear();
    byNumberOrder.clear();
    withDefault.clear();
    lists.clear();
    messages.clear();
    encoded.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        PbField& field = fields[i];
        const auto index = static_cast<int32_t>(i);
        field.index = index;
        // Needs `skipped` to be set already, which is why Finalize resolves a type's fields before
        // indexing it.
        PrepareEncoding(field, proto3);
        const bool handled = !field.skipped && field.type != gp::FieldDescriptor::TYPE_GROUP;
        if (handled && field.repeated) lists.push_back(&field);
        // Singular fields outside a oneof are split in two: messages in one list, and in the other
        // those values that have a default, either declared or implied by proto3. Oneof members
        // belong to neither.
        if (handled && !field.repeated && field.oneofIndex < 0) {
            if (field.type == gp::FieldDescriptor::TYPE_MESSAGE) {
                messages.push_back(&field);
            } else if (field.hasDefault || proto3) {
                withDefault.push_back(&field);
            }
        }
        if (field.number >= 0 && field.number < kDenseLimit) {
            if (_dense.size() <= static_cast<std::size_t>(field.number)) {
                _dense.resize(static_cast<std::size_t>(field.number) + 1, -1);
            }
            _dense[static_cast<std::size_t>(field.number)] = index;
        } else {
            _sparse[field.number] = index;
        }
        _byName[field.name] = index;
        byNumberOrder.push_back(&field);
    }
    // Declared fields come before extensions in `fields`, whatever their numbers, so sorting is
    // what interleaves them. `encoded` inherits this ascending order.
    std::stable_sort(byNumberOrder.begin(), byNumberOrder.end(),
                     [](const PbField* a, const PbField* b) { return a->number < b->number; });
    for (const PbField* field : byNumberOrder) {
        if (field->write != PbWrite::Skip) encoded.push_back(field);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // With aliases such as A = 1 and B = 1, both names are found, while looking up 1 yields B,
        // since the later assignment replaces the earlier one in both number tables.
        _valueByName.emplace(values[i].name, static_cast<int32_t>(i));
        _valueByNumber[values[i].number] = static_cast<int32_t>(i);
        const int32_t number = values[i].number;
        if (number >= 0 && number < kDenseLimit) {
            if (_denseValues.size() <= static_cast<std::size_t>(number)) {
                _denseValues.resize(static_cast<std::size_t>(number) + 1, -1);
            }
            _denseValues[static_cast<std::size_t>(number)] = static_cast<int32_t>(i);
        }
    }
}

// Lists each message type reachable through one encoded field, once. It reads the `write` mode of
// fields in other types, so all types must have been through Index first.
void PbType::IndexNested() {
    nested.clear();
    for (const PbField* field : encoded) {
        const PbType* type = field->value == PbWrite::Message ? field->target : nullptr;
        if (field->write == PbWrite::Map) {
            // The target of a map field is its entry type, whose field 2 is the value. A map from
            // int32 to Item thus contributes Item rather than the entry, and a map to plain
            // numbers contributes nothing.
            const PbField* value = type->FindField(2);
            type = value != nullptr && value->write == PbWrite::Message ? value->target : nullptr;
        }
        if (type != nullptr && std::find(nested.begin(), nested.end(), type) == nested.end()) nested.push_back(type);
    }
}

// Stands in for message types that can't be resolved. It is a function-local static, so fields of
// any schema may point to it, and it can be returned by value because without fields its lists
// hold no pointers.
const PbType& PbSchema::EmptyMessage() {
    static const PbType type = [] {
        PbType empty;
        empty.Index();
        return empty;
    }();
    return type;
}

const PbType& PbSchema::EmptyEnum() {
    static const PbType type = [] {
        PbType empty;
        empty.kind = PbType::Kind::Enum;
        empty.Index();
        return empty;
    }();
    return type;
}

// Describes the library's own descriptor.proto by serializing its descriptor and loading it like
// any other input, so that extensions of the option messages find their extendee. This happens
// once, and the result is never null.
std::shared_ptr<const PbSchema> PbSchema::Initial() {
    static const std::shared_ptr<const PbSchema> initial = [] {
        gp::FileDescriptorSet set;
        gp::FileDescriptorSet::descriptor()->file()->CopyTo(set.add_file());
        const std::string bytes = set.SerializeAsString();
        std::size_t position = 0;
        std::string error;
        std::shared_ptr<const PbSchema> loaded =
            PbSchema().Load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), position, error);
        return loaded ? loaded : std::make_shared<const PbSchema>();
    }();
    return initial;
}

// Copies only the source data. Pointers inside the copied types still refer to this schema's
// objects, so the caller must run Finalize before handing the clone out.
std::shared_ptr<PbSchema> PbSchema::Clone() const {
    auto copy = std::make_shared<PbSchema>();
    copy->_types = _types;
    copy->_extensions = _extensions;
    copy->_cleared = _cleared;
    return copy;
}

void PbSchema::Finalize() {
    for (auto& [name, type] : _types) {
        // Drops the extensions merged by an earlier Finalize, which came along with the clone;
        // otherwise they would be appended twice.
        type.fields.resize(type.ownFields);
        auto extensions = _extensions.find(name);
        // Extensions of a type that isn't loaded simply wait in _extensions and are merged once a
        // later load brings the type in.
        if (extensions != _extensions.end() && type.kind == PbType::Kind::Message) {
            for (const auto& entry : extensions->second) {
                const PbField& extension = entry.second;
                // Taken anew for each extension, since push_back may have moved the vector. A
                // declared field wins over an extension with the same number or name.
                const auto own = type.fields.begin() + static_cast<std::ptrdiff_t>(type.ownFields);
                const bool declared = std::any_of(type.fields.begin(), own, [&](const PbField& f) {
                    return f.number == extension.number || f.name == extension.name;
                });
                if (!declared) type.fields.push_back(extension);
            }
        }
    }
    static std::atomic<uint64_t> lastId{0};
    // The counter is shared by all schemas and atomic, so schemas finalized on different threads
    // still get different ids. The first id is 1.
    _id = ++lastId;
    // Slot 0 is reserved, so serial 0 can mean "no name", as it does for a field outside a oneof.
    // The first real name gets serial 1.
    _names.assign(1, nullptr);
    const auto serial = [this](const std::string& name) {
        _names.push_back(&name);
        return static_cast<int32_t>(_names.size() - 1);
    };
    // A second pass, because _names keeps the addresses of strings inside `fields` and `values`,
    // and these vectors must have stopped growing by now.
    for (auto& [name, type] : _types) {
        for (PbEnumValue& value : type.values) value.nameSerial = serial(value.name);
        for (PbField& field : type.fields) {
            field.nameSerial = serial(field.name);
            field.oneofSerial = field.oneofIndex >= 0 ? serial(field.oneofName) : 0;
            field.target = nullptr;
            field.skipped = false;
            if (field.typeName.empty()) continue;
            if (_cleared.count(field.typeName) != 0) {
                field.skipped = true;
            }
            const PbType* target = Find(field.typeName);
            const bool wantEnum = field.type == google::protobuf::FieldDescriptor::TYPE_ENUM;
            if (target == nullptr || (target->kind == PbType::Kind::Enum) != wantEnum) {
                target = wantEnum ? &EmptyEnum() : &EmptyMessage();
            }
            field.target = target;
        }
        type.Index();
    }
    for (auto& [name, type] : _types) type.IndexNested();
}

std::shared_ptr<PbSchema> PbSchema::Load(const uint8_t* data, std::size_t size, std::size_t& position,
                                         std::string& error) const {
    // `position` counts from 1. The value size + 1 stands for "all bytes were read" and remains in
    // place for errors found after the walk, and on success.
    position = size + 1;
    if (size > static_cast<std::size_t>(INT_MAX)) {
        position = 1;
        error = "descriptor data too large";
        return nullptr;
    }
    {
        gp::io::CodedInputStream in(data, static_cast<int>(size));
        // Gives WalkMessage the limit it measures against for the outermost message.
        in.PushLimit(static_cast<int>(size));
        if (!WalkMessage(gp::FileDescriptorSet::descriptor(), in, 0)) {
            position = static_cast<std::size_t>(in.CurrentPosition()) + 1;
            error = "malformed descriptor data";
            return nullptr;
        }
    }
    gp::FileDescriptorSet set;
    bool parsed = false;
    {
        // Compilers may write raw bytes into text fields (a bytes default); the parser takes them but would
        // log about each one.
        gp::LogSilencer quiet;
        parsed = set.ParseFromArray(data, static_cast<int>(size));
    }
    if (!parsed) {
        error = "malformed descriptor data";
        return nullptr;
    }
    Collected collected;
    if (!BuildSet(set, collected, error)) return nullptr;
    auto next = Clone();
    for (PbType& type : collected.types) {
        // Loading a type again lifts an earlier removal, so fields that refer to it stop being
        // skipped.
        next->_cleared.erase(type.fullName);
        // The key needs its own copy of the name, because the type that holds the original is
        // moved away in the same call.
        std::string name = type.fullName;
        next->_types.insert_or_assign(std::move(name), std::move(type));
    }
    for (auto& [extendee, field] : collected.extensions) {
        const int32_t number = field.number;
        // Extensions are keyed by number within their extendee: a reload replaces the one with the
        // same number and leaves the others.
        next->_extensions[extendee].insert_or_assign(number, std::move(field));
    }
    next->Finalize();
    return next;
}

// Removes exactly this type; nested types and its stored extensions stay, so the extensions return
// if the type is loaded again. An unknown name isn't recorded as cleared, yet still yields a new
// schema with a new id.
std::shared_ptr<PbSchema> PbSchema::WithoutType(std::string_view name) const {
    name = StripDot(name);
    auto next = Clone();
    auto found = next->_types.find(std::string(name));
    if (found != next->_types.end()) {
        next->_types.erase(found);
        next->_cleared.emplace(name);
    }
    next->Finalize();
    return next;
}

std::shared_ptr<PbSchema> PbSchema::WithoutField(std::string_view typeName, std::string_view fieldName) const {
    typeName = StripDot(typeName);
    auto next = Clone();
    auto found = next->_types.find(std::string(typeName));
    if (found != next->_types.end()) {
        PbType& type = found->second;
        for (std::size_t i = 0; i < type.ownFields; ++i) {
            if (type.fields[i].name == fieldName) {
                type.fields.erase(type.fields.begin() + static_cast<std::ptrdiff_t>(i));
                // Must shrink together with `fields`. With three declared fields and one merged
                // extension, the erase leaves three elements; Finalize would keep all three and
                // take the extension for a declared field if the count stayed at 3.
                --type.ownFields;
                break;
            }
        }
    }
    // The stored extension has to go too, or Finalize would merge it again. This also covers one
    // that was hidden behind a declared field of the same name.
    auto extensions = next->_extensions.find(std::string(typeName));
    if (extensions != next->_extensions.end()) {
        for (auto it = extensions->second.begin(); it != extensions->second.end(); ++it) {
            if (it->second.name == fieldName) {
                extensions->second.erase(it);
                break;
            }
        }
    }
    next->Finalize();
    return next;
}

// Returns a pointer into this schema, valid only as long as the schema lives.
const PbType* PbSchema::Find(std::string_view name) const {
    name = StripDot(name);
    auto found = _types.find(name);
    return found == _types.end() ? nullptr : &found->second;
}

std::vector<const PbType*> PbSchema::SortedTypes() const {
    std::vector<const PbType*> types;
    types.reserve(_types.size());
    for (const auto& [name, type] : _types) types.push_back(&type);
    // Sorting by full name makes the result independent of the map's own order.
    std::sort(types.begin(), types.end(), [](const PbType* a, const PbType* b) { return a->fullName < b->fullName; });
    return types;
}

}  // namespace engine::script::modules::pb
