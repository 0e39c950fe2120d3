#pragma once
// The identity providers of this process: Google sign-in, Play Games and Facebook (this build has no Apple
// sign-in). The app installs the simulated set configured by platform.json at start-up; tests install
// their own. Until a set is installed, the first use makes the simulated providers with their defaults, in
// which every sign-in succeeds with credentials derived from the device identifier.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/services/facebook.h"
#include "engine/services/google_sign_in.h"
#include "engine/services/play_games.h"

namespace engine::services {

struct IdentityProviders {
    std::unique_ptr<GoogleSignIn> google;
    std::unique_ptr<PlayGamesPlatform> playGames;
    std::unique_ptr<FacebookClient> facebook;
};

struct SimulatedIdentityOptions {
    std::string deviceId;
    std::filesystem::path dataDir;  // where a remembered Facebook login is kept; empty: in memory only
};

// Sections of platform.json, each optional; an outcome is an object (answers every call) or an array of
// objects (used once each, in order, before the default success):
//   "google":    {"signIn": O, "silentSignIn": O}
//                O = {"result": "success"|"cancelled"|"failed", "displayName", "email",
//                     "errors": [{"status", "message"}], "failure", "frames"}
//   "playGames": {"authenticate": {"status": "Success"|"Cancelled"|"Failed"|"UiSignInRequired"|...,
//                                  "frames"}}
//   "facebook":  {"appId", "initFails", "firstName",
//                 "login": {"result": "success"|"cancelled"|"failed", "error", "userId", "overlay", "frames"},
//                 "graph": {"error", "frames"}}
// Throws std::runtime_error naming the file and the member for a bad section.
IdentityProviders MakeSimulatedIdentityProviders(const std::filesystem::path& platformJson,
                                                 const SimulatedIdentityOptions& options);

// The providers in use; makes the default simulated set on first use when none was installed.
IdentityProviders& CurrentIdentityProviders();
void InstallIdentityProviders(IdentityProviders providers);
// Forgets the installed set (the next use makes a default one).
void ResetIdentityProviders();

}  // namespace engine::services
