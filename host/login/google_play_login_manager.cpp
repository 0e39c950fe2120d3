/*
 * Runs Play Games sign-in and reports its status to LoginManager. Creation configures and
 * activates the platform once; after that both login methods go through Authenticate and differ
 * only in how often the player may be prompted. The status comes back to OnSignInResult, which
 * fetches the ID token on success and passes it on as the credential for the login server.
 */
#include "host/login/google_play_login_manager.h"

#include <string>

#include "engine/core/log.h"
#include "engine/services/identity_providers.h"
#include "host/login/login_manager.h"

namespace Managers {

namespace {

using engine::services::PlayGamesSignInMode;
using engine::services::PlayGamesSignInStatus;

// Looks the provider up on each use and dereferences it unchecked, so playGames must be set before
// this component is created.
engine::services::PlayGamesPlatform& Platform() {
    return *engine::services::CurrentIdentityProviders().playGames;
}

// Null once LoginManager is no longer registered, which a late result has to expect.
LoginManager* Login() {
    return LoginManager::IsRegistered() ? LoginManager::Instance() : nullptr;
}

}  // namespace

void GooglePlayLoginManager::Describe(engine::ClassBuilder<GooglePlayLoginManager>& c) {
    c.Name("GooglePlayLoginManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return GooglePlayLoginManager::Instance(); })
        .Method("GooglePlayLogin", &GooglePlayLoginManager::GooglePlayLogin)
        .Method("GooglePlayLoginSilent", &GooglePlayLoginManager::GooglePlayLoginSilent)
        .Method("Logout", &GooglePlayLoginManager::Logout);
}

void GooglePlayLoginManager::OnCreate() {
    ComponentSingletonBase<GooglePlayLoginManager>::OnCreate();
    // The ID token has to be requested here, because OnSignInResult reads it with GetIdToken after
    // a success.
    Platform().Initialize({.requestIdToken = true});
    Platform().SetDebugLogEnabled(true);
    Platform().Activate();
}

void GooglePlayLoginManager::GooglePlayLogin() {
    Authenticate(PlayGamesSignInMode::CanPromptAlways);
}

void GooglePlayLoginManager::GooglePlayLoginSilent() {
    Authenticate(PlayGamesSignInMode::CanPromptOnce);
}

void GooglePlayLoginManager::Logout() {
    Platform().SignOut();
}

void GooglePlayLoginManager::Authenticate(PlayGamesSignInMode mode) {
    // Holds the component by reference for the callback, so a status that arrives after its
    // destruction is dropped.
    engine::ObjectRef<GooglePlayLoginManager> self(this);
    Platform().Authenticate(mode, [self](PlayGamesSignInStatus status) {
        if (GooglePlayLoginManager* manager = self.Get()) manager->OnSignInResult(status);
    });
}

void GooglePlayLoginManager::OnSignInResult(PlayGamesSignInStatus status) {
    // Logged ahead of the lookup, so the status is recorded even when there is no LoginManager
    // left to tell.
    engine::Log::Info("GooglePlayLogin " + std::string(engine::services::StatusName(status)));
    LoginManager* login = Login();
    if (!login) return;
    switch (status) {
        case PlayGamesSignInStatus::Failed:
            login->GooglePlayFailedLogin();
            break;
        case PlayGamesSignInStatus::Cancelled:
            login->CancelledLogin(LoginType::GOOGLE_PLAY, "");
            break;
        case PlayGamesSignInStatus::Success:
            login->GooglePlayLoggedIn(Platform().GetIdToken());
            break;
        default:
            break;  // the platform showed what went wrong; the login manager is not told
    }
}

}  // namespace Managers
