#pragma once
// The Facebook client without Facebook. Init succeeds a frame later (unless told to fail); a login shows
// the client's overlay (the game is hidden, then shown again) and then answers with a scripted outcome.
// A successful login is remembered in `sessionFile` (when given) so that a later process starts logged in,
// as the client library remembers its login; only the user id is kept there, and a remembered session gets
// a fresh simulated token. Graph requests answer "/me?fields=..." for the logged-in user and
// "/<id>/picture?access_token=..." with a small texture; anything else fails.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/completion_queue.h"
#include "engine/services/facebook.h"
#include "engine/services/scripted_outcomes.h"

namespace engine::services {

struct SimulatedFacebookOptions {
    std::string deviceId;
    std::string appId = "100000000000001";
    std::filesystem::path sessionFile;  // empty: logins are forgotten with the process
    bool initFails = false;
    std::string firstName = "Player";  // what "/me?fields=first_name" answers
};

struct SimulatedFacebookLoginOutcome {
    enum class Kind { Success, Cancelled, Failed };
    Kind kind = Kind::Success;
    std::string error;                  // the client's error text for Cancelled and Failed
    std::optional<std::string> userId;  // unset: derived from the device
    std::optional<std::string> accessToken;
    bool overlay = true;  // the login screen hides the game until the result
    int frames = 2;       // until the result; the overlay hides the game in the first of them
};

struct SimulatedGraphOutcome {
    std::string error;  // non-empty: the request fails with it
    int frames = 1;
};

class SimulatedFacebook : public FacebookClient {
public:
    struct Event {
        std::string name;
        std::optional<double> valueToSum;
        std::optional<FacebookParameters> parameters;
    };
    struct Purchase {
        double amount;
        std::optional<std::string> currency;
        std::optional<FacebookParameters> parameters;
    };

    explicit SimulatedFacebook(SimulatedFacebookOptions options);

    bool IsInitialized() const override { return _initialized; }
    void Init(InitHandler onInit, VisibilityHandler onVisibility) override;
    std::string AppId() const override { return _options.appId; }
    void ActivateApp() override;
    void LogInWithReadPermissions(std::vector<std::string> permissions, LoginHandler handler) override;
    void LogOut() override;
    void GraphGet(std::string query, GraphHandler handler) override;
    void LogPurchase(double amount, std::optional<std::string> currency,
                     std::optional<FacebookParameters> parameters) override;
    void LogAppEvent(std::string name, std::optional<double> valueToSum,
                     std::optional<FacebookParameters> parameters) override;
    bool IsLoggedIn() const override { return !_userId.empty(); }
    std::string CurrentAccessToken() const override { return _accessToken; }
    std::string CurrentUserId() const override { return _userId; }

    ScriptedOutcomes<SimulatedFacebookLoginOutcome>& LoginOutcomes() { return _logins; }
    ScriptedOutcomes<SimulatedGraphOutcome>& GraphOutcomes() { return _graph; }
    SimulatedFacebookOptions& Options() { return _options; }

    int InitCount() const { return _initCount; }
    int ActivationCount() const { return _activations; }
    const std::vector<std::vector<std::string>>& RequestedPermissions() const { return _permissions; }
    const std::vector<std::string>& GraphQueries() const { return _queries; }  // may hold app access tokens
    const std::vector<Event>& Events() const { return _events; }
    const std::vector<Purchase>& Purchases() const { return _purchases; }
    int LogOutCount() const { return _logOuts; }

private:
    void RequireInitialized(const char* operation) const;
    void Remember();
    void Forget();
    void LoadRemembered();

    SimulatedFacebookOptions _options;
    bool _initialized = false;
    int _initCount = 0;
    int _activations = 0;
    int _logOuts = 0;
    VisibilityHandler _onVisibility;
    std::string _userId;
    std::string _accessToken;
    ScriptedOutcomes<SimulatedFacebookLoginOutcome> _logins;
    ScriptedOutcomes<SimulatedGraphOutcome> _graph;
    std::vector<std::vector<std::string>> _permissions;
    std::vector<std::string> _queries;
    std::vector<Event> _events;
    std::vector<Purchase> _purchases;
    CompletionQueue _queue;
};

}  // namespace engine::services
