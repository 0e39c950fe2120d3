/*
 * Builds the whole login environment for each test and takes it down again. A test starts work
 * through the login manager or through Lua, then steps the engine until the servers and providers
 * have answered; the Lua table collects the callbacks, and Calls copies them back into C++.
 * Settings, the build configuration, the default preference store and the installed providers are
 * process-wide, so set-up assigns them afresh. Order matters: the server must have its port before
 * an address is built from it, and the script runtime must be initialised before a chunk runs.
 */
#include "tests/host/login/login_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/net/http_client.h"
#include "engine/platform/device.h"
#include "engine/prefs/preference_store.h"
#include "engine/services/identity_providers.h"
#include "host/boot/apk_setting.h"
#include "host/boot/build_configuration.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/login/apple_login_manager.h"
#include "host/login/login_registration.h"
#include "host/script/script_registration.h"

namespace login_test {

namespace fs = std::filesystem;

namespace {

using lifecycle_support::StripColor;

// Records each call with its first argument and whether the table itself came first.
constexpr const char* kScripts = R"lua(
calls = {}
app = { loginManager = {} }
local lm = app.loginManager
local function record(name)
  lm[name] = function(self, argument)
    calls[#calls + 1] = { name = name, argument = argument and tostring(argument) or "", tableFirst = self == lm }
  end
end
for _, name in ipairs({ "OnStartConnecting", "OnServerLoginSuccessful", "OnServerLoginError",
                        "OnBindAccountSuccess", "OnBindAccountFail", "OnFacebookLoginSuccessful" }) do
  record(name)
end
)lua";

// The call is static on each ComponentSingletonBase<T>, so it has to be made once per manager
// type. A manager type added to the fixture needs its own line in SetUp.
template <class T>
void ResetShutdown() {
    ComponentSingletonBase<T>::ResetShutdownForTests();
}

}  // namespace

void LoginFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name together keep tests that run in parallel out of each other's
    // files. A process id can come round again, so leftovers are removed before the directory is
    // made.
    dir = fs::temp_directory_path() /
          ("host-login-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);

    // Port 0 lets the system pick a free port, and the one chosen is kept for UseDevServer. Server
    // and client get the same key, since the server checks the signature the client makes.
    _devServerPort = devServer.Start({.root = dir, .port = 0, .dbFile = "", .verifyKey = kVerifyKey});
    Settings::VerifyKey = kVerifyKey;
    Settings::FacebookAppSecret = kFacebookSecret;
    Settings::GoogleWebClientId = kWebClientId;
    UseDevServer();
    auto apk = std::make_shared<APKSetting>();
    apk->serverType = ServerType::LOCAL;
    apk->opid = OPID::Android_Global;
    host::BuildConfiguration::Instance().apkSetting = apk;
    host::BuildConfiguration::Instance().bundle = kBundle;

    engine::platform::Device::MutableFacts().uniqueIdentifier = kDeviceId;
    engine::prefs::PreferenceStore::SetDefault(std::make_shared<engine::prefs::PreferenceStore>(dir / "prefs.db"));
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);  // status texts are debug lines: the leak checks must see them

    // The raw pointers are taken before ownership moves to the installed set. They stay usable
    // until TearDown resets the providers, so tests may read the recorded calls but must not
    // delete anything.
    auto googleProvider = std::make_unique<engine::services::SimulatedGoogleSignIn>(kDeviceId);
    auto playGamesProvider = std::make_unique<engine::services::SimulatedPlayGames>(kDeviceId);
    auto facebookProvider = std::make_unique<engine::services::SimulatedFacebook>(
        engine::services::SimulatedFacebookOptions{.deviceId = kDeviceId, .sessionFile = dir / "facebook.json"});
    google = googleProvider.get();
    playGames = playGamesProvider.get();
    facebook = facebookProvider.get();
    engine::services::InstallIdentityProviders(
        {std::move(googleProvider), std::move(playGamesProvider), std::move(facebookProvider)});

    engine = std::make_unique<engine::Engine>();
    // The engine's frames drive the HTTP client, so a request's answer reaches the managers while
    // a test is stepping the engine.
    engine->AddFrameService(&engine::net::HttpClient::Default());
    ResetShutdown<RoutineHost>();
    ResetShutdown<Managers::LuaManager>();
    ResetShutdown<Managers::LoginManager>();
    ResetShutdown<Managers::GoogleLoginManager>();
    ResetShutdown<Managers::GooglePlayLoginManager>();
    ResetShutdown<Managers::FacebookManager>();
    ResetShutdown<Managers::AppleLoginManager>();
    // Classes are registered before LuaManager is initialised, so that chunks can name
    // Managers.LoginManager and its LoginType values.
    host::RegisterScriptClasses();
    host::RegisterLoginClasses();
    managers = engine::SceneObject::Create("Managers");
    managers->AddComponent<RoutineHost>();
    managers->AddComponent<Managers::LuaManager>()->Init();
    managers->AddComponent<Managers::LoginManager>();
    managers->AddComponent<Managers::GoogleLoginManager>();
    managers->AddComponent<Managers::GooglePlayLoginManager>();
    managers->AddComponent<Managers::FacebookManager>();
    managers->AddComponent<Managers::AppleLoginManager>();
    Lua(kScripts);
    engine->Step(0.02);  // the Facebook client's initialisation answers
    ASSERT_TRUE(facebook->IsInitialized());
}

void LoginFixture::TearDown() {
    // Requests still under way are finished while the engine and managers exist, so no answer
    // arrives for something already destroyed.
    lifecycle_support::StepUntilRequestsEnd(*engine);
    // Any exception in the log fails the test. A test that provokes one on purpose has to clear
    // the log before it ends.
    for (const auto& line : log.Of(engine::LogSeverity::Exception))
        ADD_FAILURE() << "a routine, step or completion threw: " << line.text;
    // The engine goes before the providers are reset, so they are still installed while its
    // managers are destroyed.
    engine.reset();
    engine::services::ResetIdentityProviders();
    host::BuildConfiguration::Instance().apkSetting.reset();
    host::BuildConfiguration::Instance().bundle = 0;
    engine::Time::timeScale = 1;
    LogUtil::SetLevel(LogUtil::LogLevel::Warning);
    devServer.Stop();
    // With the error code overload, a failed delete does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void LoginFixture::UseDevServer() {
    UseLoginServer("http://127.0.0.1:" + std::to_string(_devServerPort));
}

void LoginFixture::UseRecorder() {
    std::string address = recorder.Url("");
    UseLoginServer(address);
}

void LoginFixture::UseLoginServer(const std::string& address) {
    // Every server type gets the same address, so a request goes there whichever type the build
    // configuration names.
    Settings::LoginServers.clear();
    for (ServerType type : kAllServerTypes) Settings::LoginServers[type] = address;
}

bool LoginFixture::Pump(const std::function<bool()>& done) {
    return lifecycle_support::StepUntil(*engine, done);
}

void LoginFixture::Settle() {
    // Provider answers take a frame or two before they start a request; the request then runs in real time.
    for (int round = 0; round < 2; ++round) {
        // Four steps let a provider answer and start its request, and the wait then sees that
        // request end. The second round covers work that the first round's answers started.
        for (int i = 0; i < 4; ++i) engine->Step(0.02);
        EXPECT_TRUE(lifecycle_support::StepUntilRequestsEnd(*engine));
    }
}

bool LoginFixture::PumpUntilCalls(size_t count) {
    // The count covers the whole list since it was last emptied, not just new calls: after a login
    // that made two, a test waits for four.
    return Pump([&] { return Calls().size() >= count; });
}

void LoginFixture::Lua(const std::string& chunk) {
    Managers::LuaManager::Instance()->ScriptRuntime()->DoString(chunk, "test");
}

std::vector<ScriptCall> LoginFixture::Calls() {
    std::vector<ScriptCall> out;
    auto calls = Managers::LuaManager::Instance()->ScriptRuntime()->GetGlobal("calls").AsTable();
    // Lua lists start at 1. The recorder stores "" when there is no argument, so reading it as a
    // string works for each entry.
    for (int64_t i = 1; i <= static_cast<int64_t>(calls.Length()); ++i) {
        auto call = calls.Get(i).AsTable();
        out.push_back({call.Get("name").AsString(), call.Get("argument").AsString(), call.Get("tableFirst").AsBool()});
    }
    return out;
}

std::vector<std::string> LoginFixture::CallNames() {
    std::vector<std::string> names;
    for (const auto& call : Calls()) names.push_back(call.name);
    return names;
}

bool LoginFixture::Logged(const std::string& text) const {
    // The whole line must equal the text once colour markup is gone; a part of a line does not
    // match.
    return std::any_of(log.Lines().begin(), log.Lines().end(),
                       [&](const auto& line) { return StripColor(line.text) == text; });
}

std::string LoginFixture::AllLogText() const {
    return log.AllText();
}

std::vector<std::vector<std::pair<std::string, std::string>>> Forms(const lifecycle_support::RecordingServer& server,
                                                                    const std::string& path) {
    std::vector<std::vector<std::pair<std::string, std::string>>> forms;
    // Forms keep the order of arrival, and fields stay as pairs rather than a map, so tests can
    // check field order as well.
    for (const auto& request : server.Requests())
        if (request.path == path) forms.push_back(lifecycle_support::DecodeForm(request.body));
    return forms;
}

}  // namespace login_test
