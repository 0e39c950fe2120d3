// LoginManager against the dev server (or a recording server where the forms matter): guest and provider
// logins, binding, reset and administrative login, log-out, the one-at-a-time guards, and every way the
// login server can fail.
#include <rapidjson/document.h>

#include <algorithm>

#include "engine/net/form.h"
#include "engine/prefs/preference_store.h"
#include "engine/services/simulated_credentials.h"
#include "host/boot/game_utils.h"
#include "host/boot/settings.h"
#include "host/boot/version.h"
#include "host/boot/build_configuration.h"
#include "tests/host/login/login_fixture.h"

namespace login_test {
namespace {

using Managers::LoginManager;

std::string Field(const std::vector<std::pair<std::string, std::string>>& form, const std::string& name) {
    // The first field of that name wins. The marker for an absent field differs from an empty
    // value, so a failed comparison shows which of the two happened.
    for (const auto& [key, value] : form)
        if (key == name) return value;
    return "<missing>";
}

std::string TokenOf(const std::string& body) {
    rapidjson::Document document;
    document.Parse(body.c_str());
    // A body that does not parse, is not an object or has no token gives "", which callers treat
    // as no token. A token that is present must be a string.
    return document.IsObject() && document.HasMember("Token") ? document["Token"].GetString() : "";
}

class LoginManagerTest : public LoginFixture {};

TEST_F(LoginManagerTest, WithNothingSavedAutoLoginDoesNothing) {
    Login().TryAutoLogin();
    Settle();
    EXPECT_TRUE(Calls().empty());
    // The preference store is new for each test, so this is the value read when no kind has been
    // saved.
    EXPECT_EQ(Login().SavedLoginType(), LoginType::LOGGED_OUT);
    EXPECT_TRUE(Logged("Auto Login =>LOGGED_OUT"));
    EXPECT_TRUE(google->Calls().empty());
}

TEST_F(LoginManagerTest, AGuestLoginFromScriptsSendsTheSignedFormWithTheDeviceTwiceAndSavesTheKind) {
    UseRecorder();
    Lua("Managers.LoginManager.Instance:LoginAccount(Managers.LoginManager.LoginType.GUEST)");
    // A guest login makes two calls, OnStartConnecting and then the result, so two calls mean the
    // login has ended.
    ASSERT_TRUE(PumpUntilCalls(2));

    const auto forms = Forms(recorder, "/login");
    ASSERT_EQ(forms.size(), 1u);
    std::vector<std::string> names;
    for (const auto& [key, value] : forms[0]) names.push_back(key);
    EXPECT_EQ(names, (std::vector<std::string>{"version", "opId", "device", "loginType", "bundle", "loginId", "sign"}));
    EXPECT_EQ(Field(forms[0], "version"), host::ApplicationVersion());
    EXPECT_EQ(Field(forms[0], "opId"), "2");
    EXPECT_EQ(Field(forms[0], "device"), kDeviceId);
    // A guest has no provider credential; the device id serves as the login id too, which is why
    // it appears twice in the form.
    EXPECT_EQ(Field(forms[0], "loginId"), kDeviceId);
    EXPECT_EQ(Field(forms[0], "loginType"), "1");
    EXPECT_EQ(Field(forms[0], "bundle"), std::to_string(kBundle));
    // The signature is worked out again from the received fields, in the order they came and
    // without "sign" itself, using the same key. A field added, changed or reordered after signing
    // would make the two differ.
    engine::net::Form unsigned_;
    for (const auto& [key, value] : forms[0])
        if (key != "sign") unsigned_.Add(key, value);
    Common::GameUtils::Instance().AddSign(unsigned_, kVerifyKey);
    EXPECT_EQ(Field(forms[0], "sign"), *unsigned_.Find("sign"));

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "OnStartConnecting");
    EXPECT_EQ(calls[1].name, "OnServerLoginSuccessful");
    // Scripts receive the server's body text unchanged, not a rebuilt record.
    EXPECT_EQ(calls[1].argument, R"({"Result":1,"UserId":11,"Token":"recorded-account-token"})");
    EXPECT_TRUE(calls[0].tableFirst && calls[1].tableFirst);
    EXPECT_EQ(Login().SavedLoginType(), LoginType::GUEST);
    EXPECT_FALSE(Login().isLoggingIn);
    EXPECT_TRUE(Logged("Server login complete. Response result: 1"));

    // The next start logs in again as a guest by itself.
    Lua("Managers.LoginManager.Instance:TryAutoLogin()");
    // Four is the total: two calls from the first login and two from the automatic one.
    ASSERT_TRUE(PumpUntilCalls(4));
    EXPECT_EQ(Forms(recorder, "/login").size(), 2u);
}

TEST_F(LoginManagerTest, TheDevServerAcceptsTheGuestLoginAndAFailureCodeStillCountsAsAnAnswer) {
    Login().LoginAccount(LoginType::GUEST);
    ASSERT_TRUE(PumpUntilCalls(2));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"OnStartConnecting", "OnServerLoginSuccessful"}));
    EXPECT_NE(Calls()[1].argument.find("\"Result\":1"), std::string::npos) << Calls()[1].argument;
    EXPECT_FALSE(TokenOf(Calls()[1].argument).empty());

    // The scripts judge the result code, not the host: a refusal is saved and handed on like a success.
    lifecycle_support::RecordingServer refusing({{"/login", {200, R"({"Result":100})"}}});
    UseLoginServer(refusing.Url(""));
    // The first login has already saved GUEST. Putting LOGGED_OUT back means that the GUEST found
    // at the end must come from the refused login.
    Login().SetSavedLoginType(LoginType::LOGGED_OUT);
    Login().LoginAccount(LoginType::GUEST);
    ASSERT_TRUE(PumpUntilCalls(4));
    EXPECT_EQ(Calls()[3].name, "OnServerLoginSuccessful");
    EXPECT_EQ(Calls()[3].argument, R"({"Result":100})");
    EXPECT_EQ(Login().SavedLoginType(), LoginType::GUEST);
}

TEST_F(LoginManagerTest, OneLoginAndOneBindRunAtATime) {
    UseRecorder();
    Login().LoginAccount(LoginType::GUEST);
    // The repeated call is dropped while the first login runs, with no callback and no queueing.
    // Login and binding have separate guards, so one of each runs side by side: two forms and four
    // callbacks from four calls.
    Login().LoginAccount(LoginType::GUEST);
    Login().BindAccount("account-token", LoginType::GOOGLE);
    Login().BindAccount("account-token", LoginType::GOOGLE);
    Settle();
    EXPECT_EQ(Forms(recorder, "/login").size(), 1u);
    EXPECT_EQ(Forms(recorder, "/bindAccount").size(), 1u);
    auto names = CallNames();
    std::sort(names.begin(), names.end());  // the two answers may come in either order
    EXPECT_EQ(names, (std::vector<std::string>{"OnBindAccountSuccess", "OnServerLoginSuccessful", "OnStartConnecting",
                                               "OnStartConnecting"}));
    // Once ended, the next runs.
    Login().LoginAccount(LoginType::GUEST);
    Settle();
    EXPECT_EQ(Forms(recorder, "/login").size(), 2u);
}

TEST_F(LoginManagerTest, AFailingServerReachesTheErrorCallbackSavesNothingAndARetryWorks) {
    lifecycle_support::RecordingServer garbage({{"/login", {200, "<html>gateway</html>"}}});
    lifecycle_support::RecordingServer missing({{"/login", {404, "no such page"}}});
    // The address is noted before the first case changes it, so that each retry can go back to the
    // dev server.
    const std::string devServerAddress = Settings::LoginServers.at(ServerType::LOCAL);
    // Each case breaks one thing and names a piece of text the error must contain. An empty piece
    // matches any text, so for "server down" the check that the argument is not empty does the
    // work.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string errorPart;
    } cases[] = {
        {"server down", [&] { UseLoginServer("http://127.0.0.1:" + std::to_string(lifecycle_support::UnusedPort())); },
         ""},
        {"HTTP error", [&] { UseLoginServer(missing.Url("")); }, "404"},
        {"injected 500", [&] { devServer.AddFault({.path = "/login", .kind = devserver::FaultKind::Status500}); },
         "500"},
        {"garbage body", [&] { UseLoginServer(garbage.Url("")); }, "not a login record"},
        {"no build configuration", [&] { host::BuildConfiguration::Instance().apkSetting.reset(); }, "unknown"},
    };
    // This copy keeps the setting alive when the last case resets the shared pointer, and the
    // retry puts it back.
    const auto apk = host::BuildConfiguration::Instance().apkSetting;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording functions look up the global list at each call, so a new table restarts
        // the count. Two calls then mean the failure and four the retry, in each case.
        Lua("calls = {}");
        c.arrange();
        Login().LoginAccount(LoginType::GUEST);
        ASSERT_TRUE(PumpUntilCalls(2));
        const auto calls = Calls();
        EXPECT_EQ(calls[1].name, "OnServerLoginError");
        EXPECT_FALSE(calls[1].argument.empty());
        EXPECT_NE(calls[1].argument.find(c.errorPart), std::string::npos) << calls[1].argument;
        EXPECT_EQ(calls[1].argument.find("gateway"), std::string::npos) << "the body is not handed on";
        EXPECT_EQ(Login().SavedLoginType(), LoginType::LOGGED_OUT);
        EXPECT_FALSE(Login().isLoggingIn);
        EXPECT_TRUE(Logged("Server login error"));

        // All three possible changes are undone whichever one the case made, so the retry shows
        // that the manager itself was left ready for another login.
        devServer.ClearFaults();
        host::BuildConfiguration::Instance().apkSetting = apk;
        UseLoginServer(devServerAddress);
        Login().LoginAccount(LoginType::GUEST);
        ASSERT_TRUE(PumpUntilCalls(4));
        EXPECT_EQ(Calls()[3].name, "OnServerLoginSuccessful");
        EXPECT_EQ(Login().SavedLoginType(), LoginType::GUEST);
        // The retry saved GUEST. Without this the next case would find it and fail its check that
        // a failed login saves nothing.
        Login().SetSavedLoginType(LoginType::LOGGED_OUT);
    }
}

TEST_F(LoginManagerTest, ASlowServerTimesOutIntoTheErrorCallback) {
    // The delay is longer than the login request's time limit, so the client gives up before the
    // server answers. A longer limit in the host would need a longer delay here.
    devServer.AddFault({.path = "/login", .kind = devserver::FaultKind::Slow, .delayMs = 6500});
    Login().LoginAccount(LoginType::GUEST);
    ASSERT_TRUE(PumpUntilCalls(2));
    EXPECT_EQ(Calls()[1].name, "OnServerLoginError");
    EXPECT_NE(Calls()[1].argument.find("timeout"), std::string::npos) << Calls()[1].argument;
    EXPECT_EQ(Login().SavedLoginType(), LoginType::LOGGED_OUT);
    devServer.ClearFaults();
    Login().LoginAccount(LoginType::GUEST);
    ASSERT_TRUE(PumpUntilCalls(4));
    EXPECT_EQ(Calls()[3].name, "OnServerLoginSuccessful");
}

TEST_F(LoginManagerTest, AScriptErrorInACallbackDoesNotBlockTheNextLogin) {
    UseRecorder();
    Lua("app.loginManager.OnServerLoginSuccessful = function() error('script broke') end");
    Login().LoginAccount(LoginType::GUEST);
    // The replaced callback records nothing, so waiting for two calls would run until the guard
    // gave up; the test waits for the requests to end instead.
    Settle();
    // The script's error ends up as one exception line in the log, and the login flag is still
    // cleared.
    ASSERT_EQ(log.Of(engine::LogSeverity::Exception).size(), 1u);
    log.Clear();
    EXPECT_FALSE(Login().isLoggingIn);
    Login().LoginAccount(LoginType::GUEST);
    Settle();
    EXPECT_EQ(Forms(recorder, "/login").size(), 2u);
    // The second login runs into the same broken callback and logs again. TearDown fails on
    // exception lines, so these have to go as well.
    log.Clear();
}

TEST_F(LoginManagerTest, BindAccountSendsTheGivenTokenWithTheProviderCredential) {
    Login().LoginAccount(LoginType::GUEST);
    ASSERT_TRUE(PumpUntilCalls(2));
    // The dev server looks accounts up by token, so the bind needs one that it issued itself.
    const std::string token = TokenOf(Calls()[1].argument);
    ASSERT_FALSE(token.empty());

    Lua("Managers.LoginManager.Instance:BindAccount('" + token + "', Managers.LoginManager.LoginType.GOOGLE)");
    ASSERT_TRUE(PumpUntilCalls(4));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"OnStartConnecting", "OnServerLoginSuccessful",
                                                     "OnStartConnecting", "OnBindAccountSuccess"}));
    EXPECT_NE(Calls()[3].argument.find(R"("Result":1)"), std::string::npos) << Calls()[3].argument;
    EXPECT_NE(Calls()[3].argument.find("3"), std::string::npos) << "Google is now linked: " << Calls()[3].argument;
    // The saved kind decides what the next start logs in with, so linking Google must leave it at
    // GUEST.
    EXPECT_EQ(Login().SavedLoginType(), LoginType::GUEST);  // binding is no login
    EXPECT_EQ(Login().currentToken, token);
    // One provider call shows that the bind asked Google for a credential once and that the guest
    // login did not ask at all.
    ASSERT_EQ(google->Calls().size(), 1u);
    EXPECT_TRUE(google->Calls()[0].configuration.requestIdToken);
    EXPECT_EQ(google->Calls()[0].configuration.webClientId, kWebClientId);

    // Against the recorder: the bind form itself.
    UseRecorder();
    // The recorder returns a fixed answer and checks no token, so any text will do. It shows that
    // the token sent is the one passed in, not the one from the earlier login.
    Login().BindAccount("given-token", LoginType::GOOGLE);
    Settle();
    const auto forms = Forms(recorder, "/bindAccount");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(Field(forms[0], "token"), "given-token");
    EXPECT_EQ(Field(forms[0], "loginType"), "3");
    // The simulated credential is computed from the device id and a label, so the test can work
    // out the same value without asking the provider.
    EXPECT_EQ(Field(forms[0], "loginId"), engine::services::SimulatedCredential(kDeviceId, "google-id-token"));
    // The recorder has seen requests only since the switch above, so the first guest login, which
    // went to the dev server, cannot appear here.
    EXPECT_TRUE(Forms(recorder, "/login").empty());
}

TEST_F(LoginManagerTest, AGarbageBindAnswerReachesTheFailCallback) {
    // This body is valid JSON with a field of the wrong type: text where a list belongs. The error
    // has to name that field, and the binding flag must be cleared so that another bind can start.
    lifecycle_support::RecordingServer garbage({{"/bindAccount", {200, "{\"AuthLoginTypes\": \"all\"}"}}});
    UseLoginServer(garbage.Url(""));
    Login().BindAccount("t", LoginType::GOOGLE_PLAY);
    ASSERT_TRUE(PumpUntilCalls(2));
    EXPECT_EQ(Calls()[1].name, "OnBindAccountFail");
    EXPECT_NE(Calls()[1].argument.find("AuthLoginTypes"), std::string::npos) << Calls()[1].argument;
    EXPECT_FALSE(Login().isBindingAccount);
}

TEST_F(LoginManagerTest, AProviderResultAfterCleanupStartsNothing) {
    UseRecorder();
    Login().LoginAccount(LoginType::GOOGLE);
    // No frame runs between the two calls, so the provider's answer is still to come when Cleanup
    // resets the handle type.
    Login().Cleanup();  // the sign-in answers in the next frame
    Settle();
    // Even OnStartConnecting is absent: for Google it is not sent by LoginAccount itself but would
    // follow the provider's answer.
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(recorder.Requests().empty());
    EXPECT_EQ(Login().currentLoginHandleType, LoginHandleType::NONE);
    EXPECT_EQ(google->Calls().size(), 1u);  // the sign-in did answer
}

TEST_F(LoginManagerTest, LogoutSignsOutOfTheSavedProviderAndTwiceWarns) {
    // Nobody signs in during this test. Logout picks the provider from the saved kind alone, so it
    // also works for a login made in an earlier run.
    Login().SetSavedLoginType(LoginType::GOOGLE);
    Lua("Managers.LoginManager.Instance:Logout()");
    // No frame is run first, so the sign-out has to reach the provider within the Logout call
    // itself.
    ASSERT_EQ(google->Calls().size(), 1u);
    EXPECT_EQ(google->Calls()[0].kind, engine::services::SimulatedGoogleSignIn::CallKind::SignOut);
    EXPECT_TRUE(Logged("Google Logged Out"));
    EXPECT_EQ(Login().SavedLoginType(), LoginType::LOGGED_OUT);
    EXPECT_FALSE(Logged("Logout failed. Already logged out."));

    Login().Logout();
    // The whole list of warnings is compared, so the first logout must have added none.
    EXPECT_EQ(log.TextsOf(engine::LogSeverity::Warning),
              std::vector<std::string>{"Logout failed. Already logged out."});
    EXPECT_EQ(Login().SavedLoginType(), LoginType::LOGGED_OUT);

    Login().SetSavedLoginType(LoginType::GOOGLE_PLAY);
    Login().Logout();
    // The count is checked straight after the call, as with Google, and shows that the saved kind
    // led to Play Games this time.
    EXPECT_EQ(playGames->SignOutCount(), 1);
}

TEST_F(LoginManagerTest, ResetAndAdministrativeLoginAnswerTheCallersAndALoggedOutStartReplaysTheHackResult) {
    // Both requests below need a token the dev server knows, and a guest login is the simplest way
    // to get one.
    Login().LoginAccount(LoginType::GUEST);
    ASSERT_TRUE(PumpUntilCalls(2));
    const std::string token = TokenOf(Calls()[1].argument);
    // Each callback made by keep stores its kind in front of the text, so the results show which
    // of the two callbacks ran. An answer with code 102 still arrives as "hack ok", because the
    // request itself succeeded.
    Lua(R"(
      results = {}
      function keep(kind) return function(text) results[#results + 1] = kind .. " " .. text end end
      local lm = Managers.LoginManager.Instance
      lm:HackLogin(")" +
        token + R"(", 1, keep("hack ok"), keep("hack error"))
    )");
    // Waiting here fixes the order of the results and lets the server answer the first request
    // while the token is still valid.
    Settle();
    // A reset makes the token unknown to the server, so it comes after the administrative login.
    Lua(R"(
      Managers.LoginManager.Instance:ResetAccount(")" +
        token + R"(", keep("reset ok"), keep("reset error"))
    )");
    Settle();
    auto results = Managers::LuaManager::Instance()->ScriptRuntime()->GetGlobal("results").AsTable();
    ASSERT_EQ(results.Length(), 2u);
    EXPECT_EQ(results.Get(1).AsString(), "hack ok {\"Result\":102}");  // not an administrator
    EXPECT_EQ(results.Get(2).AsString(), "reset ok {\"Result\":1}");
    EXPECT_EQ(CallNames().size(), 2u);  // neither tells the login table

    const std::string stored = R"({"Result":1,"UserId":5,"Token":"other"})";
    // A saved kind is set first so that its change to LOGGED_OUT can be seen to come from
    // HackLogout.
    Login().SetSavedLoginType(LoginType::GUEST);
    Login().HackLogout(stored);
    EXPECT_EQ(Login().SavedLoginType(), LoginType::LOGGED_OUT);
    // With LOGGED_OUT saved and a stored result present, the text goes to the scripts at once. No
    // frame is run before the count is checked, so no request can be behind it.
    Login().TryAutoLogin();
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[2].name, "OnServerLoginSuccessful");
    EXPECT_EQ(Calls()[2].argument, stored);
    // Replaying is no login: the saved kind stays as it was.
    EXPECT_EQ(Login().SavedLoginType(), LoginType::LOGGED_OUT);
    EXPECT_TRUE(Login().hackLoginResult.empty());
    // The stored result was used up by the first replay, so a second start finds nothing and the
    // count stays at three.
    Login().TryAutoLogin();
    EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(LoginManagerTest, KindsThisBuildCannotUseFailTheCallingScript) {
    // The methods are fetched with a dot and handed to pcall, so the object has to be passed as
    // the first argument. For a call that throws, pcall returns false and the error, which shows
    // that a C++ exception reaches Lua as an ordinary script error.
    Lua(R"(
      local lm = Managers.LoginManager.Instance
      local ok1, e1 = pcall(lm.LoginAccount, lm, Managers.LoginManager.LoginType.NONE)
      local ok2, e2 = pcall(lm.BindAccount, lm, "t", Managers.LoginManager.LoginType.GUEST)
      local ok3 = pcall(lm.LoginAccount, lm, Managers.LoginManager.LoginType.APPLE)
      errors = { tostring(e1), tostring(e2), tostring(ok1), tostring(ok2), tostring(ok3) }
    )");
    auto errors = Managers::LuaManager::Instance()->ScriptRuntime()->GetGlobal("errors").AsTable();
    EXPECT_NE(errors.Get(1).AsString().find("Login Type Not Handled =>NONE"), std::string::npos)
        << errors.Get(1).AsString();
    EXPECT_NE(errors.Get(2).AsString().find("Bind Account Login Type Not Handled =>GUEST"), std::string::npos)
        << errors.Get(2).AsString();
    EXPECT_EQ(errors.Get(3).AsString(), "false");
    EXPECT_EQ(errors.Get(4).AsString(), "false");
    EXPECT_EQ(errors.Get(5).AsString(), "true");  // Apple returns at once
    Settle();
    // The refused kinds fail before OnStartConnecting, and the Apple call, which raises no error,
    // tells the scripts nothing either.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(LoginManagerTest, CleanupForgetsTheRunAndTheFacebookPermissionButKeepsTheHackResult) {
    // The script assigns a property and C++ reads it through a method; both must reach the same
    // stored value.
    Lua("Managers.LoginManager.Instance.PermissionObtained = true");
    EXPECT_TRUE(Login().PermissionObtained());
    Login().HackLogout("{}");
    // The bind gives Cleanup something to forget: it sets the current token and is still waiting
    // for Google when Cleanup runs.
    Login().BindAccount("token", LoginType::GOOGLE);
    Login().Cleanup();
    EXPECT_FALSE(Login().PermissionObtained());
    // The default of -1 tells a stored 0 from a missing entry, so Cleanup must write the value
    // rather than delete it.
    EXPECT_EQ(engine::prefs::PreferenceStore::Default().GetInt("PermissionObtained", -1), 0);
    EXPECT_EQ(Login().currentToken, "");
    EXPECT_EQ(Login().currentLoginType, LoginType::NONE);
    // HackLogout's text has to outlive Cleanup so that a later TryAutoLogin can replay it.
    EXPECT_EQ(Login().hackLoginResult, "{}");
    // Cleanup also lets go of the scripts' login table, so this reference no longer holds
    // anything.
    EXPECT_FALSE(Login().loginManager);
}

}  // namespace
}  // namespace login_test
