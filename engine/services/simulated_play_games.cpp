/*
 * Scripts the sign-in side of a games platform for runs without the real one. Authenticate posts
 * every answer to the completion queue, so a completion runs later and not inside the call.
 * Initialize and Activate must both come first, and the posted answer sets the state GetIdToken
 * reads.
 */
#include "engine/services/simulated_play_games.h"

#include <stdexcept>

#include "engine/services/simulated_credentials.h"

namespace engine::services {

SimulatedPlayGames::SimulatedPlayGames(std::string deviceId) : _deviceId(std::move(deviceId)) {}

void SimulatedPlayGames::Initialize(const PlayGamesClientConfiguration& configuration) {
    _configuration = configuration;
    _initialized = true;
    ++_initializeCount;
}

void SimulatedPlayGames::Authenticate(PlayGamesSignInMode mode, Completion completion) {
    if (!completion) throw std::invalid_argument("a Play Games authentication needs a completion handler");
    // Recorded before the checks below, so refused attempts are listed too.
    _modes.push_back(mode);
    if (!_initialized || !_activated) {
        _queue.Post([completion] { completion(PlayGamesSignInStatus::DeveloperError); });
        return;
    }
    if (_authenticating) {
        _queue.Post([completion] { completion(PlayGamesSignInStatus::AlreadyInProgress); });
        return;
    }
    _authenticating = true;
    const SimulatedPlayGamesOutcome outcome = _outcomes.Next();
    std::string token = outcome.idToken.value_or(SimulatedCredential(_deviceId, "play-games-id-token"));
    _queue.Post(
        [this, completion, status = outcome.status, token = std::move(token)] {
            // Cleared before the completion runs, so that handler can authenticate again without
            // getting AlreadyInProgress.
            _authenticating = false;
            _authenticated = status == PlayGamesSignInStatus::Success;
            // A failed attempt also drops the token of an earlier success.
            _idToken = _authenticated ? token : std::string();
            completion(status);
        },
        outcome.frames);
}

std::string SimulatedPlayGames::GetIdToken() const {
    return _authenticated && _configuration.requestIdToken ? _idToken : std::string();
}

void SimulatedPlayGames::SignOut() {
    ++_signOuts;
    _authenticated = false;
    _idToken.clear();
}

}  // namespace engine::services
