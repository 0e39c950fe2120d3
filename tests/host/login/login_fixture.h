#pragma once
// The login manager as the game runs it, in one test: the manager object with LoginManager, the provider
// managers, the script host and a small Lua "app.loginManager" that records every call; the simulated
// providers installed fresh; the dev server as the login server, or a recording server where a test reads
// the forms; a fresh preference store per test; and the log captured at debug level.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/services/simulated_facebook.h"
#include "engine/services/simulated_google_sign_in.h"
#include "engine/services/simulated_play_games.h"
#include "host/login/facebook_manager.h"
#include "host/login/google_login_manager.h"
#include "host/login/google_play_login_manager.h"
#include "host/login/login_manager.h"
#include "host/script/lua_manager.h"
#include "tests/host/lifecycle_support/frame_driver.h"
#include "tests/host/lifecycle_support/log_capture.h"
#include "tests/host/lifecycle_support/loopback_server.h"
#include "tools/devserver/dev_server.h"

namespace login_test {

// One call the scripts' table received: its name, its argument ("" for none) and whether the table itself
// came first.
struct ScriptCall {
    std::string name;
    std::string argument;
    bool tableFirst = false;
};

class LoginFixture : public ::testing::Test {
protected:
    static constexpr const char* kDeviceId = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kVerifyKey = "LoginTestSigningKey0123456789abc";
    static constexpr const char* kFacebookSecret = "LoginTestFbSecret0123456789";
    static constexpr const char* kWebClientId = "login-test-client.apps.invalid";
    static constexpr int kBundle = 7;

    void SetUp() override;
    void TearDown() override;

    // Where requests go: the dev server (the default) or the recording server.
    void UseDevServer();
    void UseRecorder();
    void UseLoginServer(const std::string& address);

    // Frames (with a short real pause for the servers) until `done`; false when the guard ran out first.
    bool Pump(const std::function<bool()>& done);
    // Until the host's HTTP client is idle, then a few frames more.
    void Settle();
    // Frames until the scripts' table has had `count` calls.
    bool PumpUntilCalls(size_t count);

    // Runs Lua in the scripts' runtime.
    void Lua(const std::string& chunk);
    std::vector<ScriptCall> Calls();
    std::vector<std::string> CallNames();

    Managers::LoginManager& Login() { return *Managers::LoginManager::Instance(); }
    bool Logged(const std::string& text) const;  // any line whose text, without colour markup, is `text`
    // Every captured log line, with its stack trace.
    std::string AllLogText() const;

    std::filesystem::path dir;
    devserver::DevServer devServer;
    lifecycle_support::RecordingServer recorder{{
        {"/login", {200, R"({"Result":1,"UserId":11,"Token":"recorded-account-token"})"}},
        {"/bindAccount", {200, R"({"Result":1,"AuthLoginTypes":[1,3]})"}},
    }};
    lifecycle_support::LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    engine::services::SimulatedGoogleSignIn* google = nullptr;
    engine::services::SimulatedPlayGames* playGames = nullptr;
    engine::services::SimulatedFacebook* facebook = nullptr;
    engine::SceneObject* managers = nullptr;

private:
    int _devServerPort = 0;
};

// The login forms a recording server saw, decoded, in order.
std::vector<std::vector<std::pair<std::string, std::string>>> Forms(const lifecycle_support::RecordingServer& server,
                                                                    const std::string& path);

}  // namespace login_test
