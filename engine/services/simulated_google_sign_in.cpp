/*
 * Serves interactive and silent sign-ins through one routine, each with its own script of
 * outcomes. The result is built during the call from the configuration installed then, and
 * delivered later through the completion queue. The signed-in flag follows delivery, not the
 * request. Each call is recorded with a copy of the configuration, so later changes do not alter
 * the record.
 */
#include "engine/services/simulated_google_sign_in.h"

#include <memory>
#include <stdexcept>

#include "engine/services/simulated_credentials.h"

namespace engine::services {

SimulatedGoogleSignIn::SimulatedGoogleSignIn(std::string deviceId) : _deviceId(std::move(deviceId)) {}

void SimulatedGoogleSignIn::SetConfiguration(const GoogleSignInConfiguration& configuration) {
    _configuration = configuration;
    _configured = true;
}

void SimulatedGoogleSignIn::SignIn(Completion completion) {
    Answer(CallKind::SignIn, _interactive, std::move(completion));
}

void SimulatedGoogleSignIn::SignInSilently(Completion completion) {
    Answer(CallKind::SignInSilently, _silent, std::move(completion));
}

void SimulatedGoogleSignIn::SignOut() {
    _calls.push_back({CallKind::SignOut, _configuration});
    // Takes effect at once and needs no configuration.
    _signedIn = false;
}

void SimulatedGoogleSignIn::Answer(CallKind kind, ScriptedOutcomes<SimulatedGoogleOutcome>& outcomes,
                                   Completion completion) {
    if (!completion) throw std::invalid_argument("a Google sign-in needs a completion handler");
    _calls.push_back({kind, _configuration});
    GoogleSignInResult result;
    int frames = 1;
    // An attempt without a configuration uses up no scripted outcome; the next configured one gets
    // it.
    if (!_configured) {
        result.status = GoogleSignInResult::Status::Failed;
        result.errors.push_back({"DEVELOPER_ERROR", "no sign-in configuration is installed"});
        result.failure = "Google sign-in is not configured";
    } else {
        const SimulatedGoogleOutcome outcome = outcomes.Next();
        frames = outcome.frames;
        result.status = outcome.status;
        result.errors = outcome.errors;
        result.failure = outcome.failure;
        if (outcome.status == GoogleSignInResult::Status::Succeeded) {
            // The user id depends on the device alone, so scripted names or e-mails do not change
            // who signed in.
            const std::string digest = StableDigest(_deviceId, "google-user");
            result.user.userId = "sim-google-" + digest;
            result.user.displayName = outcome.displayName.value_or("Player " + digest.substr(0, 4));
            if (_configuration.requestEmail)
                result.user.email = outcome.email.value_or("player-" + digest.substr(0, 8) + "@simulated.invalid");
            if (_configuration.requestIdToken)
                result.user.idToken = outcome.idToken.value_or(SimulatedCredential(_deviceId, "google-id-token"));
        }
    }
    auto shared = std::make_shared<Completion>(std::move(completion));
    _queue.Post(
        [this, result = std::move(result), shared] {
            // Set before the completion, which may ask SignedIn. A failed attempt leaves an
            // earlier sign-in standing.
            if (result.status == GoogleSignInResult::Status::Succeeded) _signedIn = true;
            (*shared)(result);
        },
        frames);
}

}  // namespace engine::services
