// The simulated identity providers: results a frame or more later, credentials only as configured,
// scripted outcomes, the Facebook overlay and remembered login, and platform.json.
#include "engine/services/identity_providers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/services/simulated_credentials.h"
#include "engine/services/simulated_facebook.h"
#include "engine/services/simulated_google_sign_in.h"
#include "engine/services/simulated_play_games.h"
#include "engine/ui/texture.h"

namespace {

namespace fs = std::filesystem;
using namespace engine::services;
using GoogleStatus = GoogleSignInResult::Status;

// Runs simulated Google, Play Games and Facebook sign-ins against a real engine whose frames the
// tests advance by hand. A request only records its callback's result after one or more calls to
// engine.Step, so the tests issue requests, step, and then look at what was collected. Outcomes
// can be queued in code or read from platform.json, and a request with nothing queued gets the
// default. The providers are never passed the engine, yet their results arrive through its steps.
// A directory per test holds the configuration and session files.
class IdentityProvidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running at the same time out of
        // each other's files.
        dir = fs::temp_directory_path() / ("services-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that never reached TearDown may have left under the same name; a
        // missing directory is no error for remove_all.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // provider reads it. Opening it truncates, so a second call replaces the first configuration.
    void WritePlatformJson(const std::string& text) { std::ofstream(dir / "platform.json") << text; }

    fs::path dir;
    engine::Engine engine;
};

TEST_F(IdentityProvidersTest, SignInResultsArriveInALaterFrameNeverDuringTheCall) {
    SimulatedGoogleSignIn google("device-a");
    google.SetConfiguration({.requestIdToken = true});
    SimulatedPlayGames playGames("device-a");
    playGames.Initialize({.requestIdToken = true});
    playGames.Activate();
    SimulatedFacebook facebook({.deviceId = "device-a"});
    facebook.Init({}, {});
    // Facebook finishes Init in a frame, and a login before that throws, so this step has to come
    // before the requests below.
    engine.Step(0.02);
    ASSERT_TRUE(facebook.IsInitialized());

    int delivered = 0;
    google.SignIn([&](const GoogleSignInResult&) { ++delivered; });
    google.SignInSilently([&](const GoogleSignInResult&) { ++delivered; });
    playGames.Authenticate(PlayGamesSignInMode::CanPromptAlways, [&](PlayGamesSignInStatus) { ++delivered; });
    facebook.LogInWithReadPermissions({"email"}, [&](const FacebookLoginResult&) { ++delivered; });
    // Four requests are pending and none may have called back yet. The next frame brings two
    // Google results and one from Play Games, which makes 3, and the frame after it brings
    // Facebook's, which makes 4.
    EXPECT_EQ(delivered, 0);
    engine.Step(0.02);
    EXPECT_EQ(delivered, 3);  // the Facebook overlay takes a frame more
    engine.Step(0.02);
    EXPECT_EQ(delivered, 4);
}

TEST_F(IdentityProvidersTest, GoogleGivesTokenAndMailOnlyWhenAskedAndFailsWithoutConfiguration) {
    SimulatedGoogleSignIn google("device-a");
    std::vector<GoogleSignInResult> results;
    // Copies each result, since the reference is only known to be good during the callback.
    auto keep = [&](const GoogleSignInResult& r) { results.push_back(r); };

    google.SignIn(keep);  // nothing installed yet
    google.SetConfiguration({.requestIdToken = false, .requestEmail = false});
    google.SignIn(keep);
    google.Configuration().requestIdToken = true;  // the installed configuration can still be adjusted
    google.Configuration().requestEmail = true;
    // The three sign-ins are pending together and the configuration changes between them, yet each
    // result follows the settings in force when its call was made. Reading the configuration only
    // at delivery would give the second result a token as well.
    google.SignIn(keep);
    engine.Step(0.02);

    ASSERT_EQ(results.size(), 3u);
    // A missing configuration is reported through the callback like other failures and is not
    // thrown at the caller.
    EXPECT_EQ(results[0].status, GoogleStatus::Failed);
    ASSERT_EQ(results[0].errors.size(), 1u);
    EXPECT_EQ(results[0].errors[0].statusName, "DEVELOPER_ERROR");
    EXPECT_EQ(results[1].status, GoogleStatus::Succeeded);
    EXPECT_TRUE(results[1].user.idToken.empty());
    EXPECT_TRUE(results[1].user.email.empty());
    // The display name comes without being asked for; only the token and the mail depend on the
    // configuration.
    EXPECT_FALSE(results[1].user.displayName.empty());
    EXPECT_EQ(results[2].user.idToken, SimulatedCredential("device-a", "google-id-token"));
    EXPECT_FALSE(results[2].user.email.empty());
    EXPECT_TRUE(google.SignedIn());
    // The call that failed for lack of a configuration is recorded too, so index 2 is the third
    // sign-in, with the token switched on.
    ASSERT_EQ(google.Calls().size(), 3u);
    EXPECT_TRUE(google.Calls()[2].configuration.requestIdToken);
}

TEST_F(IdentityProvidersTest, SimulatedCredentialsAreStablePerDeviceAndDifferBetweenDevices) {
    EXPECT_EQ(SimulatedCredential("device-a", "google-id-token"), SimulatedCredential("device-a", "google-id-token"));
    EXPECT_NE(SimulatedCredential("device-a", "google-id-token"), SimulatedCredential("device-b", "google-id-token"));
    EXPECT_NE(SimulatedCredential("device-a", "google-id-token"), SimulatedCredential("device-a", "facebook-token"));
    // Both pairs join to "abc", so a digest of the plain concatenation would make them equal; the
    // boundary between the parts has to count.
    EXPECT_NE(StableDigest("ab", "c"), StableDigest("a", "bc"));
}

TEST_F(IdentityProvidersTest, QueuedOutcomesAreUsedOnceEachThenTheDefault) {
    SimulatedGoogleSignIn google("device-a");
    // An empty configuration is enough here, but one must be installed or the sign-ins would fail
    // before the outcomes matter.
    google.SetConfiguration({});
    google.SilentOutcomes().Queue({.status = GoogleStatus::Cancelled});
    google.SilentOutcomes().Queue(
        {.status = GoogleStatus::Failed, .errors = {{"NETWORK_ERROR", "offline"}}, .frames = 3});
    std::vector<GoogleSignInResult> results;
    // The first call takes the cancellation, the second the failure with its 3 frames, and the
    // third finds the queue empty and gets the default success after one frame. Results therefore
    // arrive in the order first, third, second.
    for (int i = 0; i < 3; ++i) google.SignInSilently([&](const GoogleSignInResult& r) { results.push_back(r); });
    engine.Step(0.02);
    ASSERT_EQ(results.size(), 2u);  // the failure waits for its third frame
    EXPECT_EQ(results[0].status, GoogleStatus::Cancelled);
    EXPECT_EQ(results[1].status, GoogleStatus::Succeeded);
    engine.Step(0.02);
    engine.Step(0.02);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].status, GoogleStatus::Failed);
    EXPECT_EQ(results[2].errors[0].message, "offline");
}

TEST_F(IdentityProvidersTest, PlayGamesNeedsInitialisationAllowsOneAuthenticationAtATimeAndGivesTheTokenAsConfigured) {
    SimulatedPlayGames playGames("device-a");
    std::vector<PlayGamesSignInStatus> statuses;
    auto keep = [&](PlayGamesSignInStatus s) { statuses.push_back(s); };
    // Asked before Initialize, this one ends in DeveloperError; the step after it delivers that
    // status before the provider is set up.
    playGames.Authenticate(PlayGamesSignInMode::CanPromptOnce, keep);
    engine.Step(0.02);
    playGames.Initialize({.requestIdToken = false});
    playGames.Activate();
    playGames.Authenticate(PlayGamesSignInMode::CanPromptAlways, keep);
    // The second request overlaps the first and gets AlreadyInProgress, without disturbing the
    // first, which still succeeds.
    playGames.Authenticate(PlayGamesSignInMode::CanPromptAlways, keep);
    engine.Step(0.02);
    const std::vector<PlayGamesSignInStatus> expected = {PlayGamesSignInStatus::DeveloperError,
                                                         PlayGamesSignInStatus::Success,
                                                         PlayGamesSignInStatus::AlreadyInProgress};
    EXPECT_EQ(statuses, expected);
    EXPECT_TRUE(playGames.IsAuthenticated());
    EXPECT_EQ(playGames.GetIdToken(), "");  // not requested

    // Initialising again replaces the configuration, and the later sign-in yields a token without
    // another Activate.
    playGames.Initialize({.requestIdToken = true});
    playGames.Outcomes().Queue({.status = PlayGamesSignInStatus::Cancelled});
    playGames.Authenticate(PlayGamesSignInMode::CanPromptAlways, keep);
    engine.Step(0.02);
    // A cancelled attempt also ends the authentication gained earlier; the earlier success is not
    // kept.
    EXPECT_FALSE(playGames.IsAuthenticated());
    playGames.Authenticate(PlayGamesSignInMode::CanPromptAlways, keep);
    engine.Step(0.02);
    EXPECT_EQ(playGames.GetIdToken(), SimulatedCredential("device-a", "play-games-id-token"));
    playGames.SignOut();
    // Signing out takes effect at once: the token is gone without a step in between.
    EXPECT_EQ(playGames.GetIdToken(), "");
    EXPECT_EQ(StatusName(PlayGamesSignInStatus::UiSignInRequired), "UiSignInRequired");
}

TEST_F(IdentityProvidersTest, FacebookLoginHidesTheGameThenShowsItBeforeTheResult) {
    SimulatedFacebook facebook({.deviceId = "device-a"});
    std::vector<std::string> trace;
    facebook.Init([&] { trace.push_back(facebook.IsInitialized() ? "init ok" : "init failed"); },
                  [&](bool shown) { trace.push_back(shown ? "shown" : "hidden"); });
    // Init has been called but no frame has run, so the provider is not initialised yet and the
    // login is refused with an exception, not through its callback.
    EXPECT_THROW(facebook.LogInWithReadPermissions({"email"}, [](const FacebookLoginResult&) {}), std::logic_error);
    engine.Step(0.02);
    facebook.LoginOutcomes().Queue({.kind = SimulatedFacebookLoginOutcome::Kind::Cancelled, .error = "user quit"});
    facebook.LogInWithReadPermissions({"a", "b"}, [&](const FacebookLoginResult& r) {
        // std::to_string turns the flags into 1 or 0, which is why the expected text reads
        // cancelled=1 and loggedIn=0.
        trace.push_back("result cancelled=" + std::to_string(r.cancelled) + " error=" + r.error +
                        " loggedIn=" + std::to_string(facebook.IsLoggedIn()));
    });
    engine.Step(0.02);
    engine.Step(0.02);
    const std::vector<std::string> expected = {"init ok", "hidden", "shown",
                                               "result cancelled=1 error=user quit loggedIn=0"};
    // One list collects the callbacks of Init and of the login, so comparing it checks their
    // order: the game must be shown again before the result is handed over.
    EXPECT_EQ(trace, expected);
    // Only one entry is expected, so the login refused before initialisation must not be recorded.
    EXPECT_EQ(facebook.RequestedPermissions(), (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

TEST_F(IdentityProvidersTest, AFacebookLoginIsRememberedByTheNextProcessUntilLogOut) {
    const SimulatedFacebookOptions options{.deviceId = "device-a", .sessionFile = dir / "facebook_session.json"};
    std::string userId;
    {
        // The inner block destroys this provider before the next one is built, so the session file
        // is the only thing the two have in common besides the options.
        SimulatedFacebook facebook(options);
        facebook.Init({}, {});
        engine.Step(0.02);
        EXPECT_FALSE(facebook.IsLoggedIn());
        facebook.LogInWithReadPermissions({"email"}, [](const FacebookLoginResult&) {});
        engine.Step(0.02);
        engine.Step(0.02);
        ASSERT_TRUE(facebook.IsLoggedIn());
        userId = facebook.CurrentUserId();
        // The session file keeps who, never the token.
        std::ifstream in(options.sessionFile);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(stored.find(userId), std::string::npos);
        EXPECT_EQ(stored.find(facebook.CurrentAccessToken()), std::string::npos);
    }
    SimulatedFacebook next(options);
    // The login is restored by the constructor, before Init has been called or a frame has run.
    EXPECT_TRUE(next.IsLoggedIn());
    EXPECT_EQ(next.CurrentUserId(), userId);
    EXPECT_FALSE(next.CurrentAccessToken().empty());
    next.Init({}, {});
    engine.Step(0.02);
    next.LogOut();
    // A third provider built from the same options shows that LogOut also changed what is stored,
    // not just the state of next.
    EXPECT_FALSE(SimulatedFacebook(options).IsLoggedIn());
}

TEST_F(IdentityProvidersTest, FacebookGraphAnswersTheUserAndPictures) {
    SimulatedFacebook facebook({.deviceId = "device-a", .firstName = "Ada"});
    facebook.Init({}, {});
    engine.Step(0.02);
    std::vector<FacebookGraphResult> results;
    auto keep = [&](const FacebookGraphResult& r) { results.push_back(r); };
    // The answer to this request is an error delivered later, unlike a login before Init, which
    // throws.
    facebook.GraphGet("/me?fields=first_name", keep);  // not logged in
    facebook.LogInWithReadPermissions({}, [](const FacebookLoginResult&) {});
    engine.Step(0.02);
    engine.Step(0.02);
    facebook.GraphGet("/me?fields=first_name", keep);
    facebook.GraphGet("/42/picture?access_token=app|secret", keep);
    facebook.GraphGet("/42/picture", keep);
    // An outcome is taken when the request is made, so this one goes to the /43 request below and
    // not to the three still pending. Taken at delivery, it would have hit the first_name request
    // instead.
    facebook.GraphOutcomes().Queue({.error = "rate limited"});
    facebook.GraphGet("/43/picture?access_token=app|secret", keep);
    engine.Step(0.02);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_FALSE(results[0].error.empty());
    EXPECT_EQ(results[1].resultDictionary.at("first_name"), "Ada");
    ASSERT_TRUE(results[2].texture);
    EXPECT_TRUE(results[2].error.empty());
    EXPECT_GT(results[2].texture->Width(), 0);
    // Being logged in does not help here: the picture request needs the token in its own address.
    EXPECT_FALSE(results[3].error.empty());  // no access token
    EXPECT_EQ(results[4].error, "rate limited");
}

TEST_F(IdentityProvidersTest, FacebookRecordsEventsAndPurchasesAndRefusesThemBeforeInit) {
    SimulatedFacebook facebook({.deviceId = "device-a"});
    EXPECT_THROW(facebook.LogAppEvent("level", 1.0, std::nullopt), std::logic_error);
    EXPECT_THROW(facebook.ActivateApp(), std::logic_error);
    facebook.Init({}, {});
    engine.Step(0.02);
    facebook.ActivateApp();
    // The value is written as int64_t so that it is stored under the alternative std::get<int64_t>
    // asks for below; with another type held, that call would throw.
    facebook.LogAppEvent("level_up", 3.0, FacebookParameters{{"level", int64_t{4}}});
    facebook.LogPurchase(0.99, "USD", std::nullopt);
    EXPECT_EQ(facebook.ActivationCount(), 1);
    // Of the three calls only LogAppEvent adds an event; activations are counted and purchases
    // kept in a list of their own.
    ASSERT_EQ(facebook.Events().size(), 1u);
    EXPECT_EQ(facebook.Events()[0].name, "level_up");
    EXPECT_EQ(std::get<int64_t>(facebook.Events()[0].parameters->at("level")), 4);
    ASSERT_EQ(facebook.Purchases().size(), 1u);
    EXPECT_EQ(facebook.Purchases()[0].currency, std::optional<std::string>("USD"));
}

TEST_F(IdentityProvidersTest, PlatformJsonScriptsEachProvider) {
    WritePlatformJson(R"({
      "google": {"signIn": [{"result": "failed", "errors": [{"status": "NETWORK_ERROR", "message": "offline"}]}],
                 "silentSignIn": {"result": "cancelled"}},
      "playGames": {"authenticate": {"status": "NetworkError", "frames": 2}},
      "facebook": {"appId": "777", "initFails": true}
    })");
    // An array in the JSON becomes a queue and a single object becomes the default: signIn leaves
    // one queued outcome, while silentSignIn and authenticate change what unqueued requests get.
    IdentityProviders providers = MakeSimulatedIdentityProviders(dir / "platform.json", {"device-a", dir});
    // static_cast checks nothing at run time, so these casts depend on the factory building the
    // simulated classes.
    auto& google = static_cast<SimulatedGoogleSignIn&>(*providers.google);
    auto& playGames = static_cast<SimulatedPlayGames&>(*providers.playGames);
    auto& facebook = static_cast<SimulatedFacebook&>(*providers.facebook);
    EXPECT_EQ(google.SignInOutcomes().Queued(), 1u);
    EXPECT_EQ(google.SilentOutcomes().Default().status, GoogleStatus::Cancelled);
    EXPECT_EQ(playGames.Outcomes().Default().status, PlayGamesSignInStatus::NetworkError);
    EXPECT_EQ(playGames.Outcomes().Default().frames, 2);
    EXPECT_EQ(facebook.AppId(), "777");
    facebook.Init({}, {});
    engine.Step(0.02);
    EXPECT_FALSE(facebook.IsInitialized());

    WritePlatformJson(R"({"playGames": {"authenticate": {"status": "Maybe"}}})");
    try {
        // The file is read again by this call, so the bad status just written is seen. The error
        // must name both the file and the dotted path of the member.
        MakeSimulatedIdentityProviders(dir / "platform.json", {"device-a", dir});
        FAIL() << "a bad status was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"playGames.authenticate.status\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("platform.json"), std::string::npos) << e.what();
    }
}

TEST_F(IdentityProvidersTest, WithoutAnInstalledSetTheDefaultsAreSimulatedAndSucceed) {
    // Drops a set that an earlier test in the process may have installed or configured, so that
    // the defaults are what gets tested.
    ResetIdentityProviders();
    IdentityProviders& providers = CurrentIdentityProviders();
    ASSERT_TRUE(providers.google && providers.playGames && providers.facebook);
    // Repeated calls return the same set, so the configuration given on the next line stays in
    // force for later callers.
    EXPECT_EQ(&CurrentIdentityProviders(), &providers);
    providers.google->SetConfiguration({.requestIdToken = true});
    std::optional<GoogleSignInResult> result;
    providers.google->SignIn([&](const GoogleSignInResult& r) { result = r; });
    engine.Step(0.02);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GoogleStatus::Succeeded);
    EXPECT_FALSE(result->user.idToken.empty());
    // Later tests in this process must not inherit the configuration installed above.
    ResetIdentityProviders();
}

}  // namespace
