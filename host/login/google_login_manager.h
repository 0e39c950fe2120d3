#pragma once
// Google sign-in for the login manager: interactive and silent sign-in with an ID token for the login
// server's web client, reported back to LoginManager on the main thread.
#include <string>

#include "engine/services/google_sign_in.h"
#include "host/boot/singleton.h"

namespace Managers {

class GoogleLoginManager : public ComponentSingletonBase<GoogleLoginManager> {
public:
    static void Describe(engine::ClassBuilder<GoogleLoginManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<GoogleLoginManager>(); }

    std::string webClientId;  // Settings::GoogleWebClientId unless a template sets one
    engine::services::GoogleSignInConfiguration configuration;

    void OnSignIn();
    void SignInSilently();
    void Logout();

protected:
    void OnCreate() override;

private:
    void Install();
    void OnAuthenticationFinished(const engine::services::GoogleSignInResult& result);
    void OnSilentAuthenticationFinished(const engine::services::GoogleSignInResult& result);
};

}  // namespace Managers
