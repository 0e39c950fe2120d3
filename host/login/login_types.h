#pragma once
// What a provider sign-in is for, and the names of the login kinds as logs and errors show them.
#include <cstdint>
#include <string>

#include "host/network/login_type.h"

enum class LoginHandleType : int32_t { NONE = 0, SERVER_LOGIN = 1, BIND_ACCOUNT = 2 };

// The member name ("GUEST"), or the decimal value for an integer that is no member.
std::string LoginTypeName(LoginType type);
