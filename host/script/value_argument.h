#pragma once
// Lets host operations take and pass "any object" (engine::Value) across the script bridge: a boolean,
// number, string, vector, colour, object or asset, whichever the script handed over. Script callbacks of the
// one- and two-object forms use it, so a focus flag reaches a script as a boolean and a pointer event as a
// host dictionary.
#include <string>
#include <type_traits>
#include <variant>

#include "engine/core/reflection.h"
#include "engine/script/script_value.h"

namespace engine {

template <>
struct ArgTraits<Value> {
    static constexpr ParamShape shape = ParamShape::Value;
    static Value Read(ArgumentReader& r, size_t i) {
        script::ScriptValue v;
        r.ReadScript(i, ParamShape::ScriptValue, v);
        return std::visit(
            [&](const auto& x) -> Value {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<X, ObjectRef<Object>>) {
                    return x.Get();
                } else if constexpr (std::is_base_of_v<script::ScriptRef, X>) {
                    throw ArgumentError(i, "boolean, number, string, vector, colour, object or asset",
                                        std::string(script::ScriptValue::TypeName(v.GetType())));
                } else {
                    return x;
                }
            },
            v.Get());
    }
    static void Write(ResultWriter& w, const Value& v) { w.WriteValue(v); }
    static std::string Label() { return "any"; }
};

}  // namespace engine

namespace host {

// A trailing argument a script may leave out; nil counts as left out.
struct OptionalValue {
    bool present = false;
    engine::Value value;
};

}  // namespace host

namespace engine {

template <>
struct ArgTraits<host::OptionalValue> {
    static constexpr ParamShape shape = ParamShape::Value;
    static host::OptionalValue Read(ArgumentReader& r, size_t i) {
        if (i >= r.Count() || r.IsNil(i)) return {};
        return {true, ArgTraits<Value>::Read(r, i)};
    }
    static void Write(ResultWriter& w, const host::OptionalValue& v) {
        if (!v.present) return w.WriteNil();
        w.WriteValue(v.value);
    }
    static std::string Label() { return "any"; }
};

}  // namespace engine
