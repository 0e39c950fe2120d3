#pragma once
// Records of the login server's and the content host's JSON answers. Member names match exactly and
// case-sensitively; an absent member keeps the field's default and members without a field are ignored.
// FromJson gives nullopt, with the reason in *error, for a body that is not a JSON object or a member of
// the wrong type; it never throws on bad input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/network/login_type.h"

namespace Network {

struct JsonResponseVersion {
    int32_t Result = 0;
    int32_t Bundle = 0;
    std::string PatchURL;

    static std::optional<JsonResponseVersion> FromJson(std::string_view body, std::string* error = nullptr);
};

struct JsonResponseLogin {
    int32_t Result = 0;

    static std::optional<JsonResponseLogin> FromJson(std::string_view body, std::string* error = nullptr);
};

struct JsonResponseBindAccount {
    int32_t Result = 0;
    // Integers outside the known kinds are kept as they are: a newer server may link kinds this build
    // does not name yet.
    std::vector<LoginType> AuthLoginTypes;

    static std::optional<JsonResponseBindAccount> FromJson(std::string_view body, std::string* error = nullptr);
};

struct JsonResponseMaintenance {
    bool maintenance = false;

    static std::optional<JsonResponseMaintenance> FromJson(std::string_view body, std::string* error = nullptr);
};

}  // namespace Network
