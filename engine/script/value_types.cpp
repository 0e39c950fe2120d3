/*
 * Builds the table of value types once and hands out a reference to it. Two local helpers assemble
 * the field lists: one turns a string of letters into number fields, the other appends the derived
 * members after them.
 */
#include "engine/script/value_types.h"

namespace engine::script {

// Kept beside the value types' index functions (lua_values.cpp, lua_geometry.cpp): a test reads every
// member listed here from a script.
const std::vector<ValueTypeInfo>& ValueTypes() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<ValueTypeInfo> types = [] {
        // Makes one field per letter: "xyz" yields x, y and z. The names are views into the
        // argument's characters, so pass only string literals; a temporary string would leave them
        // dangling.
        auto numbers = [](std::string_view letters) {
            std::vector<ValueTypeField> out;
            for (size_t i = 0; i < letters.size(); ++i) out.push_back({letters.substr(i, 1), "number"});
            return out;
        };
        auto with = [](std::vector<ValueTypeField> fields, std::initializer_list<ValueTypeField> more) {
            fields.insert(fields.end(), more);
            return fields;
        };
        // The third value of a field marks it read-only and defaults to false. Engine.Vector2 thus
        // lists writable x and y, then read-only magnitude, sqrMagnitude and normalized, while all
        // five fields of Engine.Bounds are listed as writable.
        return std::vector<ValueTypeInfo>{
            {"Engine.Vector2",
             with(numbers("xy"),
                  {{"magnitude", "number", true}, {"sqrMagnitude", "number", true}, {"normalized", "Engine.Vector2", true}}),
             {"Set"}},
            {"Engine.Vector3",
             with(numbers("xyz"),
                  {{"magnitude", "number", true}, {"sqrMagnitude", "number", true}, {"normalized", "Engine.Vector3", true}}),
             {"Set"}},
            {"Engine.Quaternion",
             with(numbers("xyzw"), {{"eulerAngles", "Engine.Vector3", true}, {"normalized", "Engine.Quaternion", true}}),
             {"Set"}},
            {"Engine.Color", numbers("rgba"), {"Set"}},
            {"Engine.Ray", {{"origin", "Engine.Vector3"}, {"direction", "Engine.Vector3"}}, {"GetPoint"}},
            {"Engine.Ray2D", {{"origin", "Engine.Vector2"}, {"direction", "Engine.Vector2"}}, {"GetPoint"}},
            {"Engine.Bounds",
             {{"center", "Engine.Vector3"},
              {"extents", "Engine.Vector3"},
              {"size", "Engine.Vector3"},
              {"min", "Engine.Vector3"},
              {"max", "Engine.Vector3"}},
             {"Contains", "Encapsulate", "Expand", "Intersects", "IntersectRay", "ClosestPoint", "SqrDistance",
              "SetMinMax"}},
        };
    }();
    return types;
}

}  // namespace engine::script
