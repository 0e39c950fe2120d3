#pragma once
// Google sign-in without Google: each sign-in answers with a scripted outcome a frame or more later.
// Unset user fields come from the device identifier; the ID token and e-mail are given only when the
// installed configuration asks for them, as the client library does. A sign-in before any configuration is
// installed fails with DEVELOPER_ERROR.
#include <optional>
#include <string>
#include <vector>

#include "engine/services/completion_queue.h"
#include "engine/services/google_sign_in.h"
#include "engine/services/scripted_outcomes.h"

namespace engine::services {

struct SimulatedGoogleOutcome {
    GoogleSignInResult::Status status = GoogleSignInResult::Status::Succeeded;
    std::optional<std::string> displayName, email, idToken;  // unset: derived from the device
    std::vector<GoogleSignInError> errors;                   // for Failed
    std::string failure = "Google sign-in failed";           // for Failed
    int frames = 1;                                          // until the result is delivered
};

class SimulatedGoogleSignIn : public GoogleSignIn {
public:
    enum class CallKind { SignIn, SignInSilently, SignOut };
    struct Call {
        CallKind kind;
        GoogleSignInConfiguration configuration;  // the installed one at the time of the call
    };

    explicit SimulatedGoogleSignIn(std::string deviceId);

    void SetConfiguration(const GoogleSignInConfiguration& configuration) override;
    GoogleSignInConfiguration& Configuration() override { return _configuration; }
    bool HasConfiguration() const override { return _configured; }
    void SignIn(Completion completion) override;
    void SignInSilently(Completion completion) override;
    void SignOut() override;

    ScriptedOutcomes<SimulatedGoogleOutcome>& SignInOutcomes() { return _interactive; }
    ScriptedOutcomes<SimulatedGoogleOutcome>& SilentOutcomes() { return _silent; }
    const std::vector<Call>& Calls() const { return _calls; }
    bool SignedIn() const { return _signedIn; }

private:
    void Answer(CallKind kind, ScriptedOutcomes<SimulatedGoogleOutcome>& outcomes, Completion completion);

    std::string _deviceId;
    GoogleSignInConfiguration _configuration;
    bool _configured = false;
    bool _signedIn = false;
    ScriptedOutcomes<SimulatedGoogleOutcome> _interactive, _silent;
    std::vector<Call> _calls;
    CompletionQueue _queue;
};

}  // namespace engine::services
