/*
 * Runs Google sign-in through the engine's identity provider and hands the outcome to
 * LoginManager. The interactive and the silent entry point both install the configuration prepared
 * at creation, then start the request with a callback that leads back to this component. There the
 * result's status picks the report: a success passes the user on, a cancellation is named as such,
 * and a failure is treated differently by the two paths.
 */
#include "host/login/google_login_manager.h"

#include "engine/core/log.h"
#include "engine/services/identity_providers.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/login/login_manager.h"

namespace Managers {

namespace {

using engine::services::GoogleSignInResult;

// Results may come back after the game tore the managers down: they then go nowhere.
LoginManager* Login() {
    return LoginManager::IsRegistered() ? LoginManager::Instance() : nullptr;
}

}  // namespace

void GoogleLoginManager::Describe(engine::ClassBuilder<GoogleLoginManager>& c) {
    c.Name("GoogleLoginManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return GoogleLoginManager::Instance(); })
        .Field("webClientId", &GoogleLoginManager::webClientId)
        .Method("OnSignIn", &GoogleLoginManager::OnSignIn)
        .Method("SignInSilently", &GoogleLoginManager::SignInSilently)
        .Method("Logout", &GoogleLoginManager::Logout);
}

void GoogleLoginManager::OnCreate() {
    ComponentSingletonBase<GoogleLoginManager>::OnCreate();
    // A client id set before creation wins; the setting fills in only an empty one.
    if (webClientId.empty()) webClientId = Settings::GoogleWebClientId;
    // This copies webClientId, so changing that field later does not reach the configuration that
    // Install sends.
    configuration = {.requestIdToken = true, .requestEmail = true, .useGameSignIn = false, .webClientId = webClientId};
}

// Runs before each sign-in, so the provider gets this component's settings whatever it held
// before.
void GoogleLoginManager::Install() {
    engine::services::GoogleSignIn& google = *engine::services::CurrentIdentityProviders().google;
    google.SetConfiguration(configuration);
    // Configuration() gives a reference, so the assignments below change the provider's own
    // settings. They force the three flags even if the public configuration field was altered
    // after OnCreate; the client id stays as configured.
    engine::services::GoogleSignInConfiguration& installed = google.Configuration();
    installed.useGameSignIn = false;
    installed.requestIdToken = true;
    installed.requestEmail = true;
}

void GoogleLoginManager::OnSignIn() {
    Install();
    // The result can arrive after this component is gone. The reference then yields null and the
    // result is dropped, where a captured this would dangle.
    engine::ObjectRef<GoogleLoginManager> self(this);
    engine::services::CurrentIdentityProviders().google->SignIn([self](const GoogleSignInResult& result) {
        if (GoogleLoginManager* manager = self.Get()) manager->OnAuthenticationFinished(result);
    });
}

void GoogleLoginManager::SignInSilently() {
    Install();
    engine::ObjectRef<GoogleLoginManager> self(this);
    engine::services::CurrentIdentityProviders().google->SignInSilently([self](const GoogleSignInResult& result) {
        if (GoogleLoginManager* manager = self.Get()) manager->OnSilentAuthenticationFinished(result);
    });
}

// Ends only the provider's session; the remembered login type is reset by LoginManager::Logout.
void GoogleLoginManager::Logout() {
    engine::services::CurrentIdentityProviders().google->SignOut();
}

void GoogleLoginManager::OnAuthenticationFinished(const GoogleSignInResult& result) {
    switch (result.status) {
        case GoogleSignInResult::Status::Failed:
            // Only the log tells of an interactive failure: the player saw the provider's own message.
            if (!result.errors.empty()) {
                LogUtil::Debug("Got Error: " + result.errors.front().statusName + " " + result.errors.front().message);
            } else {
                engine::Log::Info("Got Unexpected Exception?!?" + result.failure);
            }
            return;
        case GoogleSignInResult::Status::Cancelled:
            if (LoginManager* login = Login()) login->CancelledLogin(LoginType::GOOGLE, "");
            return;
        case GoogleSignInResult::Status::Succeeded:
            if (LoginManager* login = Login()) login->GoogleLoggedIn(result.user);
            return;
    }
}

void GoogleLoginManager::OnSilentAuthenticationFinished(const GoogleSignInResult& result) {
    switch (result.status) {
        case GoogleSignInResult::Status::Failed:
            // Provider errors are reported to LoginManager without their details, while a failure
            // that lists none is only logged with its failure text.
            if (result.errors.empty()) {
                engine::Log::Info("Unexpected Exception?!?" + result.failure);
            } else if (LoginManager* login = Login()) {
                login->GoogleFailedSilentLogin();
            }
            return;
        case GoogleSignInResult::Status::Cancelled:
            if (LoginManager* login = Login()) login->CancelledLogin(LoginType::GOOGLE, "");
            return;
        case GoogleSignInResult::Status::Succeeded:
            if (LoginManager* login = Login()) login->GoogleLoggedIn(result.user);
            return;
    }
}

}  // namespace Managers
