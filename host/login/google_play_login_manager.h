#pragma once
// Play Games sign-in for the login manager: the platform is set up once with an ID token request, and each
// authentication's status is reported back to LoginManager on the main thread.
#include "engine/services/play_games.h"
#include "host/boot/singleton.h"

namespace Managers {

class GooglePlayLoginManager : public ComponentSingletonBase<GooglePlayLoginManager> {
public:
    static void Describe(engine::ClassBuilder<GooglePlayLoginManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<GooglePlayLoginManager>(); }

    void GooglePlayLogin();        // may always prompt
    void GooglePlayLoginSilent();  // may prompt once
    void Logout();

protected:
    void OnCreate() override;

private:
    void Authenticate(engine::services::PlayGamesSignInMode mode);
    void OnSignInResult(engine::services::PlayGamesSignInStatus status);
};

}  // namespace Managers
