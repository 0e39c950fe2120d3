#pragma once
// The Play Games platform as the game reaches it: initialised once with a client configuration, made the
// active social platform, then asked to authenticate the local player; statuses arrive on the main thread
// a frame or more later.
#include <functional>
#include <string>
#include <string_view>

namespace engine::services {

enum class PlayGamesSignInStatus {
    Success,
    Cancelled,
    Failed,
    UiSignInRequired,
    DeveloperError,
    NetworkError,
    InternalError,
    AlreadyInProgress,
    NotAuthenticated,
};
std::string_view StatusName(PlayGamesSignInStatus status);  // the member name, "Success", "UiSignInRequired"...

// Whether an authentication may show the platform's sign-in screen: every time, or only until the player
// has once declined.
enum class PlayGamesSignInMode { CanPromptAlways, CanPromptOnce };

struct PlayGamesClientConfiguration {
    bool requestIdToken = false;
};

class PlayGamesPlatform {
public:
    using Completion = std::function<void(PlayGamesSignInStatus)>;
    virtual ~PlayGamesPlatform() = default;

    virtual void Initialize(const PlayGamesClientConfiguration& configuration) = 0;
    virtual void SetDebugLogEnabled(bool enabled) = 0;
    virtual void Activate() = 0;

    virtual void Authenticate(PlayGamesSignInMode mode, Completion completion) = 0;
    virtual bool IsAuthenticated() const = 0;
    // The local player's ID token; empty when not authenticated or not requested. Never log it.
    virtual std::string GetIdToken() const = 0;
    virtual void SignOut() = 0;
};

}  // namespace engine::services
