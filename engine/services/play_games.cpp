/*
 * Maps sign-in statuses to their member names, as views of string literals that stay valid for the
 * whole program.
 */
#include "engine/services/play_games.h"

namespace engine::services {

std::string_view StatusName(PlayGamesSignInStatus status) {
    switch (status) {
        case PlayGamesSignInStatus::Success:
            return "Success";
        case PlayGamesSignInStatus::Cancelled:
            return "Cancelled";
        case PlayGamesSignInStatus::Failed:
            return "Failed";
        case PlayGamesSignInStatus::UiSignInRequired:
            return "UiSignInRequired";
        case PlayGamesSignInStatus::DeveloperError:
            return "DeveloperError";
        case PlayGamesSignInStatus::NetworkError:
            return "NetworkError";
        case PlayGamesSignInStatus::InternalError:
            return "InternalError";
        case PlayGamesSignInStatus::AlreadyInProgress:
            return "AlreadyInProgress";
        case PlayGamesSignInStatus::NotAuthenticated:
            return "NotAuthenticated";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. With no default
    // case, compilers can warn when a new status lacks a name.
    return "Unknown";
}

}  // namespace engine::services
