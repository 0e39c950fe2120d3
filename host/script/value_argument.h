#pragma once
// Lets host operations take and pass "any object" (engine::Value) across the script bridge: a boolean,
// number, string, vector, colour, object or asset, whichever the script handed over. Script callbacks of the
// one- and two-object forms use it, so a focus flag reaches a script as a boolean and a pointer event as a
// host dictionary.
#include <string>

#include "engine/core/reflection.h"

namespace engine {

template <>
struct ArgTraits<Value> {
    static constexpr ParamShape shape = ParamShape::Value;
    static Value Read(ArgumentReader& r, size_t i) {
        if (r.IsNil(i)) return {};
        const std::string what = r.DescribeAt(i);
        if (what == "boolean") return r.ReadBool(i);
        if (what == "integer") return r.ReadInt(i);
        if (what == "number" || what == "float") return r.ReadFloat(i);
        if (what == "string") return std::string(r.ReadString(i));
        if (what == "Engine.Vector2") return r.ReadValue(i, ValueKind::Vector2);
        if (what == "Engine.Vector3") return r.ReadValue(i, ValueKind::Vector3);
        if (what == "Engine.Quaternion") return r.ReadValue(i, ValueKind::Quaternion);
        if (what == "Engine.Color") return r.ReadValue(i, ValueKind::Color);
        if (auto asset = TryAsset(r, i)) return asset;
        return r.ReadObject(i);
    }
    static void Write(ResultWriter& w, const Value& v) { w.WriteValue(v); }

private:
    static std::shared_ptr<Asset> TryAsset(ArgumentReader& r, size_t i) {
        try {
            return r.ReadAsset(i);
        } catch (const ArgumentError&) {
            return nullptr;
        }
    }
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
};

}  // namespace engine
