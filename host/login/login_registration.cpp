/*
 * Names the login manager classes to the engine through ClassOf and hands the game cleanup a step
 * that calls the login manager's Cleanup.
 */
#include "host/login/login_registration.h"

#include "host/boot/boot_steps.h"
#include "host/login/apple_login_manager.h"
#include "host/login/facebook_manager.h"
#include "host/login/google_login_manager.h"
#include "host/login/google_play_login_manager.h"
#include "host/login/login_manager.h"

namespace host {

void RegisterLoginClasses() {
    engine::ClassOf<Managers::LoginManager>();
    engine::ClassOf<Managers::GoogleLoginManager>();
    engine::ClassOf<Managers::GooglePlayLoginManager>();
    engine::ClassOf<Managers::FacebookManager>();
    engine::ClassOf<Managers::AppleLoginManager>();
}

void ProvideLoginSteps(BootSteps& steps) {
    steps.loginCleanup = [] {
        // Tested when the step runs, not when it is stored, so a cleanup without a registered
        // LoginManager does nothing.
        if (Managers::LoginManager::IsRegistered()) Managers::LoginManager::Instance()->Cleanup();
    };
}

}  // namespace host
