/*
 * Turns a login kind into its text, falling back to the number.
 */
#include "host/login/login_types.h"

std::string LoginTypeName(LoginType type) {
    switch (type) {
        case LoginType::NONE:
            return "NONE";
        case LoginType::GUEST:
            return "GUEST";
        case LoginType::FACEBOOK:
            return "FACEBOOK";
        case LoginType::GOOGLE:
            return "GOOGLE";
        case LoginType::GOOGLE_PLAY:
            return "GOOGLE_PLAY";
        case LoginType::APPLE:
            return "APPLE";
        case LoginType::LOGGED_OUT:
            return "LOGGED_OUT";
    }
    // The enum can hold integers it does not name, as AuthLoginTypes may bring them: 7 gives "7".
    return std::to_string(static_cast<int32_t>(type));
}
