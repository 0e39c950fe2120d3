#pragma once
// One description per class: name, namespace, base, fields, properties, operations and enumerations.
// The same description serves object templates (copying and loading fields), the script bridge and
// diagnostics. A class describes itself in `static void Describe(ClassBuilder<T>&)`; ClassOf<T>() builds
// the description on first use and registers it by type and by full name.
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine::script {
class ScriptValue;
}

namespace engine {

class Component;
template <class T>
class ClassBuilder;

// A field or argument value as descriptions see it. Integers and floating-point numbers stay apart.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string, Vector2, Vector3, Quaternion, Color,
                           Object*, std::shared_ptr<Asset>>;

enum class ValueKind : uint8_t {
    None,
    Bool,
    Int,
    Float,
    String,
    Vector2,
    Vector3,
    Quaternion,
    Color,
    ObjectReference,
    AssetReference,
    Enum,
    // Kinds with no Value form: they travel only on the Value-free path, as their floats (see ReadFloats).
    Ray,
    Ray2D,
    Bounds
};

class ArgumentReader;
class MapReader;
class ResultWriter;

// How a parameter or result travels on the Value-free path; the script bridge uses it to pick overloads and
// to name what it expected.
enum class ParamShape : uint8_t {
    None,
    Bool,
    Int,
    Float,
    String,
    Object,
    Asset,
    Value,
    Function,
    Sequence,
    Operation,
    Routine,
    RoutineHandle,
    Map,  // a table with string keys: a map, or a record with one key per field
    // Values of the script runtime itself, carried as engine::script::ScriptValue. Only the runtime's own
    // readers and writers know them, which keeps this header free of any script runtime.
    ScriptValue,     // any script value, nil included
    ScriptTable,     // a table or nil
    ScriptFunction,  // a script function or nil
};

struct ParameterInfo {
    ParamShape shape = ParamShape::None;
    ValueKind kind = ValueKind::None;                // for shape Value (and the plain kinds)
    bool (*acceptsObject)(const Object*) = nullptr;  // for shapes Object and Asset
    std::string (*typeLabel)() = nullptr;            // what an error message calls the expected type
    std::type_index enumType{typeid(void)};          // for kind Enum: the C++ enumeration (see EnumInfo::type)
};

// Accessors of a field or property on the Value-free path: `read` writes the value into a ResultWriter,
// `write` takes it from an ArgumentReader at an index. Static members ignore the object (null).
using MemberReader = std::function<void(const Object*, ResultWriter&)>;
using MemberWriter = std::function<void(Object*, ArgumentReader&, size_t)>;

// One record of a list-of-records field: a name and its value. A list whose values are arrays keeps them
// in `items` instead of `value`.
struct NamedValue {
    std::string name;
    Value value;
    std::vector<Value> items;
};

// A field holding a list of {name, value} records, all of one value kind. Lists have no single Value form,
// so such a field has kind None and empty get/set; its records travel through these accessors instead, and
// whoever copies a tree remaps the object references inside them like any other.
struct RecordListInfo {
    ValueKind valueKind = ValueKind::None;  // Bool, Int, Float, String, Color, ObjectReference or AssetReference
    bool arrayValues = false;               // each record's value is a list (in NamedValue::items)
    std::function<std::vector<NamedValue>(const Object&)> get;
    std::function<void(Object&, const std::vector<NamedValue>&)> set;  // throws ValueError on a bad value
    // Whether one value (or array item) would be kept as given: an object or asset of the type the list
    // holds. A template picks among the components at a path with it; an object list may also hold assets.
    std::function<bool(const Value&)> accepts;
};

struct FieldInfo {
    std::string name;
    ValueKind kind;
    std::string enumName;  // for kind Enum
    std::function<Value(const Object&)> get;
    std::function<void(Object&, const Value&)> set;
    MemberReader read;
    MemberWriter write;
    ParameterInfo type;
    std::shared_ptr<const RecordListInfo> records;  // set for a list-of-records field
    std::type_index enumType{typeid(void)};         // for kind Enum: the C++ enumeration (see EnumInfo::type)
};

struct PropertyInfo {
    std::string name;
    ValueKind kind;
    std::function<Value(const Object&)> get;         // empty when write-only; a static getter ignores its argument
    std::function<void(Object&, const Value&)> set;  // empty when read-only
    MemberReader read;                               // empty when write-only
    MemberWriter write;                              // empty when read-only
    bool isStatic = false;
    // False for a view of state the object keeps elsewhere (a world position, a normalized value): copies of
    // the object take that state over through its fields and other properties instead.
    bool copied = true;
    ParameterInfo type;
    std::type_index enumType{typeid(void)};  // for kind Enum
};

struct MethodInfo {
    std::string name;
    size_t arity;
    bool isStatic;
    // Throws ValueError when a parameter or the result has no Value form (callbacks, lists, routines).
    std::function<Value(Object*, std::span<const Value>)> invoke;
    // The allocation-free form: arguments from a reader, the result (if any) into a writer.
    std::function<void(Object*, ArgumentReader&, ResultWriter&)> call;
    size_t minArity = 0;  // arity less the parameters that have defaults
    std::vector<ParameterInfo> parameters;
    ParameterInfo result;
};

// An enumeration offered by the class that declares it; fields of any class whose C++ type is `type`
// take its member names.
struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, int64_t>> members;
    std::type_index type{typeid(void)};
};

// A value struct that travels as a table with one key per field (see RecordBuilder).
struct RecordFieldInfo {
    std::string name;
    ParameterInfo type;
    std::function<void(const void* record, ResultWriter&)> write;
    std::function<void(void* record, ArgumentReader&, size_t)> read;
};

struct RecordDescription {
    std::string name;  // what scripts and the reference call it, e.g. "Engine.ContentLocation"
    std::vector<RecordFieldInfo> fields;
    const RecordFieldInfo* FindField(std::string_view fieldName) const;
};

struct ClassDescription {
    std::string name;       // simple name, e.g. "GameManager"
    std::string nameSpace;  // e.g. "Managers" (empty for none)
    std::type_index type{typeid(void)};
    const ClassDescription* base = nullptr;
    std::function<std::unique_ptr<Component>()> createComponent;  // set for default-constructible components
    std::vector<FieldInfo> fields;
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<EnumInfo> enums;

    std::string FullName() const { return nameSpace.empty() ? name : nameSpace + "." + name; }
    // Fields of this class and of its bases, base first.
    std::vector<const FieldInfo*> AllFields() const;
    const FieldInfo* FindField(std::string_view fieldName) const;  // searches bases too
    const PropertyInfo* FindProperty(std::string_view propertyName) const;
    const MethodInfo* FindMethod(std::string_view methodName) const;
    bool IsA(const ClassDescription& other) const;
};

class ClassRegistry {
public:
    static ClassRegistry& Instance();
    void Add(std::unique_ptr<ClassDescription> description);
    const ClassDescription* Find(std::type_index type) const;
    const ClassDescription* Find(std::string_view fullOrSimpleName) const;
    std::vector<const ClassDescription*> All() const;
    void AddRecord(std::unique_ptr<RecordDescription> description);
    std::vector<const RecordDescription*> AllRecords() const;

private:
    std::vector<std::unique_ptr<ClassDescription>> _classes;
    std::vector<std::unique_ptr<RecordDescription>> _records;
    std::unordered_map<std::type_index, const ClassDescription*> _byType;
    std::unordered_map<std::string, const ClassDescription*> _byName;
};

// While a copy of a tree takes its properties over (SceneObject::Instantiate), the copy has not woken yet:
// events it raises then reach no listener. Scopes nest; the state is per thread.
class PropertyCopyScope {
public:
    PropertyCopyScope();
    ~PropertyCopyScope();
    PropertyCopyScope(const PropertyCopyScope&) = delete;
    PropertyCopyScope& operator=(const PropertyCopyScope&) = delete;
    static bool Active();
};

// Conversion between C++ values and Value.
struct ValueError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

std::string_view ValueKindName(ValueKind kind);
ValueKind KindOf(const Value& value);

template <class V>
struct ValueTraits;

template <class V>
concept Reflectable = requires {
    ValueTraits<std::remove_cvref_t<V>>::kind;
};

#define ENGINE_VALUE_TRAITS(Type, Kind, Stored)              \
    template <>                                              \
    struct ValueTraits<Type> {                               \
        static constexpr ValueKind kind = ValueKind::Kind;   \
        static Value To(const Type& v) { return Stored(v); } \
        static Type From(const Value& v);                    \
    };
ENGINE_VALUE_TRAITS(bool, Bool, bool)
ENGINE_VALUE_TRAITS(std::string, String, std::string)
ENGINE_VALUE_TRAITS(Vector2, Vector2, Vector2)
ENGINE_VALUE_TRAITS(Vector3, Vector3, Vector3)
ENGINE_VALUE_TRAITS(Quaternion, Quaternion, Quaternion)
ENGINE_VALUE_TRAITS(Color, Color, Color)
#undef ENGINE_VALUE_TRAITS

int64_t ValueToInt(const Value& v);     // accepts integers and integral doubles
double ValueToDouble(const Value& v);   // accepts integers and doubles
Object* ValueToObject(const Value& v);  // accepts null (monostate) and objects

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct ValueTraits<I> {
    static constexpr ValueKind kind = ValueKind::Int;
    static Value To(I v) { return static_cast<int64_t>(v); }
    static I From(const Value& v) { return static_cast<I>(ValueToInt(v)); }
};
template <class F>
requires std::is_floating_point_v<F>
struct ValueTraits<F> {
    static constexpr ValueKind kind = ValueKind::Float;
    static Value To(F v) { return static_cast<double>(v); }
    static F From(const Value& v) { return static_cast<F>(ValueToDouble(v)); }
};
template <class E>
requires std::is_enum_v<E>
struct ValueTraits<E> {
    static constexpr ValueKind kind = ValueKind::Enum;
    static Value To(E v) { return static_cast<int64_t>(v); }
    static E From(const Value& v) { return static_cast<E>(ValueToInt(v)); }
};
template <class T>
requires std::derived_from<T, Object>
struct ValueTraits<ObjectRef<T>> {
    static constexpr ValueKind kind = ValueKind::ObjectReference;
    static Value To(const ObjectRef<T>& v) { return static_cast<Object*>(v.Get()); }
    static ObjectRef<T> From(const Value& v) { return ObjectRef<T>(dynamic_cast<T*>(ValueToObject(v))); }
};
template <class T>
requires std::derived_from<T, Object>
struct ValueTraits<T*> {
    static constexpr ValueKind kind = ValueKind::ObjectReference;
    static Value To(T* v) { return static_cast<Object*>(const_cast<std::remove_const_t<T>*>(v)); }
    static T* From(const Value& v) { return dynamic_cast<T*>(ValueToObject(v)); }
};
template <class T>
requires std::derived_from<T, Asset>
struct ValueTraits<std::shared_ptr<T>> {
    static constexpr ValueKind kind = ValueKind::AssetReference;
    static Value To(const std::shared_ptr<T>& v) { return std::static_pointer_cast<Asset>(v); }
    static std::shared_ptr<T> From(const Value& v) {
        if (auto* a = std::get_if<std::shared_ptr<Asset>>(&v)) return std::dynamic_pointer_cast<T>(*a);
        if (std::holds_alternative<std::monostate>(v)) return nullptr;
        throw ValueError("expected an asset, got " + std::string(ValueKindName(KindOf(v))));
    }
};
// Views into a string argument: valid while the argument values live (for the length of a call).
template <>
struct ValueTraits<std::string_view> {
    static constexpr ValueKind kind = ValueKind::String;
    static Value To(std::string_view v) { return std::string(v); }
    static std::string_view From(const Value& v) {
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        throw ValueError("string expected, got " + std::string(ValueKindName(KindOf(v))));
    }
};
template <>
struct ValueTraits<void> {
    static constexpr ValueKind kind = ValueKind::None;
};

template <class V>
Value ToValue(V&& v) {
    return ValueTraits<std::remove_cvref_t<V>>::To(std::forward<V>(v));
}
template <class V>
std::remove_cvref_t<V> FromValue(const Value& v) {
    return ValueTraits<std::remove_cvref_t<V>>::From(v);
}

template <class T>
const ClassDescription& ClassOf();

// How one kind of record converts for a list-of-records field. The default serves records shaped
// {name, value} whose value is a reflectable type or a vector of one; another shape specialises this.
template <class V>
struct RecordValueTraits {
    static constexpr ValueKind kind = ValueTraits<V>::kind;
    static constexpr bool array = false;
    static void To(const V& v, NamedValue& out) { out.value = ValueTraits<V>::To(v); }
    static V From(const NamedValue& in) { return ValueTraits<V>::From(in.value); }
};
template <class E>
requires Reflectable<E>
struct RecordValueTraits<std::vector<E>> {
    static constexpr ValueKind kind = ValueTraits<E>::kind;
    static constexpr bool array = true;
    static void To(const std::vector<E>& v, NamedValue& out) {
        out.items.reserve(v.size());
        for (const E& item : v) out.items.push_back(ValueTraits<E>::To(item));
    }
    static std::vector<E> From(const NamedValue& in) {
        std::vector<E> out;
        out.reserve(in.items.size());
        for (const Value& item : in.items) out.push_back(ValueTraits<E>::From(item));
        return out;
    }
};

namespace detail {
// True when converting `v` in and out again gives the same object or asset (or `v` is not a reference).
template <class V>
bool KeepsValue(const Value& v) {
    try {
        const Value back = ValueTraits<V>::To(ValueTraits<V>::From(v));
        if (auto* o = std::get_if<Object*>(&v)) {
            auto* kept = std::get_if<Object*>(&back);
            return kept && *kept == *o;
        }
        if (auto* a = std::get_if<std::shared_ptr<Asset>>(&v)) {
            auto* kept = std::get_if<std::shared_ptr<Asset>>(&back);
            return kept && kept->get() == a->get();
        }
        return true;
    } catch (const ValueError&) {
        return false;
    }
}
template <class V>
struct RecordElement {
    using type = V;
};
template <class E>
struct RecordElement<std::vector<E>> {
    using type = E;
};
}  // namespace detail

template <class R>
struct RecordTraits {
    using V = std::remove_cvref_t<decltype(std::declval<R&>().value)>;
    static constexpr ValueKind kind = RecordValueTraits<V>::kind;
    static constexpr bool array = RecordValueTraits<V>::array;
    static NamedValue To(const R& r) {
        NamedValue out{r.name, {}, {}};
        RecordValueTraits<V>::To(r.value, out);
        return out;
    }
    static R From(const NamedValue& in) {
        R r{};
        r.name = in.name;
        r.value = RecordValueTraits<V>::From(in);
        return r;
    }
    static bool Accepts(const Value& v) { return detail::KeepsValue<typename detail::RecordElement<V>::type>(v); }
};

// ---- The Value-free path ------------------------------------------------------------------------------
// The script bridge calls methods and reads members once per script call; building Values (and strings)
// for that would allocate on every call. So every method and member also gets accessors that read their
// arguments straight from an ArgumentReader and write results straight into a ResultWriter. The same
// ClassBuilder calls make both forms, so a class is still described once.

class ForeignFunction;
// A host function as another runtime sees it: reads its arguments, writes its results.
using NativeFunction = std::function<void(ArgumentReader&, ResultWriter&)>;

// A bad argument at a 0-based index; the caller names the class and operation around it.
struct ArgumentError : ValueError {
    ArgumentError(size_t index, std::string expected, std::string got)
        : ValueError(expected + " expected, got " + got),
          index(index),
          expected(std::move(expected)),
          got(std::move(got)) {}
    size_t index;
    std::string expected;
    std::string got;
};

struct ArityError : ValueError {
    ArityError(size_t got, size_t min, size_t max)
        : ValueError(ArityText(got, min, max)), got(got), min(min), max(max) {}
    static std::string ArityText(size_t got, size_t min, size_t max) {
        std::string wanted = min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
        return "expects " + wanted + " argument(s), got " + std::to_string(got);
    }
    size_t got, min, max;
};

// Arguments of one call, by 0-based index. A reader throws ArgumentError when the value at an index has the
// wrong type; an index at or past Count() reads as nil.
class ArgumentReader {
public:
    virtual size_t Count() const = 0;
    virtual bool IsNil(size_t i) const = 0;
    virtual bool ReadBool(size_t i) = 0;
    virtual int64_t ReadInt(size_t i) = 0;              // integers, and floats with an integral value
    virtual double ReadFloat(size_t i) = 0;             // floats and integers
    virtual std::string_view ReadString(size_t i) = 0;  // valid for the length of the call
    virtual Object* ReadObject(size_t i) = 0;           // null for nil and for a destroyed object
    virtual std::shared_ptr<Asset> ReadAsset(size_t i) = 0;
    virtual Value ReadValue(size_t i, ValueKind kind) = 0;  // the other kinds: vectors, colours, custom types
    // The floats of a kind with no Value form, in the order its ArgTraits lists them.
    virtual void ReadFloats(size_t i, ValueKind kind, std::span<float> out) {
        (void)out;
        throw Mismatch(i, std::string(ValueKindName(kind)));
    }
    virtual std::shared_ptr<ForeignFunction> ReadFunction(size_t i) = 0;  // null for nil
    virtual std::shared_ptr<AsyncOperation> ReadOperation(size_t i) = 0;  // null for nil
    virtual RoutineHandle ReadRoutineHandle(size_t i) = 0;
    // A list argument: a reader over its elements, valid until CloseSequence.
    virtual ArgumentReader& OpenSequence(size_t i) = 0;
    virtual void CloseSequence() = 0;
    // A map or record argument (a table with string keys): a reader over its entries, valid until CloseMap.
    virtual MapReader& OpenMap(size_t i) = 0;
    virtual void CloseMap() = 0;
    // What the argument is, in words for an error message ("integer", "Engine.Transform"...).
    virtual std::string DescribeAt(size_t i) const = 0;
    // The error for argument i not being `expected`. A list's or map's reader names the argument that holds
    // it and where inside it the element is.
    virtual ArgumentError Mismatch(size_t i, std::string expected) const {
        return ArgumentError(i, std::move(expected), DescribeAt(i));
    }
    // A value of the script runtime, for the shapes ScriptValue, ScriptTable and ScriptFunction; the reader
    // checks the argument against the shape. Readers outside a script runtime have none to give.
    virtual void ReadScript(size_t i, ParamShape shape, script::ScriptValue& out) {
        (void)shape;
        (void)out;
        throw Mismatch(i, "script value");
    }

protected:
    ~ArgumentReader() = default;
};

// The entries of a map argument: entry j is the value under Key(j), in no particular order.
class MapReader : public ArgumentReader {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);
    virtual std::string_view Key(size_t j) const = 0;     // valid until the map is closed
    virtual size_t Find(std::string_view key) const = 0;  // the entry under `key`, or npos

protected:
    ~MapReader() = default;
};

// Close a list or map opened on `r` however the reading ends.
struct SequenceCloser {
    ArgumentReader& r;
    ~SequenceCloser() { r.CloseSequence(); }
};
struct MapCloser {
    ArgumentReader& r;
    ~MapCloser() { r.CloseMap(); }
};

// Results of one call, in order.
class ResultWriter {
public:
    virtual void WriteNil() = 0;
    virtual void WriteBool(bool v) = 0;
    virtual void WriteInt(int64_t v) = 0;
    virtual void WriteFloat(double v) = 0;
    virtual void WriteString(std::string_view v) = 0;
    virtual void WriteObject(Object* v) = 0;
    virtual void WriteAsset(std::shared_ptr<Asset> v) = 0;
    virtual void WriteValue(const Value& v) = 0;
    virtual void WriteFloats(ValueKind kind, std::span<const float> v) {
        (void)v;
        throw ValueError(std::string(ValueKindName(kind)) + " cannot be written here");
    }
    virtual void WriteFunction(NativeFunction f) = 0;
    virtual void WriteForeignFunction(std::shared_ptr<ForeignFunction> f) = 0;
    virtual void WriteOperation(std::shared_ptr<AsyncOperation> op) = 0;
    virtual void WriteRoutine(Routine routine) = 0;  // not started: the receiver decides where it runs
    virtual void WriteRoutineHandle(const RoutineHandle& handle) = 0;
    virtual void BeginSequence(size_t count) = 0;
    virtual void EndSequence() = 0;
    // A map or record of `count` entries: each entry is a WriteKey followed by one value.
    virtual void BeginMap(size_t count) = 0;
    virtual void WriteKey(std::string_view key) = 0;
    virtual void EndMap() = 0;
    // A value of the script runtime (see ArgumentReader::ReadScript).
    virtual void WriteScript(const script::ScriptValue& v) {
        (void)v;
        throw ValueError("a script value cannot be written here");
    }

protected:
    ~ResultWriter() = default;
};

// A function owned by another runtime (a script function handed to the host). Call writes the arguments
// through writeArgs, calls, and hands the results to readResults; it is reentrant, and an error in the
// callee comes back as an exception after the runtime's state is restored.
class ForeignFunction {
public:
    virtual ~ForeignFunction() = default;
    virtual void Call(void (*writeArgs)(ResultWriter&, const void*), const void* args, size_t results,
                      void (*readResults)(ArgumentReader&, void*), void* out) = 0;
};

template <class T>
std::string TypeLabel() {
    if constexpr (requires(ClassBuilder<T> & b) { T::Describe(b); }) {
        return ClassOf<T>().FullName();
    } else if constexpr (std::is_base_of_v<Asset, T>) {
        return "asset";
    } else {
        return "object";
    }
}

template <class T>
struct ArgTraits;

namespace detail {
template <class T>
struct IsObjectRef : std::false_type {};
template <class T>
struct IsObjectRef<ObjectRef<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
}  // namespace detail

// Types with a direct reader and writer call; every other type with ValueTraits travels as a Value.
template <class T>
concept DirectArg = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::string_view> || std::is_pointer_v<T> || detail::IsObjectRef<T>::value ||
    detail::IsSharedPtr<T>::value;

template <class T>
concept Passable = requires {
    ArgTraits<std::remove_cvref_t<T>>::shape;
};

template <class T>
ParameterInfo ParameterOf() {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<D>) {
        return {};
    } else {
        ParameterInfo p;
        p.shape = ArgTraits<D>::shape;
        if constexpr (Reflectable<D>)
            p.kind = ValueTraits<D>::kind;
        else if constexpr (requires { ArgTraits<D>::kind; })
            p.kind = ArgTraits<D>::kind;
        if constexpr (requires { ArgTraits<D>::Accepts(static_cast<const Object*>(nullptr)); })
            p.acceptsObject = &ArgTraits<D>::Accepts;
        if constexpr (requires { ArgTraits<D>::Label(); }) p.typeLabel = &ArgTraits<D>::Label;
        if constexpr (requires { ArgTraits<D>::Declare(); }) ArgTraits<D>::Declare();
        if constexpr (std::is_enum_v<D>) p.enumType = typeid(D);
        return p;
    }
}

// Scripts read a list-of-records field as an array of {name = ..., value = ...} tables (the value an array
// where the list's values are lists) and write it the same way; a write replaces the whole list.
MemberReader RecordListReader(std::shared_ptr<const RecordListInfo> info);
MemberWriter RecordListWriter(std::shared_ptr<const RecordListInfo> info);

// What scripts pass or receive for a parameter or result, in the words of the bridge's errors and of the
// host API reference ("integer", "Engine.Vector3", "list<string>", "map<string, function>"...).
std::string KindLabel(ValueKind kind);
std::string ParameterLabel(const ParameterInfo& p);
template <class T>
std::string ArgLabel() {
    return ParameterLabel(ParameterOf<T>());
}
namespace detail {
// Registers the descriptions a type's label names (the records inside it).
template <class T>
void DeclareOf() {
    if constexpr (requires { ArgTraits<std::remove_cvref_t<T>>::Declare(); })
        ArgTraits<std::remove_cvref_t<T>>::Declare();
}
}  // namespace detail

// By default a type travels as its Value (vectors, colours, and value types other folders describe).
template <class T>
requires(Reflectable<T> && !DirectArg<T>) struct ArgTraits<T> {
    static constexpr ParamShape shape = ParamShape::Value;
    static T Read(ArgumentReader& r, size_t i) { return ValueTraits<T>::From(r.ReadValue(i, ValueTraits<T>::kind)); }
    static void Write(ResultWriter& w, const T& v) { w.WriteValue(ValueTraits<T>::To(v)); }
};
// Rays and bounds, as their floats: origin then direction; centre then extents. A ray read back keeps the
// direction it was given (already unit length where it came from a Ray).
template <>
struct ArgTraits<Ray> {
    static constexpr ParamShape shape = ParamShape::Value;
    static constexpr ValueKind kind = ValueKind::Ray;
    static Ray Read(ArgumentReader& r, size_t i) {
        float f[6];
        r.ReadFloats(i, kind, f);
        Ray ray;
        ray.origin = {f[0], f[1], f[2]};
        ray.direction = {f[3], f[4], f[5]};
        return ray;
    }
    static void Write(ResultWriter& w, const Ray& v) {
        const float f[6] = {v.origin.x, v.origin.y, v.origin.z, v.direction.x, v.direction.y, v.direction.z};
        w.WriteFloats(kind, f);
    }
};
template <>
struct ArgTraits<Ray2D> {
    static constexpr ParamShape shape = ParamShape::Value;
    static constexpr ValueKind kind = ValueKind::Ray2D;
    static Ray2D Read(ArgumentReader& r, size_t i) {
        float f[4];
        r.ReadFloats(i, kind, f);
        Ray2D ray;
        ray.origin = {f[0], f[1]};
        ray.direction = {f[2], f[3]};
        return ray;
    }
    static void Write(ResultWriter& w, const Ray2D& v) {
        const float f[4] = {v.origin.x, v.origin.y, v.direction.x, v.direction.y};
        w.WriteFloats(kind, f);
    }
};
template <>
struct ArgTraits<Bounds> {
    static constexpr ParamShape shape = ParamShape::Value;
    static constexpr ValueKind kind = ValueKind::Bounds;
    static Bounds Read(ArgumentReader& r, size_t i) {
        float f[6];
        r.ReadFloats(i, kind, f);
        Bounds b;
        b.center = {f[0], f[1], f[2]};
        b.extents = {f[3], f[4], f[5]};
        return b;
    }
    static void Write(ResultWriter& w, const Bounds& v) {
        const float f[6] = {v.center.x, v.center.y, v.center.z, v.extents.x, v.extents.y, v.extents.z};
        w.WriteFloats(kind, f);
    }
};
template <>
struct ArgTraits<bool> {
    static constexpr ParamShape shape = ParamShape::Bool;
    static bool Read(ArgumentReader& r, size_t i) { return r.ReadBool(i); }
    static void Write(ResultWriter& w, bool v) { w.WriteBool(v); }
};
template <class I>
requires((std::is_integral_v<I> && !std::is_same_v<I, bool>) || std::is_enum_v<I>) struct ArgTraits<I> {
    static constexpr ParamShape shape = ParamShape::Int;
    static I Read(ArgumentReader& r, size_t i) { return static_cast<I>(r.ReadInt(i)); }
    static void Write(ResultWriter& w, I v) { w.WriteInt(static_cast<int64_t>(v)); }
};
template <class F>
requires std::is_floating_point_v<F>
struct ArgTraits<F> {
    static constexpr ParamShape shape = ParamShape::Float;
    static F Read(ArgumentReader& r, size_t i) { return static_cast<F>(r.ReadFloat(i)); }
    static void Write(ResultWriter& w, F v) { w.WriteFloat(static_cast<double>(v)); }
};
template <>
struct ArgTraits<std::string_view> {
    static constexpr ParamShape shape = ParamShape::String;
    static std::string_view Read(ArgumentReader& r, size_t i) { return r.ReadString(i); }
    static void Write(ResultWriter& w, std::string_view v) { w.WriteString(v); }
};
template <>
struct ArgTraits<std::string> {
    static constexpr ParamShape shape = ParamShape::String;
    static std::string Read(ArgumentReader& r, size_t i) { return std::string(r.ReadString(i)); }
    static void Write(ResultWriter& w, const std::string& v) { w.WriteString(v); }
};
template <class T>
requires(std::is_base_of_v<Object, T> && !std::is_base_of_v<Asset, T>) struct ArgTraits<T*> {
    static constexpr ParamShape shape = ParamShape::Object;
    static bool Accepts(const Object* o) { return dynamic_cast<const T*>(o) != nullptr; }
    static std::string Label() { return TypeLabel<std::remove_const_t<T>>(); }
    static T* Read(ArgumentReader& r, size_t i) {
        Object* o = r.ReadObject(i);
        if (!o) return nullptr;
        if (auto* t = dynamic_cast<T*>(o)) return t;
        throw r.Mismatch(i, Label());
    }
    static void Write(ResultWriter& w, T* v) { w.WriteObject(const_cast<std::remove_const_t<T>*>(v)); }
};
template <class T>
struct ArgTraits<ObjectRef<T>> {
    static constexpr ParamShape shape = ParamShape::Object;
    static bool Accepts(const Object* o) { return dynamic_cast<const T*>(o) != nullptr; }
    static std::string Label() { return TypeLabel<T>(); }
    static ObjectRef<T> Read(ArgumentReader& r, size_t i) { return ObjectRef<T>(ArgTraits<T*>::Read(r, i)); }
    static void Write(ResultWriter& w, const ObjectRef<T>& v) { w.WriteObject(v.Get()); }
};
template <class T>
requires std::is_base_of_v<Asset, T>
struct ArgTraits<std::shared_ptr<T>> {
    static constexpr ParamShape shape = ParamShape::Asset;
    static bool Accepts(const Object* o) { return dynamic_cast<const T*>(o) != nullptr; }
    static std::string Label() { return TypeLabel<T>(); }
    static std::shared_ptr<T> Read(ArgumentReader& r, size_t i) {
        std::shared_ptr<Asset> a = r.ReadAsset(i);
        if (!a) return nullptr;
        if (auto t = std::dynamic_pointer_cast<T>(a)) return t;
        throw r.Mismatch(i, Label());
    }
    static void Write(ResultWriter& w, const std::shared_ptr<T>& v) { w.WriteAsset(v); }
};
template <class T>
requires(std::is_base_of_v<AsyncOperation, T> && !std::is_base_of_v<Asset, T>) struct ArgTraits<std::shared_ptr<T>> {
    static constexpr ParamShape shape = ParamShape::Operation;
    static std::shared_ptr<T> Read(ArgumentReader& r, size_t i) {
        std::shared_ptr<AsyncOperation> op = r.ReadOperation(i);
        if (!op) return nullptr;
        if (auto t = std::dynamic_pointer_cast<T>(op)) return t;
        throw r.Mismatch(i, "asynchronous operation of another kind");
    }
    static void Write(ResultWriter& w, const std::shared_ptr<T>& v) { w.WriteOperation(v); }
};
template <>
struct ArgTraits<Routine> {
    static constexpr ParamShape shape = ParamShape::Routine;
    static void Write(ResultWriter& w, Routine&& v) { w.WriteRoutine(std::move(v)); }
};
template <>
struct ArgTraits<RoutineHandle> {
    static constexpr ParamShape shape = ParamShape::RoutineHandle;
    static RoutineHandle Read(ArgumentReader& r, size_t i) { return r.ReadRoutineHandle(i); }
    static void Write(ResultWriter& w, const RoutineHandle& v) { w.WriteRoutineHandle(v); }
};
template <class T>
struct ArgTraits<std::vector<T>> {
    static constexpr ParamShape shape = ParamShape::Sequence;
    static std::string Label() { return "list<" + ArgLabel<T>() + ">"; }
    static void Declare() { detail::DeclareOf<T>(); }
    static std::vector<T> Read(ArgumentReader& r, size_t i) {
        ArgumentReader& items = r.OpenSequence(i);
        SequenceCloser close{r};
        std::vector<T> out;
        out.reserve(items.Count());
        for (size_t k = 0; k < items.Count(); ++k) out.push_back(ArgTraits<T>::Read(items, k));
        return out;
    }
    static void Write(ResultWriter& w, const std::vector<T>& v) {
        w.BeginSequence(v.size());
        for (const T& item : v) ArgTraits<T>::Write(w, item);
        w.EndSequence();
    }
};

namespace detail {
// A map with string keys: a table with those keys both ways.
template <class M>
struct MapTraits {
    using V = typename M::mapped_type;
    static constexpr ParamShape shape = ParamShape::Map;
    static std::string Label() { return "map<string, " + ArgLabel<V>() + ">"; }
    static void Declare() { DeclareOf<V>(); }
    static M Read(ArgumentReader& r, size_t i) {
        MapReader& entries = r.OpenMap(i);
        MapCloser close{r};
        M out;
        for (size_t j = 0; j < entries.Count(); ++j)
            out.emplace(std::string(entries.Key(j)), ArgTraits<V>::Read(entries, j));
        return out;
    }
    static void Write(ResultWriter& w, const M& m) {
        w.BeginMap(m.size());
        for (const auto& [key, value] : m) {
            w.WriteKey(key);
            ArgTraits<V>::Write(w, value);
        }
        w.EndMap();
    }
};
}  // namespace detail

template <class V, class C, class A>
struct ArgTraits<std::map<std::string, V, C, A>> : detail::MapTraits<std::map<std::string, V, C, A>> {};
template <class V, class H, class E, class A>
struct ArgTraits<std::unordered_map<std::string, V, H, E, A>>
    : detail::MapTraits<std::unordered_map<std::string, V, H, E, A>> {};

// ---- records ----
// A value struct scripts see as a table with one key per field, described once:
//   struct LanguageMap {
//       std::string languageCode;
//       SystemLanguage systemLanguage;
//       static void DescribeRecord(engine::RecordBuilder<LanguageMap>& r) {
//           r.Name("LanguageMap").Field("languageCode", &LanguageMap::languageCode)
//               .Field("systemLanguage", &LanguageMap::systemLanguage);
//       }
//   };
// A record goes to scripts with every field set; from scripts, a field left out keeps its default and a key
// that names no field is an error.
template <class T>
class RecordBuilder {
public:
    explicit RecordBuilder(RecordDescription& d) : _d(d) {}
    RecordBuilder& Name(std::string name) {
        _d.name = std::move(name);
        return *this;
    }
    template <class M>
    RecordBuilder& Field(std::string name, M T::*member) {
        using V = std::remove_cvref_t<M>;
        RecordFieldInfo f;
        f.name = std::move(name);
        f.type = ParameterOf<V>();
        f.write = [member](const void* r, ResultWriter& w) {
            ArgTraits<V>::Write(w, static_cast<const T*>(r)->*member);
        };
        f.read = [member](void* r, ArgumentReader& in, size_t j) {
            static_cast<T*>(r)->*member = ArgTraits<V>::Read(in, j);
        };
        _d.fields.push_back(std::move(f));
        return *this;
    }

private:
    RecordDescription& _d;
};

template <class T>
concept DescribedRecord = requires(RecordBuilder<T>& b) {
    T::DescribeRecord(b);
};

template <class T>
requires DescribedRecord<T>
const RecordDescription& RecordOf() {
    static const RecordDescription* description = [] {
        auto d = std::make_unique<RecordDescription>();
        RecordBuilder<T> builder(*d);
        T::DescribeRecord(builder);
        const RecordDescription* raw = d.get();
        ClassRegistry::Instance().AddRecord(std::move(d));
        return raw;
    }();
    return *description;
}

namespace detail {
void WriteRecord(ResultWriter& w, const RecordDescription& d, const void* record);
void ReadRecord(ArgumentReader& r, size_t i, const RecordDescription& d, void* record);
}  // namespace detail

template <class T>
requires DescribedRecord<T>
struct ArgTraits<T> {
    static constexpr ParamShape shape = ParamShape::Map;
    static std::string Label() { return RecordOf<T>().name; }
    static void Declare() { RecordOf<T>(); }
    static T Read(ArgumentReader& r, size_t i) {
        T out{};
        detail::ReadRecord(r, i, RecordOf<T>(), &out);
        return out;
    }
    static void Write(ResultWriter& w, const T& v) { detail::WriteRecord(w, RecordOf<T>(), &v); }
};

namespace detail {
template <class... A>
void WriteTuple(ResultWriter& w, const void* args) {
    const auto& t = *static_cast<const std::tuple<const A&...>*>(args);
    std::apply([&](const auto&... a) { (ArgTraits<std::remove_cvref_t<A>>::Write(w, a), ...); }, t);
}
template <class R>
void ReadFirst(ArgumentReader& r, void* out) {
    static_cast<std::optional<R>*>(out)->emplace(ArgTraits<R>::Read(r, 0));
}
}  // namespace detail

// A foreign function as a host callback of a fixed signature.
template <class R, class... A>
struct ForeignCall {
    std::shared_ptr<ForeignFunction> target;
    R operator()(A... a) const {
        std::tuple<const std::remove_cvref_t<A>&...> args(a...);
        if constexpr (std::is_void_v<R>) {
            target->Call(&detail::WriteTuple<std::remove_cvref_t<A>...>, &args, 0, nullptr, nullptr);
        } else {
            std::optional<std::remove_cvref_t<R>> out;
            target->Call(&detail::WriteTuple<std::remove_cvref_t<A>...>, &args, 1,
                         &detail::ReadFirst<std::remove_cvref_t<R>>, &out);
            return std::move(*out);
        }
    }
};

template <class R, class... A>
struct ArgTraits<std::function<R(A...)>> {
    static constexpr ParamShape shape = ParamShape::Function;
    using Fn = std::function<R(A...)>;
    // "function(string, integer) -> boolean": what the host calls it with and wants back.
    static std::string Label() {
        std::string text = "function(";
        ((text += ArgLabel<std::remove_cvref_t<A>>() + ", "), ...);
        if constexpr (sizeof...(A) > 0) text.resize(text.size() - 2);
        text += ")";
        if constexpr (!std::is_void_v<R>) text += " -> " + ArgLabel<std::remove_cvref_t<R>>();
        return text;
    }
    static void Declare() {
        (detail::DeclareOf<A>(), ...);
        if constexpr (!std::is_void_v<R>) detail::DeclareOf<R>();
    }
    // Nil gives an empty function.
    static Fn Read(ArgumentReader& r, size_t i) {
        std::shared_ptr<ForeignFunction> f = r.ReadFunction(i);
        if (!f) return {};
        return Fn(ForeignCall<R, A...>{std::move(f)});
    }
    static void Write(ResultWriter& w, const Fn& f) {
        if (!f) return w.WriteNil();
        // A script function that comes back goes back as itself.
        if (auto* foreign = f.template target<ForeignCall<R, A...>>()) return w.WriteForeignFunction(foreign->target);
        w.WriteFunction(Erase(f));
    }
    // The callback as a NativeFunction: reads its arguments, writes its result.
    static NativeFunction Erase(Fn f) {
        return [f = std::move(f)](ArgumentReader& r, ResultWriter& out) {
            auto args = ReadAll(r, std::index_sequence_for<A...>{});
            if constexpr (std::is_void_v<R>) {
                std::apply(f, std::move(args));
            } else {
                ArgTraits<std::remove_cvref_t<R>>::Write(out, std::apply(f, std::move(args)));
            }
        };
    }

private:
    template <size_t... I>
    static std::tuple<std::remove_cvref_t<A>...> ReadAll(ArgumentReader& r, std::index_sequence<I...>) {
        if (r.Count() > sizeof...(A)) throw ArityError(r.Count(), sizeof...(A), sizeof...(A));
        return std::tuple<std::remove_cvref_t<A>...>{ArgTraits<std::remove_cvref_t<A>>::Read(r, I)...};
    }
};

// Trailing default arguments of a method: `.Method("RestartGame", &GameManager::RestartGame, Defaults(false))`.
template <class... D>
struct DefaultArgs {
    std::tuple<D...> values;
};
template <class... D>
DefaultArgs<std::decay_t<D>...> Defaults(D&&... d) {
    return {{std::forward<D>(d)...}};
}

namespace detail {
template <class D>
struct DefaultCount;
template <class... D>
struct DefaultCount<DefaultArgs<D...>> : std::integral_constant<size_t, sizeof...(D)> {};

// Argument I of N from Values, or its default when the caller left it out.
template <size_t I, class A, size_t N, class Def>
std::remove_cvref_t<A> ValueArg(std::span<const Value> args, const Def& defaults) {
    constexpr size_t K = DefaultCount<Def>::value;
    if constexpr (I + K >= N) {
        if (I >= args.size()) return std::get<I + K - N>(defaults.values);
    }
    return FromValue<A>(args[I]);
}
template <size_t I, class A, size_t N, class Def>
std::remove_cvref_t<A> ReaderArg(ArgumentReader& r, const Def& defaults) {
    constexpr size_t K = DefaultCount<Def>::value;
    if constexpr (I + K >= N) {
        if (I >= r.Count()) return std::get<I + K - N>(defaults.values);
    }
    return ArgTraits<std::remove_cvref_t<A>>::Read(r, I);
}

template <class R, class... A, class F, class Def, size_t... I>
Value InvokeValues(const F& f, Object* self, std::span<const Value> args, const Def& defaults,
                   std::index_sequence<I...>) {
    constexpr size_t N = sizeof...(A);
    if constexpr (std::is_void_v<R>) {
        f(self, ValueArg<I, A, N>(args, defaults)...);
        return {};
    } else {
        return ToValue(f(self, ValueArg<I, A, N>(args, defaults)...));
    }
}
template <class R, class... A, class F, class Def, size_t... I>
void InvokeReader(const F& f, Object* self, ArgumentReader& r, ResultWriter& w, const Def& defaults,
                  std::index_sequence<I...>) {
    constexpr size_t N = sizeof...(A);
    if constexpr (std::is_void_v<R>) {
        f(self, ReaderArg<I, A, N>(r, defaults)...);
    } else {
        ArgTraits<std::remove_cvref_t<R>>::Write(w, f(self, ReaderArg<I, A, N>(r, defaults)...));
    }
}
}  // namespace detail

template <class T>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassDescription& d) : _d(d) {}

    ClassBuilder& Name(std::string name) {
        _d.name = std::move(name);
        return *this;
    }
    ClassBuilder& Namespace(std::string ns) {
        _d.nameSpace = std::move(ns);
        return *this;
    }
    template <class B>
    ClassBuilder& Base() {
        static_assert(std::is_base_of_v<B, T>);
        _d.base = &ClassOf<B>();
        return *this;
    }

    template <class M>
    ClassBuilder& Field(std::string name, M T::*member) {
        using V = std::remove_cvref_t<M>;
        FieldInfo f{std::move(name), KindFor<V>(), {}, {}, {}};
        if constexpr (std::is_enum_v<V>) f.enumType = typeid(V);
        if constexpr (Reflectable<V>) {
            using Traits = ValueTraits<V>;
            f.get = [member](const Object& o) { return Traits::To(static_cast<const T&>(o).*member); };
            f.set = [member](Object& o, const Value& v) { static_cast<T&>(o).*member = Traits::From(v); };
        } else {
            // A field with no Value form (a script table, say) is not copied with its object and cannot be
            // loaded: it reads as nil and only takes nil.
            const std::string label = f.name;
            f.get = [](const Object&) { return Value{}; };
            f.set = [label](Object&, const Value& v) {
                if (!std::holds_alternative<std::monostate>(v)) throw ValueError(label + " has no Value form");
            };
        }
        f.read = [member](const Object* o, ResultWriter& w) {
            ArgTraits<V>::Write(w, static_cast<const T*>(o)->*member);
        };
        f.write = [member](Object* o, ArgumentReader& r, size_t i) {
            static_cast<T*>(o)->*member = ArgTraits<V>::Read(r, i);
        };
        f.type = ParameterOf<V>();
        _d.fields.push_back(std::move(f));
        return *this;
    }

    // A list of {name, value} records (see RecordTraits for the shapes it takes).
    template <class R>
    ClassBuilder& RecordList(std::string name, std::vector<R> T::*member) {
        return RecordListOf<R>(std::move(name), [member](T& o) -> std::vector<R>& { return o.*member; });
    }
    // The same for a list reached through the object rather than held as a member of its own (the layout
    // listeners an event object keeps for its control): `access(T&)` returns the list.
    template <class R, class A>
    ClassBuilder& RecordListOf(std::string name, A access) {
        using Traits = RecordTraits<R>;
        auto info = std::make_shared<RecordListInfo>();
        info->valueKind = Traits::kind;
        info->arrayValues = Traits::array;
        info->get = [access](const Object& o) {
            const std::vector<R>& list = access(const_cast<T&>(static_cast<const T&>(o)));
            std::vector<NamedValue> out;
            out.reserve(list.size());
            for (const R& r : list) out.push_back(Traits::To(r));
            return out;
        };
        info->set = [access](Object& o, const std::vector<NamedValue>& records) {
            std::vector<R> list;
            list.reserve(records.size());
            for (const NamedValue& r : records) list.push_back(Traits::From(r));
            access(static_cast<T&>(o)) = std::move(list);
        };
        info->accepts = &Traits::Accepts;
        FieldInfo f{std::move(name), ValueKind::None, {}, {}, {}};
        f.read = RecordListReader(info);
        f.write = RecordListWriter(info);
        f.records = std::move(info);
        _d.fields.push_back(std::move(f));
        return *this;
    }

    template <class G, class S = std::nullptr_t>
    ClassBuilder& Property(std::string name, G getter, S setter = nullptr) {
        using R = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
        PropertyInfo p{std::move(name), KindFor<R>(), {}, {}};
        if constexpr (std::is_enum_v<R>) p.enumType = typeid(R);
        if constexpr (Reflectable<R>) {
            p.get = [getter](const Object& o) {
                return ValueTraits<R>::To(std::invoke(getter, static_cast<const T&>(o)));
            };
        }
        p.read = [getter](const Object* o, ResultWriter& w) {
            ArgTraits<R>::Write(w, std::invoke(getter, static_cast<const T&>(*o)));
        };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            if constexpr (Reflectable<R>) {
                p.set = [setter](Object& o, const Value& v) {
                    std::invoke(setter, static_cast<T&>(o), ValueTraits<R>::From(v));
                };
            }
            p.write = [setter](Object* o, ArgumentReader& r, size_t i) {
                std::invoke(setter, static_cast<T&>(*o), ArgTraits<R>::Read(r, i));
            };
        }
        p.type = ParameterOf<R>();
        _d.properties.push_back(std::move(p));
        return *this;
    }

    // Marks the property described last as a view of state kept elsewhere (see PropertyInfo::copied).
    ClassBuilder& Derived() {
        _d.properties.back().copied = false;
        return *this;
    }

    // A property of the class rather than of an object (`Managers.GameManager.Instance`).
    template <class G, class S = std::nullptr_t>
    ClassBuilder& StaticProperty(std::string name, G getter, S setter = nullptr) {
        using R = std::remove_cvref_t<std::invoke_result_t<G>>;
        PropertyInfo p{std::move(name), KindFor<R>(), {}, {}};
        p.isStatic = true;
        if constexpr (Reflectable<R>)
            p.get = [getter](const Object&) { return ValueTraits<R>::To(std::invoke(getter)); };
        p.read = [getter](const Object*, ResultWriter& w) { ArgTraits<R>::Write(w, std::invoke(getter)); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            if constexpr (Reflectable<R>) {
                p.set = [setter](Object&, const Value& v) { std::invoke(setter, ValueTraits<R>::From(v)); };
            }
            p.write = [setter](Object*, ArgumentReader& r, size_t i) { std::invoke(setter, ArgTraits<R>::Read(r, i)); };
        }
        p.type = ParameterOf<R>();
        _d.properties.push_back(std::move(p));
        return *this;
    }
    // A static variable offered as a read-write static property.
    template <class V>
    ClassBuilder& StaticField(std::string name, V* variable) {
        return StaticProperty(
            std::move(name), [variable]() -> const V& { return *variable; },
            [variable](V value) { *variable = std::move(value); });
    }

    template <class R, class... A, class... D>
    ClassBuilder& Method(std::string name, R (T::*fn)(A...), DefaultArgs<D...> defaults = {}) {
        return AddMethod<R, A...>(
            std::move(name), false,
            [fn](Object* self, auto&&... a) -> decltype(auto) {
                return (static_cast<T*>(self)->*fn)(std::forward<decltype(a)>(a)...);
            },
            std::move(defaults));
    }
    template <class R, class... A, class... D>
    ClassBuilder& Method(std::string name, R (T::*fn)(A...) const, DefaultArgs<D...> defaults = {}) {
        return AddMethod<R, A...>(
            std::move(name), false,
            [fn](Object* self, auto&&... a) -> decltype(auto) {
                return (static_cast<const T*>(self)->*fn)(std::forward<decltype(a)>(a)...);
            },
            std::move(defaults));
    }
    template <class R, class... A, class... D>
    ClassBuilder& StaticMethod(std::string name, R (*fn)(A...), DefaultArgs<D...> defaults = {}) {
        return AddMethod<R, A...>(
            std::move(name), true,
            [fn](Object*, auto&&... a) -> decltype(auto) { return fn(std::forward<decltype(a)>(a)...); },
            std::move(defaults));
    }

    template <class E>
    ClassBuilder& Enum(std::string name, std::initializer_list<std::pair<const char*, E>> members) {
        EnumInfo e{std::move(name), {}, typeid(E)};
        for (auto& [n, v] : members) e.members.emplace_back(n, static_cast<int64_t>(v));
        _d.enums.push_back(std::move(e));
        return *this;
    }

private:
    template <class R>
    static constexpr ValueKind KindFor() {
        if constexpr (Reflectable<R>)
            return ValueTraits<R>::kind;
        else
            return ValueKind::None;
    }

    template <class R, class... A, class F, class... D>
    ClassBuilder& AddMethod(std::string name, bool isStatic, F call, DefaultArgs<D...> defaults) {
        constexpr size_t N = sizeof...(A);
        constexpr size_t K = sizeof...(D);
        static_assert(K <= N, "more defaults than parameters");
        std::string label = name;
        MethodInfo m{std::move(name), N, isStatic, {}};
        m.minArity = N - K;
        m.parameters = {ParameterOf<A>()...};
        m.result = ParameterOf<R>();
        if constexpr ((Reflectable<A> && ...) && Reflectable<R>) {
            m.invoke = [call, label, defaults](Object* self, std::span<const Value> args) -> Value {
                if (args.size() < N - K || args.size() > N)
                    throw ValueError(label + " " + ArityError::ArityText(args.size(), N - K, N));
                return detail::InvokeValues<R, A...>(call, self, args, defaults, std::index_sequence_for<A...>{});
            };
        } else {
            m.invoke = [label](Object*, std::span<const Value>) -> Value {
                throw ValueError(label + " takes or gives a callback, list or routine: it has no Value form");
            };
        }
        m.call = [call, defaults](Object* self, ArgumentReader& r, ResultWriter& w) {
            const size_t n = r.Count();
            if (n < N - K || n > N) throw ArityError(n, N - K, N);
            detail::InvokeReader<R, A...>(call, self, r, w, defaults, std::index_sequence_for<A...>{});
        };
        _d.methods.push_back(std::move(m));
        return *this;
    }

    ClassDescription& _d;
};

template <class T>
const ClassDescription& ClassOf() {
    static const ClassDescription* description = [] {
        auto d = std::make_unique<ClassDescription>();
        d->type = std::type_index(typeid(T));
        if constexpr (std::is_base_of_v<Component, T> && std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            d->createComponent = [] { return std::unique_ptr<Component>(new T()); };
        }
        ClassBuilder<T> builder(*d);
        T::Describe(builder);
        const ClassDescription* raw = d.get();
        ClassRegistry::Instance().Add(std::move(d));
        return raw;
    }();
    return *description;
}

}  // namespace engine
