#pragma once
// The kinds of login the login server knows; sent as decimal text and stored as integers.
#include <cstdint>

enum class LoginType : int32_t {
    NONE = 0,
    GUEST = 1,
    FACEBOOK = 2,
    GOOGLE = 3,
    GOOGLE_PLAY = 4,
    APPLE = 5,
    LOGGED_OUT = 99
};
