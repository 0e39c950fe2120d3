#pragma once
// Google sign-in as the game reaches it: a configuration, an interactive and a silent sign-in whose results
// arrive on the main thread a frame or more later, and sign-out.
#include <functional>
#include <string>
#include <vector>

namespace engine::services {

struct GoogleSignInConfiguration {
    bool requestIdToken = false;
    bool requestEmail = false;
    bool useGameSignIn = false;
    std::string webClientId;  // the OAuth client the login server checks ID tokens against
};

struct GoogleSignInUser {
    std::string userId;
    std::string displayName;
    std::string email;    // empty unless the configuration requested it
    std::string idToken;  // empty unless the configuration requested it; a credential: never log it
};

// One inner error of a failed sign-in: the status code's name ("NETWORK_ERROR") and its message.
struct GoogleSignInError {
    std::string statusName;
    std::string message;
};

struct GoogleSignInResult {
    enum class Status { Succeeded, Cancelled, Failed };
    Status status = Status::Failed;
    GoogleSignInUser user;                  // for Succeeded
    std::vector<GoogleSignInError> errors;  // for Failed; may be empty ("no inner error")
    std::string failure;                    // for Failed: the error as a whole, in words
};

class GoogleSignIn {
public:
    using Completion = std::function<void(const GoogleSignInResult&)>;
    virtual ~GoogleSignIn() = default;

    // Installs a configuration; Configuration() is the installed one, which callers may still adjust.
    virtual void SetConfiguration(const GoogleSignInConfiguration& configuration) = 0;
    virtual GoogleSignInConfiguration& Configuration() = 0;
    virtual bool HasConfiguration() const = 0;

    virtual void SignIn(Completion completion) = 0;
    virtual void SignInSilently(Completion completion) = 0;
    virtual void SignOut() = 0;
};

}  // namespace engine::services
