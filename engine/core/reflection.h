#pragma once
// One description per class: name, namespace, base, fields, properties, operations and enumerations.
// The same description serves object templates (copying and loading fields), the script bridge and
// diagnostics. A class describes itself in `static void Describe(ClassBuilder<T>&)`; ClassOf<T>() builds
// the description on first use and registers it by type and by full name.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Component;

// A field or argument value as descriptions see it. Integers and floating-point numbers stay apart.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string, Vector2, Vector3, Quaternion, Color,
                           Object*, std::shared_ptr<Asset>>;

enum class ValueKind : uint8_t {
    None, Bool, Int, Float, String, Vector2, Vector3, Quaternion, Color, ObjectReference, AssetReference, Enum
};

struct FieldInfo {
    std::string name;
    ValueKind kind;
    std::string enumName;  // for kind Enum
    std::function<Value(const Object&)> get;
    std::function<void(Object&, const Value&)> set;
};

struct PropertyInfo {
    std::string name;
    ValueKind kind;
    std::function<Value(const Object&)> get;        // empty when write-only
    std::function<void(Object&, const Value&)> set;  // empty when read-only
};

struct MethodInfo {
    std::string name;
    size_t arity;
    bool isStatic;
    std::function<Value(Object*, std::span<const Value>)> invoke;
};

struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, int64_t>> members;
};

struct ClassDescription {
    std::string name;        // simple name, e.g. "GameManager"
    std::string nameSpace;   // e.g. "Managers" (empty for none)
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

private:
    std::vector<std::unique_ptr<ClassDescription>> _classes;
    std::unordered_map<std::type_index, const ClassDescription*> _byType;
    std::unordered_map<std::string, const ClassDescription*> _byName;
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
concept Reflectable = requires { ValueTraits<std::remove_cvref_t<V>>::kind; };

#define ENGINE_VALUE_TRAITS(Type, Kind, Stored)                                                    \
    template <>                                                                                    \
    struct ValueTraits<Type> {                                                                     \
        static constexpr ValueKind kind = ValueKind::Kind;                                         \
        static Value To(const Type& v) { return Stored(v); }                                       \
        static Type From(const Value& v);                                                          \
    };
ENGINE_VALUE_TRAITS(bool, Bool, bool)
ENGINE_VALUE_TRAITS(std::string, String, std::string)
ENGINE_VALUE_TRAITS(Vector2, Vector2, Vector2)
ENGINE_VALUE_TRAITS(Vector3, Vector3, Vector3)
ENGINE_VALUE_TRAITS(Quaternion, Quaternion, Quaternion)
ENGINE_VALUE_TRAITS(Color, Color, Color)
#undef ENGINE_VALUE_TRAITS

int64_t ValueToInt(const Value& v);      // accepts integers and integral doubles
double ValueToDouble(const Value& v);    // accepts integers and doubles
Object* ValueToObject(const Value& v);   // accepts null (monostate) and objects

template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct ValueTraits<I> {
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

namespace detail {
template <class R, class... A, size_t... I, class F>
Value InvokeWith(F&& f, std::span<const Value> args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        f(FromValue<A>(args[I])...);
        return {};
    } else {
        return ToValue(f(FromValue<A>(args[I])...));
    }
}
template <class... A>
void CheckArity(std::string_view name, std::span<const Value> args) {
    if (args.size() != sizeof...(A))
        throw ValueError(std::string(name) + " expects " + std::to_string(sizeof...(A)) + " argument(s), got " +
                         std::to_string(args.size()));
}
}  // namespace detail

template <class T>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassDescription& d) : _d(d) {}

    ClassBuilder& Name(std::string name) { _d.name = std::move(name); return *this; }
    ClassBuilder& Namespace(std::string ns) { _d.nameSpace = std::move(ns); return *this; }
    template <class B>
    ClassBuilder& Base() {
        static_assert(std::is_base_of_v<B, T>);
        _d.base = &ClassOf<B>();
        return *this;
    }

    template <class M>
    ClassBuilder& Field(std::string name, M T::*member) {
        using Traits = ValueTraits<std::remove_cvref_t<M>>;
        FieldInfo f{std::move(name), Traits::kind, {}, {}, {}};
        f.get = [member](const Object& o) { return Traits::To(static_cast<const T&>(o).*member); };
        f.set = [member](Object& o, const Value& v) { static_cast<T&>(o).*member = Traits::From(v); };
        _d.fields.push_back(std::move(f));
        return *this;
    }

    template <class G, class S = std::nullptr_t>
    ClassBuilder& Property(std::string name, G getter, S setter = nullptr) {
        using R = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
        using Traits = ValueTraits<R>;
        PropertyInfo p{std::move(name), Traits::kind, {}, {}};
        p.get = [getter](const Object& o) { return Traits::To(std::invoke(getter, static_cast<const T&>(o))); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            p.set = [setter](Object& o, const Value& v) { std::invoke(setter, static_cast<T&>(o), Traits::From(v)); };
        }
        _d.properties.push_back(std::move(p));
        return *this;
    }

    template <class R, class... A>
    ClassBuilder& Method(std::string name, R (T::*fn)(A...)) {
        return AddMethod<R, A...>(std::move(name), false, [fn](Object* self, auto&&... a) -> decltype(auto) {
            return (static_cast<T*>(self)->*fn)(std::forward<decltype(a)>(a)...);
        });
    }
    template <class R, class... A>
    ClassBuilder& Method(std::string name, R (T::*fn)(A...) const) {
        return AddMethod<R, A...>(std::move(name), false, [fn](Object* self, auto&&... a) -> decltype(auto) {
            return (static_cast<const T*>(self)->*fn)(std::forward<decltype(a)>(a)...);
        });
    }
    template <class R, class... A>
    ClassBuilder& StaticMethod(std::string name, R (*fn)(A...)) {
        return AddMethod<R, A...>(std::move(name), true,
                                  [fn](Object*, auto&&... a) -> decltype(auto) { return fn(std::forward<decltype(a)>(a)...); });
    }

    template <class E>
    ClassBuilder& Enum(std::string name, std::initializer_list<std::pair<const char*, E>> members) {
        EnumInfo e{std::move(name), {}};
        for (auto& [n, v] : members) e.members.emplace_back(n, static_cast<int64_t>(v));
        _d.enums.push_back(std::move(e));
        return *this;
    }

private:
    template <class R, class... A, class F>
    ClassBuilder& AddMethod(std::string name, bool isStatic, F call) {
        std::string label = name;
        MethodInfo m{std::move(name), sizeof...(A), isStatic, {}};
        m.invoke = [call, label](Object* self, std::span<const Value> args) -> Value {
            detail::CheckArity<A...>(label, args);
            auto bound = [&](auto&&... a) -> decltype(auto) { return call(self, std::forward<decltype(a)>(a)...); };
            return detail::InvokeWith<R, A...>(bound, args, std::index_sequence_for<A...>{});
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
