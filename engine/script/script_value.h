/*
 * Keeps a script value in a std::variant and moves it between the bridge and typed host code.
 * Constructors choose the alternative from the C++ type; the As accessors check which alternative
 * is held and throw ScriptError on a mismatch, and As<R> picks the accessor for a requested C++
 * type. Results of a host call reach As<R> through CallFrame::ReadValue, while the ArgTraits
 * specializations pass script values, tables and functions through ArgumentReader and
 * ResultWriter.
 */
#pragma once
// One script value as host code sees it. Integers and floats stay apart (a script's 3 is an integer, 3.0
// a float); tables and functions are held references; destroyed host objects read as null objects.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/script/script_error.h"
#include "engine/script/script_ref.h"

namespace engine::script {

class ScriptValue {
public:
    // The order must match the alternatives of Storage, because GetType casts the variant index
    // straight to this enum: a double sits at index 3, which is Float. A new kind goes at the same
    // position in both lists.
    enum class Type : uint8_t {
        Nil,
        Boolean,
        Integer,
        Float,
        String,
        Vector2,
        Vector3,
        Quaternion,
        Color,
        Object,
        Asset,
        Table,
        Function,
        Other  // any other script value (a coroutine, a wait, a routine handle, a foreign userdata), held
    };
    using Storage =
        std::variant<std::monostate, bool, int64_t, double, std::string, Vector2, Vector3, Quaternion, Color,
                     ObjectRef<Object>, std::shared_ptr<Asset>, ScriptTable, ScriptFunction, ScriptRef>;

    ScriptValue() = default;
    ScriptValue(std::nullptr_t) {}
    ScriptValue(bool v) : _v(v) {}
    // bool is excluded so that it keeps its own kind. Unsigned values above the int64_t range
    // wrap: the largest uint64_t is stored as -1.
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) ScriptValue(I v) : _v(static_cast<int64_t>(v)) {}
    ScriptValue(double v) : _v(v) {}
    ScriptValue(float v) : _v(static_cast<double>(v)) {}
    // Without this overload a string literal would convert to bool, a built-in conversion that
    // beats the one to std::string. The pointer must not be null.
    ScriptValue(const char* v) : _v(std::string(v)) {}
    ScriptValue(std::string v) : _v(std::move(v)) {}
    ScriptValue(std::string_view v) : _v(std::string(v)) {}
    ScriptValue(Vector2 v) : _v(v) {}
    ScriptValue(Vector3 v) : _v(v) {}
    ScriptValue(Quaternion v) : _v(v) {}
    ScriptValue(Color v) : _v(v) {}
    // A null Object* still makes a value of type Object, so IsNil is false although AsObject
    // returns null; only a literal nullptr gives Nil.
    ScriptValue(Object* v) : _v(ObjectRef<Object>(v)) {}
    template <class A>
    requires std::is_base_of_v<Asset, A> ScriptValue(std::shared_ptr<A> v)
        : _v(std::static_pointer_cast<Asset>(std::move(v))) {}
    ScriptValue(ScriptTable v) : _v(std::move(v)) {}
    ScriptValue(ScriptFunction v) : _v(std::move(v)) {}
    // The static type decides the kind: a table passed as a plain ScriptRef is stored as Other,
    // and AsTable then throws.
    ScriptValue(ScriptRef v) : _v(std::move(v)) {}

    Type GetType() const { return static_cast<Type>(_v.index()); }
    const Storage& Get() const { return _v; }
    bool IsNil() const { return GetType() == Type::Nil; }
    bool IsInteger() const { return GetType() == Type::Integer; }
    bool IsFloat() const { return GetType() == Type::Float; }
    bool IsNumber() const { return IsInteger() || IsFloat(); }

    // Returns null on a mismatch instead of throwing, with no conversion between kinds. The
    // pointer refers into this value and lasts only until it is changed or destroyed.
    template <class T>
    const T* TryGet() const {
        return std::get_if<T>(&_v);
    }

    bool AsBool() const { return Strict<bool>("boolean"); }
    // Strict in both directions: AsInt throws for 3.0 and AsFloat throws for 3. AsNumber takes
    // either.
    int64_t AsInt() const { return Strict<int64_t>("integer"); }
    double AsFloat() const { return Strict<double>("float"); }
    double AsNumber() const {  // an integer or a float
        if (auto* i = TryGet<int64_t>()) return static_cast<double>(*i);
        return Strict<double>("number");
    }
    // The reference points into this value, so it must not outlive it.
    const std::string& AsString() const { return Strict<std::string>("string"); }
    Object* AsObject() const {  // null for nil and for a destroyed object
        if (IsNil()) return nullptr;
        return Strict<ObjectRef<Object>>("object").Get();
    }
    std::shared_ptr<Asset> AsAsset() const {
        if (IsNil()) return nullptr;
        return Strict<std::shared_ptr<Asset>>("asset");
    }
    ScriptTable AsTable() const {  // null for nil
        if (IsNil()) return {};
        return Strict<ScriptTable>("table");
    }
    ScriptFunction AsFunction() const {
        if (IsNil()) return {};
        return Strict<ScriptFunction>("function");
    }
    // Any held script value (tables and functions included).
    ScriptRef AsRef() const;

    // The bool test has to precede the integral one, since bool is itself an integral type.
    // Integers are narrowed without a range check, so 300 read as uint8_t gives 44, whereas
    // floating-point targets go through AsNumber and accept integers too.
    template <class R>
    R As() const {
        if constexpr (std::is_same_v<R, ScriptValue>)
            return *this;
        else if constexpr (std::is_same_v<R, bool>)
            return AsBool();
        else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>)
            return static_cast<R>(AsInt());
        else if constexpr (std::is_floating_point_v<R>)
            return static_cast<R>(AsNumber());
        else if constexpr (std::is_same_v<R, std::string>)
            return AsString();
        else if constexpr (std::is_same_v<R, ScriptTable>)
            return AsTable();
        else if constexpr (std::is_same_v<R, ScriptFunction>)
            return AsFunction();
        else if constexpr (std::is_same_v<R, ScriptRef>)
            return AsRef();
        else if constexpr (std::is_pointer_v<R>) {
            // Nil and destroyed objects give a null pointer; a live object of an unrelated class
            // throws, so null never hides a type mismatch.
            Object* o = AsObject();
            if (!o) return nullptr;
            if (auto* t = dynamic_cast<R>(o)) return t;
            throw ScriptError("a script value is an object of another class", "");
        } else if constexpr (std::is_same_v<R, Vector2> || std::is_same_v<R, Vector3> ||
                             std::is_same_v<R, Quaternion> || std::is_same_v<R, Color>) {
            // Nil throws here, because these types have no null form.
            return Strict<R>("vector, quaternion or colour");
        } else {
            using A = typename R::element_type;
            std::shared_ptr<Asset> a = AsAsset();
            if (!a) return nullptr;
            if (auto t = std::dynamic_pointer_cast<A>(a)) return t;
            throw ScriptError("a script value is an asset of another kind", "");
        }
    }

    // Type name as scripts say it ("integer", "float", "table", ...).
    static std::string_view TypeName(Type type);

    // Same kind and equal value; references compare by script identity.
    bool operator==(const ScriptValue& other) const;

private:
    // `wanted` only words the message, as in "integer expected, got float". The empty second
    // argument selects the ScriptError constructor that takes a traceback, leaving the argument
    // index at 0.
    template <class T>
    const T& Strict(const char* wanted) const {
        if (auto* v = std::get_if<T>(&_v)) return *v;
        throw ScriptError(std::string(wanted) + " expected, got " + std::string(TypeName(GetType())), "");
    }

    Storage _v;
};

namespace detail {
// Defined here because ScriptValue is incomplete where CallFrame is declared. As returns by value,
// so the result survives the temporary it is read from.
template <class R>
R ReadAs(const CallFrame& frame, size_t i) {
    return frame.ReadValue(i).template As<R>();
}
}  // namespace detail

}  // namespace engine::script

// Script values as parameters, results, fields and properties of described operations: the runtime's
// readers check and hand them over as they are, so a table reaches the host as the same table.
namespace engine {

template <>
struct ArgTraits<script::ScriptValue> {
    static constexpr ParamShape shape = ParamShape::ScriptValue;
    static script::ScriptValue Read(ArgumentReader& r, size_t i) {
        script::ScriptValue v;
        r.ReadScript(i, shape, v);
        return v;
    }
    static void Write(ResultWriter& w, const script::ScriptValue& v) { w.WriteScript(v); }
};
// A nil left in `v` by the reader becomes a null ScriptTable, so host code taking a table should
// test it before use.
template <>
struct ArgTraits<script::ScriptTable> {
    static constexpr ParamShape shape = ParamShape::ScriptTable;
    static std::string Label() { return "table"; }
    static script::ScriptTable Read(ArgumentReader& r, size_t i) {
        script::ScriptValue v;
        r.ReadScript(i, shape, v);
        return v.AsTable();
    }
    static void Write(ResultWriter& w, const script::ScriptTable& v) {
        // An empty or disposed table goes out as nil; wrapped in a ScriptValue it would still
        // claim to be a Table while holding no live reference.
        if (!v) return w.WriteNil();
        w.WriteScript(script::ScriptValue(v));
    }
};
template <>
struct ArgTraits<script::ScriptFunction> {
    static constexpr ParamShape shape = ParamShape::ScriptFunction;
    static std::string Label() { return "function"; }
    static script::ScriptFunction Read(ArgumentReader& r, size_t i) {
        script::ScriptValue v;
        r.ReadScript(i, shape, v);
        return v.AsFunction();
    }
    // Invalid functions are written as nil, by the same rule as tables.
    static void Write(ResultWriter& w, const script::ScriptFunction& v) {
        if (!v) return w.WriteNil();
        w.WriteScript(script::ScriptValue(v));
    }
};

}  // namespace engine
