#pragma once
// The Play Games platform without Google: authentication answers with a scripted status a frame or more
// later. Before Initialize and Activate it answers DeveloperError; while one authentication runs another
// answers AlreadyInProgress. The ID token is given only when the client configuration requested it.
#include <optional>
#include <string>
#include <vector>

#include "engine/services/completion_queue.h"
#include "engine/services/play_games.h"
#include "engine/services/scripted_outcomes.h"

namespace engine::services {

struct SimulatedPlayGamesOutcome {
    PlayGamesSignInStatus status = PlayGamesSignInStatus::Success;
    std::optional<std::string> idToken;  // unset: derived from the device
    int frames = 1;
};

class SimulatedPlayGames : public PlayGamesPlatform {
public:
    explicit SimulatedPlayGames(std::string deviceId);

    void Initialize(const PlayGamesClientConfiguration& configuration) override;
    void SetDebugLogEnabled(bool enabled) override { _debugLog = enabled; }
    void Activate() override { _activated = true; }
    void Authenticate(PlayGamesSignInMode mode, Completion completion) override;
    bool IsAuthenticated() const override { return _authenticated; }
    std::string GetIdToken() const override;
    void SignOut() override;

    ScriptedOutcomes<SimulatedPlayGamesOutcome>& Outcomes() { return _outcomes; }
    bool Initialized() const { return _initialized; }
    int InitializeCount() const { return _initializeCount; }
    const PlayGamesClientConfiguration& Configuration() const { return _configuration; }
    bool DebugLogEnabled() const { return _debugLog; }
    bool Activated() const { return _activated; }
    const std::vector<PlayGamesSignInMode>& AuthenticateModes() const { return _modes; }
    int SignOutCount() const { return _signOuts; }

private:
    std::string _deviceId;
    PlayGamesClientConfiguration _configuration;
    bool _initialized = false;
    int _initializeCount = 0;
    bool _debugLog = false;
    bool _activated = false;
    bool _authenticating = false;
    bool _authenticated = false;
    std::string _idToken;
    int _signOuts = 0;
    std::vector<PlayGamesSignInMode> _modes;
    ScriptedOutcomes<SimulatedPlayGamesOutcome> _outcomes;
    CompletionQueue _queue;
};

}  // namespace engine::services
