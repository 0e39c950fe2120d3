#pragma once
// Script values the host holds: a table, a function, or any other script value, kept alive by a reference
// in the runtime. Copies share one reference. Its owner disposes it explicitly; a reference whose last
// copy is dropped without that is released by the runtime's next Tick(). After the runtime is disposed
// every reference is invalid and disposing it does nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

struct lua_State;

namespace engine::script {

class ScriptRuntime;
class ScriptValue;
class ScriptTable;
class ScriptFunction;

namespace detail {
struct Core;

// One held reference, shared by the copies of a ScriptRef; linked into its runtime so that disposing the
// runtime can cut it loose.
struct RefHolder {
    RefHolder(Core* core, int ref);
    ~RefHolder();
    RefHolder(const RefHolder&) = delete;
    RefHolder& operator=(const RefHolder&) = delete;
    void Dispose();

    Core* core;
    int ref;
    RefHolder* prev = nullptr;
    RefHolder* next = nullptr;
};
}  // namespace detail

class ScriptRef {
public:
    ScriptRef() = default;
    // False when empty, disposed, or its runtime is gone.
    bool Valid() const { return _holder && _holder->core; }
    explicit operator bool() const { return Valid(); }
    // Releases the reference now, for every copy.
    void Dispose();
    // The same script value (raw equality); two invalid references are equal.
    bool operator==(const ScriptRef& other) const;
    ScriptRuntime* Runtime() const;

    // Internal: the bridge's access to the reference.
    const std::shared_ptr<detail::RefHolder>& Holder() const { return _holder; }
    explicit ScriptRef(std::shared_ptr<detail::RefHolder> holder) : _holder(std::move(holder)) {}

protected:
    std::shared_ptr<detail::RefHolder> _holder;
};

class ScriptTable : public ScriptRef {
public:
    ScriptTable() = default;
    explicit ScriptTable(std::shared_ptr<detail::RefHolder> holder) : ScriptRef(std::move(holder)) {}

    // Reads and writes honour the table's metatable; script errors come back as ScriptError.
    ScriptValue Get(std::string_view key) const;
    ScriptValue Get(int64_t index) const;
    void Set(std::string_view key, const ScriptValue& value) const;
    void Set(int64_t index, const ScriptValue& value) const;
    // Null when the entry is missing or of another type.
    ScriptFunction GetFunction(std::string_view key) const;
    ScriptTable GetTable(std::string_view key) const;
    size_t Length() const;  // the raw border, as # without metamethods
    // A snapshot of the raw entries, in the runtime's iteration order.
    std::vector<std::pair<ScriptValue, ScriptValue>> Entries() const;
};

namespace detail {
class CallFrame;
// Results of other types (objects, tables, vectors...) go through ScriptValue; defined in script_value.h.
template <class R>
R ReadAs(const CallFrame& frame, size_t i);

// One argument of a call from the host, as the call will push it (no copies, no allocation).
struct Arg {
    enum class Kind : uint8_t {
        Nil,
        Bool,
        Int,
        Float,
        String,
        Object,
        Asset,
        Ref,
        Value,
        Vector2,
        Vector3,
        Quaternion,
        Color
    };
    Kind kind = Kind::Nil;
    union {
        int64_t i = 0;
        bool b;
        double d;
        Object* object;
        const void* p;  // String: the view; Asset, Ref, Value and the vector kinds: the C++ value
    };
    size_t size = 0;  // String
};

template <class T>
Arg MakeArg(const T& v) {
    using D = std::remove_cvref_t<T>;
    Arg a;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = Arg::Kind::Nil;
    } else if constexpr (std::is_same_v<D, bool>) {
        a.kind = Arg::Kind::Bool;
        a.b = v;
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
        a.kind = Arg::Kind::Int;
        a.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = Arg::Kind::Float;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        const std::string_view view(v);
        a.kind = Arg::Kind::String;
        a.p = view.data();
        a.size = view.size();
    } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<Object, std::remove_pointer_t<D>>) {
        a.kind = Arg::Kind::Object;
        a.object = const_cast<Object*>(static_cast<const Object*>(v));
    } else if constexpr (std::is_base_of_v<ScriptRef, D>) {
        a.kind = Arg::Kind::Ref;
        a.p = static_cast<const ScriptRef*>(&v);
    } else if constexpr (std::is_same_v<D, ScriptValue>) {
        a.kind = Arg::Kind::Value;
        a.p = &v;
    } else if constexpr (std::is_same_v<D, Vector2>) {
        a.kind = Arg::Kind::Vector2;
        a.p = &v;
    } else if constexpr (std::is_same_v<D, Vector3>) {
        a.kind = Arg::Kind::Vector3;
        a.p = &v;
    } else if constexpr (std::is_same_v<D, Quaternion>) {
        a.kind = Arg::Kind::Quaternion;
        a.p = &v;
    } else if constexpr (std::is_same_v<D, Color>) {
        a.kind = Arg::Kind::Color;
        a.p = &v;
    } else {
        static_assert(std::is_base_of_v<Asset, typename D::element_type>, "no script form for this argument type");
        a.kind = Arg::Kind::Asset;
        a.p = &v;  // a std::shared_ptr<T> with T an asset
    }
    return a;
}

// A call from the host: pushes the function and its arguments, calls, and keeps the results on the
// runtime's stack until it goes, so an exception anywhere leaves the runtime balanced.
class CallFrame {
public:
    // `results` < 0 keeps every result. Throws ScriptError.
    CallFrame(const ScriptRef& function, const Arg* args, int count, int results);
    ~CallFrame() {
        if (_base >= 0 || _results > 0) Restore();
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    size_t ResultCount() const { return static_cast<size_t>(_results); }
    bool ReadBool(size_t i) const;
    int64_t ReadInt(size_t i) const;
    double ReadFloat(size_t i) const;
    std::string ReadString(size_t i) const;
    ScriptValue ReadValue(size_t i) const;

    template <class R>
    R Read(size_t i) const {
        if constexpr (std::is_same_v<R, bool>)
            return ReadBool(i);
        else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>)
            return static_cast<R>(ReadInt(i));
        else if constexpr (std::is_floating_point_v<R>)
            return static_cast<R>(ReadFloat(i));
        else if constexpr (std::is_same_v<R, std::string>)
            return ReadString(i);
        else
            return ReadAs<R>(*this, i);
    }

private:
    void Restore();

    Core* _core;
    lua_State* _L;
    int _base = -1;  // the top to restore, or -1 when only the results are to be popped
    int _first = 0;  // stack index of the first result
    int _results = 0;
};
}  // namespace detail

class ScriptFunction : public ScriptRef {
public:
    ScriptFunction() = default;
    explicit ScriptFunction(std::shared_ptr<detail::RefHolder> holder) : ScriptRef(std::move(holder)) {}

    // Calls with C++ arguments and converts the first result to R (void drops them). A script error, or a
    // result of the wrong type, throws ScriptError. No allocation for numbers, booleans, objects and refs.
    template <class R = void, class... A>
    R Call(const A&... args) const {
        const detail::Arg packed[sizeof...(A) + 1] = {detail::MakeArg(args)...};
        detail::CallFrame frame(*this, packed, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
        if constexpr (!std::is_void_v<R>) return frame.template Read<R>(0);
    }
    // Every result.
    std::vector<ScriptValue> CallMulti() const;  // no arguments (ScriptValue is incomplete here)
    std::vector<ScriptValue> CallMulti(const std::vector<ScriptValue>& args) const;
};

}  // namespace engine::script
