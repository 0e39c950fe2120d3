#pragma once
// The members of the bridge's own value types (vectors, quaternions, colours, rays and bounds), which no
// class description covers, as the host API reference lists them.
#include <string_view>
#include <vector>

namespace engine::script {

struct ValueTypeField {
    std::string_view name;
    std::string_view type;  // "number", "Engine.Vector3"...
    bool readOnly = false;
};

struct ValueTypeInfo {
    std::string_view name;  // "Engine.Bounds"
    std::vector<ValueTypeField> fields;
    std::vector<std::string_view> operations;  // called with ':' on a value
};

const std::vector<ValueTypeInfo>& ValueTypes();

}  // namespace engine::script
