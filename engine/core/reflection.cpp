/*
 * Holds the runtime descriptions of classes and records and carries values between objects and
 * scripts. Member lookups walk from a class up through its bases; the registry owns the
 * descriptions, while its indexes hold plain pointers to them. Records and record lists leave
 * through a ResultWriter and arrive through an ArgumentReader. Single values go through converters
 * that throw ValueError when the held kind does not fit.
 */
#include "engine/core/reflection.h"

#include <cmath>

#include "engine/core/component.h"

namespace engine {

namespace {
// A count rather than a flag, so that nested scopes on one thread stay active until the outermost
// ends: two entered and one left gives 1, still active.
thread_local int propertyCopyDepth = 0;
}

PropertyCopyScope::PropertyCopyScope() {
    ++propertyCopyDepth;
}
PropertyCopyScope::~PropertyCopyScope() {
    --propertyCopyDepth;
}
bool PropertyCopyScope::Active() {
    return propertyCopyDepth > 0;
}

// Recursion puts the base's fields first, then this class's own. The pointers lead into the
// descriptions' own field lists, so those must not change while the result is in use. A name
// present in both base and derived class appears twice.
std::vector<const FieldInfo*> ClassDescription::AllFields() const {
    std::vector<const FieldInfo*> out = base ? base->AllFields() : std::vector<const FieldInfo*>{};
    for (auto& f : fields) out.push_back(&f);
    return out;
}

// Searches the class itself before its bases, so a derived field hides a base field of the same
// name. Null means that no class in the chain has it.
const FieldInfo* ClassDescription::FindField(std::string_view fieldName) const {
    for (auto* d = this; d; d = d->base)
        for (auto& f : d->fields)
            if (f.name == fieldName) return &f;
    return nullptr;
}

// The same nearest-first walk as FindField, so a derived class can redefine a property.
const PropertyInfo* ClassDescription::FindProperty(std::string_view propertyName) const {
    for (auto* d = this; d; d = d->base)
        for (auto& p : d->properties)
            if (p.name == propertyName) return &p;
    return nullptr;
}

const MethodInfo* ClassDescription::FindMethod(std::string_view methodName) const {
    for (auto* d = this; d; d = d->base)
        for (auto& m : d->methods)
            if (m.name == methodName) return &m;
    return nullptr;
}

// Compares addresses, not names, so `other` must be the very description in the chain. A class
// counts as itself.
bool ClassDescription::IsA(const ClassDescription& other) const {
    for (auto* d = this; d; d = d->base)
        if (d == &other) return true;
    return false;
}

ClassRegistry& ClassRegistry::Instance() {
    static ClassRegistry registry;
    return registry;
}

// The raw pointer is taken first because the last line empties `description`; the object itself
// stays put, so the indexes remain valid as _classes grows. Registering a type or full name again
// redirects its entry, while the earlier description stays in _classes.
void ClassRegistry::Add(std::unique_ptr<ClassDescription> description) {
    const ClassDescription* raw = description.get();
    _byType[raw->type] = raw;
    _byName[raw->FullName()] = raw;
    _byName.try_emplace(raw->name, raw);  // simple name: first registered wins
    _classes.push_back(std::move(description));
}

const ClassDescription* ClassRegistry::Find(std::type_index type) const {
    auto it = _byType.find(type);
    return it == _byType.end() ? nullptr : it->second;
}

// Takes a full or a simple name, matched exactly, since Add files both in one index.
const ClassDescription* ClassRegistry::Find(std::string_view name) const {
    auto it = _byName.find(std::string(name));
    return it == _byName.end() ? nullptr : it->second;
}

std::vector<const ClassDescription*> ClassRegistry::All() const {
    std::vector<const ClassDescription*> out;
    for (auto& c : _classes) out.push_back(c.get());
    return out;
}

void ClassRegistry::AddRecord(std::unique_ptr<RecordDescription> description) {
    _records.push_back(std::move(description));
}

std::vector<const RecordDescription*> ClassRegistry::AllRecords() const {
    std::vector<const RecordDescription*> out;
    for (auto& r : _records) out.push_back(r.get());
    return out;
}

const RecordFieldInfo* RecordDescription::FindField(std::string_view fieldName) const {
    for (const RecordFieldInfo& f : fields)
        if (f.name == fieldName) return &f;
    return nullptr;
}

namespace detail {

// The map's size is announced up front, so each field must produce exactly one key and one value.
void WriteRecord(ResultWriter& w, const RecordDescription& d, const void* record) {
    w.BeginMap(d.fields.size());
    for (const RecordFieldInfo& f : d.fields) {
        w.WriteKey(f.name);
        f.write(record, w);
    }
    w.EndMap();
}

// Checks every key before storing any field, so an unknown key leaves the record untouched. Fields
// absent from the table keep the value they already had in `record`.
void ReadRecord(ArgumentReader& r, size_t i, const RecordDescription& d, void* record) {
    // A misspelt field would otherwise be dropped without a word.
    MapReader& entries = r.OpenMap(i);
    MapCloser close{r};
    for (size_t j = 0; j < entries.Count(); ++j) {
        if (d.FindField(entries.Key(j))) continue;
        // For a record P with fields x and y, the key z gives "no key but the fields of P (x, y)".
        std::string names;
        for (const RecordFieldInfo& f : d.fields) names += (names.empty() ? "" : ", ") + f.name;
        throw entries.Mismatch(j, "no key but the fields of " + d.name + " (" + names + ")");
    }
    for (const RecordFieldInfo& f : d.fields)
        if (const size_t j = entries.Find(f.name); j != MapReader::npos) f.read(record, entries, j);
}

}  // namespace detail

// Labels with the value types qualified; ValueKindName gives the short forms used in error
// messages. With no default case, compilers can warn of an unhandled kind, and the final return
// covers values outside the enum.
std::string KindLabel(ValueKind kind) {
    switch (kind) {
        case ValueKind::None:
            return "nil";
        case ValueKind::Bool:
            return "boolean";
        case ValueKind::Int:
            return "integer";
        case ValueKind::Float:
            return "number";
        case ValueKind::String:
            return "string";
        case ValueKind::Vector2:
            return "Engine.Vector2";
        case ValueKind::Vector3:
            return "Engine.Vector3";
        case ValueKind::Quaternion:
            return "Engine.Quaternion";
        case ValueKind::Color:
            return "Engine.Color";
        case ValueKind::ObjectReference:
            return "object";
        case ValueKind::AssetReference:
            return "asset";
        case ValueKind::Enum:
            return "enum (integer)";
        case ValueKind::Ray:
            return "Engine.Ray";
        case ValueKind::Ray2D:
            return "Engine.Ray2D";
        case ValueKind::Bounds:
            return "Engine.Bounds";
    }
    return "value";
}

std::string ParameterLabel(const ParameterInfo& p) {
    // The parameter's own label wins when it has one; then the shape decides, and shapes not
    // listed below take the name of the value kind.
    if (p.typeLabel) return p.typeLabel();
    switch (p.shape) {
        case ParamShape::None:
            return "nil";
        case ParamShape::Function:
            return "function";
        case ParamShape::Sequence:
            return "list";
        case ParamShape::Map:
            return "table";
        case ParamShape::Operation:
            return "asynchronous operation";
        case ParamShape::Routine:
            return "routine";
        case ParamShape::RoutineHandle:
            return "routine handle";
        case ParamShape::ScriptValue:
            return "any";
        case ParamShape::ScriptTable:
            return "table";
        case ParamShape::ScriptFunction:
            return "function";
        case ParamShape::Object:
            return "object";
        case ParamShape::Asset:
            return "asset";
        default:
            return KindLabel(p.kind);
    }
}

std::string_view ValueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::None:
            return "nil";
        case ValueKind::Bool:
            return "boolean";
        case ValueKind::Int:
            return "integer";
        case ValueKind::Float:
            return "number";
        case ValueKind::String:
            return "string";
        case ValueKind::Vector2:
            return "Vector2";
        case ValueKind::Vector3:
            return "Vector3";
        case ValueKind::Quaternion:
            return "Quaternion";
        case ValueKind::Color:
            return "Color";
        case ValueKind::ObjectReference:
            return "object";
        case ValueKind::AssetReference:
            return "asset";
        case ValueKind::Enum:
            return "enum";
        case ValueKind::Ray:
            return "Ray";
        case ValueKind::Ray2D:
            return "Ray2D";
        case ValueKind::Bounds:
            return "Bounds";
    }
    return "?";
}

ValueKind KindOf(const Value& value) {
    // Indexed by the variant's position, so the order must match Value's alternatives: index 2
    // gives Int. A new alternative needs an entry here, or the lookup would run past the table.
    static constexpr ValueKind kinds[] = {ValueKind::None,          ValueKind::Bool,
                                          ValueKind::Int,           ValueKind::Float,
                                          ValueKind::String,        ValueKind::Vector2,
                                          ValueKind::Vector3,       ValueKind::Quaternion,
                                          ValueKind::Color,         ValueKind::ObjectReference,
                                          ValueKind::AssetReference};
    return kinds[value.index()];
}

namespace {
// Being noreturn lets the converters end on this call without a return. A string given to
// ValueToInt reads "integer expected, got string".
[[noreturn]] void Mismatch(const char* wanted, const Value& v) {
    throw ValueError(std::string(wanted) + " expected, got " + std::string(ValueKindName(KindOf(v))));
}
}  // namespace

int64_t ValueToInt(const Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) {
        // 3.0 becomes 3, while 3.5 throws. Infinity equals its own floor, so it needs the isfinite
        // test; NaN already fails the comparison.
        if (std::floor(*d) == *d && std::isfinite(*d)) return static_cast<int64_t>(*d);
        throw ValueError("number has no integer representation");
    }
    Mismatch("integer", v);
}

double ValueToDouble(const Value& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    Mismatch("number", v);
}

Object* ValueToObject(const Value& v) {
    if (auto* o = std::get_if<Object*>(&v)) return *o;
    // Nil stands for no object, so it gives null rather than a mismatch.
    if (std::holds_alternative<std::monostate>(v)) return nullptr;
    Mismatch("object", v);
}

// These types accept only their exact alternative: unlike in the numeric converters above, nothing
// is converted, and nil throws.
#define ENGINE_FROM(Type, Name)                         \
    Type ValueTraits<Type>::From(const Value& v) {      \
        if (auto* x = std::get_if<Type>(&v)) return *x; \
        Mismatch(Name, v);                              \
    }
ENGINE_FROM(bool, "boolean")
ENGINE_FROM(std::string, "string")
ENGINE_FROM(Vector2, "Vector2")
ENGINE_FROM(Vector3, "Vector3")
ENGINE_FROM(Quaternion, "Quaternion")
ENGINE_FROM(Color, "Color")
#undef ENGINE_FROM

MemberReader RecordListReader(std::shared_ptr<const RecordListInfo> info) {
    // The lambda keeps its own shared_ptr, so `info` lives as long as the reader does.
    return [info](const Object* o, ResultWriter& w) {
        if (!o) {
            w.WriteNil();
            return;
        }
        const std::vector<NamedValue> records = info->get(*o);
        w.BeginSequence(records.size());
        for (const NamedValue& r : records) {
            // Each record becomes a two-entry table such as {name = "a", value = 5}; with
            // arrayValues the value is a list, empty when the record has no items.
            w.BeginMap(2);
            w.WriteKey("name");
            w.WriteString(r.name);
            w.WriteKey("value");
            if (info->arrayValues) {
                w.BeginSequence(r.items.size());
                for (const Value& item : r.items) w.WriteValue(item);
                w.EndSequence();
            } else {
                w.WriteValue(r.value);
            }
            w.EndMap();
        }
        w.EndSequence();
    };
}

MemberWriter RecordListWriter(std::shared_ptr<const RecordListInfo> info) {
    // Gathers the whole list before the single set call at the end, so a malformed entry throws
    // while the object is still unchanged.
    return [info](Object* o, ArgumentReader& r, size_t i) {
        if (!o) return;
        std::vector<NamedValue> records;
        ArgumentReader& list = r.OpenSequence(i);
        SequenceCloser closeList{r};
        records.reserve(list.Count());
        for (size_t j = 0; j < list.Count(); ++j) {
            MapReader& entry = list.OpenMap(j);
            MapCloser closeEntry{list};
            NamedValue record;
            const size_t name = entry.Find("name");
            // The message counts from 1, as Lua lists do: j = 0 is reported as record 1.
            if (name == MapReader::npos) throw ValueError("record " + std::to_string(j + 1) + " has no 'name'");
            record.name = std::string(entry.ReadString(name));
            const size_t value = entry.Find("value");
            // A missing or nil value is allowed and leaves the record with just its name.
            if (value != MapReader::npos && !entry.IsNil(value)) {
                if (info->arrayValues) {
                    ArgumentReader& items = entry.OpenSequence(value);
                    SequenceCloser closeItems{entry};
                    for (size_t k = 0; k < items.Count(); ++k)
                        record.items.push_back(items.ReadValue(k, info->valueKind));
                } else {
                    record.value = entry.ReadValue(value, info->valueKind);
                }
            }
            records.push_back(std::move(record));
        }
        info->set(*o, records);
    };
}

}  // namespace engine
