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

// A call in progress on the runtime's stack: the function, then its arguments, then the results. Restores
// the stack when it goes, so an exception anywhere leaves the runtime balanced. Nothing here allocates.
class CallFrame {
public:
    explicit CallFrame(const ScriptRef& function);
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    void PushNil();
    void PushBool(bool v);
    void PushInt(int64_t v);
    void PushFloat(double v);
    void PushString(std::string_view v);
    void PushObject(Object* v);
    void PushAsset(const std::shared_ptr<Asset>& v);
    void PushRef(const ScriptRef& v);
    void PushValue(const ScriptValue& v);
    void PushVector2(const Vector2& v);
    void PushVector3(const Vector3& v);
    void PushQuaternion(const Quaternion& v);
    void PushColor(const Color& v);

    template <class T>
    void Push(const T& v) {
        using D = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<D, std::nullptr_t>) PushNil();
        else if constexpr (std::is_same_v<D, bool>) PushBool(v);
        else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) PushInt(static_cast<int64_t>(v));
        else if constexpr (std::is_floating_point_v<D>) PushFloat(static_cast<double>(v));
        else if constexpr (std::is_convertible_v<const D&, std::string_view>) PushString(std::string_view(v));
        else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<Object, std::remove_pointer_t<D>>)
            PushObject(const_cast<Object*>(static_cast<const Object*>(v)));
        else if constexpr (std::is_base_of_v<ScriptRef, D>) PushRef(v);
        else if constexpr (std::is_same_v<D, ScriptValue>) PushValue(v);
        else if constexpr (std::is_same_v<D, Vector2>) PushVector2(v);
        else if constexpr (std::is_same_v<D, Vector3>) PushVector3(v);
        else if constexpr (std::is_same_v<D, Quaternion>) PushQuaternion(v);
        else if constexpr (std::is_same_v<D, Color>) PushColor(v);
        else PushAsset(std::static_pointer_cast<Asset>(v));
    }

    // Calls with the pushed arguments; `results` < 0 keeps them all. Throws ScriptError.
    void Invoke(int results);
    size_t ResultCount() const;

    bool ReadBool(size_t i) const;
    int64_t ReadInt(size_t i) const;
    double ReadFloat(size_t i) const;
    std::string ReadString(size_t i) const;
    ScriptValue ReadValue(size_t i) const;

    template <class R>
    R Read(size_t i) const {
        if constexpr (std::is_same_v<R, bool>) return ReadBool(i);
        else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) return static_cast<R>(ReadInt(i));
        else if constexpr (std::is_floating_point_v<R>) return static_cast<R>(ReadFloat(i));
        else if constexpr (std::is_same_v<R, std::string>) return ReadString(i);
        else return ReadAs<R>(*this, i);
    }

private:
    Core* _core;
    int _base;
    int _nargs = 0;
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
        detail::CallFrame frame(*this);
        (frame.Push(args), ...);
        frame.Invoke(std::is_void_v<R> ? 0 : 1);
        if constexpr (!std::is_void_v<R>) return frame.template Read<R>(0);
    }
    // Every result.
    std::vector<ScriptValue> CallMulti(const std::vector<ScriptValue>& args = {}) const;
};

}  // namespace engine::script
