#pragma once
// The Facebook client as the game reaches it: initialisation with an overlay-visibility handler, login with
// read permissions, the current access token, graph requests, app events and purchases. Results arrive on
// the main thread a frame or more later.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine::ui {
class Texture;
}

namespace engine::services {

struct FacebookLoginResult {
    bool cancelled = false;
    std::string error;  // the client's error text; may be empty
};

struct FacebookGraphResult {
    std::string error;                                    // empty on success
    std::map<std::string, std::string> resultDictionary;  // JSON answers
    std::shared_ptr<engine::ui::Texture> texture;         // picture answers
};

using FacebookParameterValue = std::variant<bool, int64_t, double, std::string>;
using FacebookParameters = std::map<std::string, FacebookParameterValue>;

class FacebookClient {
public:
    using InitHandler = std::function<void()>;
    // true when the game is shown again, false when the client's overlay hides it.
    using VisibilityHandler = std::function<void(bool isGameShown)>;
    using LoginHandler = std::function<void(const FacebookLoginResult&)>;
    using GraphHandler = std::function<void(const FacebookGraphResult&)>;
    virtual ~FacebookClient() = default;

    virtual bool IsInitialized() const = 0;
    virtual void Init(InitHandler onInit, VisibilityHandler onVisibility) = 0;
    virtual std::string AppId() const = 0;

    // Each throws std::logic_error while the client is not initialised, as the client library does.
    virtual void ActivateApp() = 0;
    virtual void LogInWithReadPermissions(std::vector<std::string> permissions, LoginHandler handler) = 0;
    virtual void LogOut() = 0;
    virtual void GraphGet(std::string query, GraphHandler handler) = 0;
    virtual void LogPurchase(double amount, std::optional<std::string> currency,
                             std::optional<FacebookParameters> parameters) = 0;
    virtual void LogAppEvent(std::string name, std::optional<double> valueToSum,
                             std::optional<FacebookParameters> parameters) = 0;

    // A login remembered from an earlier run counts.
    virtual bool IsLoggedIn() const = 0;
    // The current user access token and user id; empty when logged out. Never log the token.
    virtual std::string CurrentAccessToken() const = 0;
    virtual std::string CurrentUserId() const = 0;
};

}  // namespace engine::services
