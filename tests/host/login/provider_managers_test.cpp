// The provider managers with the simulated providers: what each sign-in reports to LoginManager, the
// Facebook overlay and pictures, and that no credential or secret reaches a log line.
#include <rapidjson/document.h>

#include <algorithm>

#include "engine/core/time.h"
#include "engine/prefs/preference_store.h"
#include "engine/services/simulated_credentials.h"
#include "engine/ui/image.h"
#include "engine/ui/texture.h"
#include "tests/host/login/login_fixture.h"

namespace login_test {
namespace {

using engine::services::GoogleSignInResult;
using engine::services::PlayGamesSignInStatus;
using engine::services::SimulatedCredential;
using engine::services::SimulatedFacebookLoginOutcome;
using Managers::FacebookManager;

// Call totals in these tests run from the start of the test, so each PumpUntilCalls names the sum
// so far. Google and Google Play add two calls each and Facebook three, which gives 2, 4, 7 for
// one sign-in with each. Adding a sign-in in the middle of a test shifts each later total.
class ProviderManagersTest : public LoginFixture {
protected:
    // Takes the login id from the form of the index-th /login request, counted from 0. The two
    // placeholder texts keep a missing request apart from a form without the field, so a failed
    // comparison shows which of the two happened.
    std::string LoginIdSent(size_t index = 0) {
        const auto forms = Forms(recorder, "/login");
        // The bounds check must come before forms[index]: a login that was never sent would
        // otherwise be an out-of-range read instead of a readable mismatch.
        if (forms.size() <= index) return "<no login>";
        for (const auto& [key, value] : forms[index])
            if (key == "loginId") return value;
        return "<missing>";
    }
};

TEST_F(ProviderManagersTest, EachProviderSuccessLogsInWithItsCredential) {
    UseRecorder();
    Login().LoginAccount(LoginType::GOOGLE);
    ASSERT_TRUE(PumpUntilCalls(2));
    EXPECT_EQ(LoginIdSent(0), SimulatedCredential(kDeviceId, "google-id-token"));
    // The simulated player name is "Player " and the first four characters of a digest of the
    // device id. It is computed here as well, so the test keeps working when kDeviceId changes.
    EXPECT_TRUE(Logged("SIGNED IN GOOGLE. Welcome: " + std::string("Player ") +
                       engine::services::StableDigest(kDeviceId, "google-user").substr(0, 4)));
    EXPECT_EQ(Login().SavedLoginType(), LoginType::GOOGLE);

    Login().LoginAccount(LoginType::GOOGLE_PLAY);
    ASSERT_TRUE(PumpUntilCalls(4));
    EXPECT_EQ(LoginIdSent(1), SimulatedCredential(kDeviceId, "play-games-id-token"));
    EXPECT_TRUE(Logged("SIGNED IN GOOGLE PLAY."));
    EXPECT_TRUE(Logged("GooglePlayLogin Success"));
    // A sign-in the player asked for may always show a prompt; the auto login test expects
    // CanPromptOnce from the same provider.
    EXPECT_EQ(playGames->AuthenticateModes().back(), engine::services::PlayGamesSignInMode::CanPromptAlways);
    EXPECT_TRUE(playGames->Configuration().requestIdToken && playGames->DebugLogEnabled() && playGames->Activated());

    Login().LoginAccount(LoginType::FACEBOOK);
    // Four calls so far and three from Facebook: the third is OnFacebookLoginSuccessful, which
    // carries the user id and is checked below as the last call.
    ASSERT_TRUE(PumpUntilCalls(7));
    EXPECT_EQ(LoginIdSent(2), facebook->CurrentAccessToken());
    EXPECT_EQ(CallNames().back(), "OnFacebookLoginSuccessful");
    EXPECT_EQ(Calls().back().argument, facebook->CurrentUserId());
    EXPECT_TRUE(Login().PermissionObtained());
    EXPECT_TRUE(Logged("SIGNED IN FACEBOOK. Player"));
    // Vectors compare element by element, so the order of the permissions counts here as well as
    // their names.
    EXPECT_EQ(facebook->RequestedPermissions().back(),
              (std::vector<std::string>{"gaming_user_picture", "gaming_profile", "email"}));
    EXPECT_EQ(Login().SavedLoginType(), LoginType::FACEBOOK);
}

TEST_F(ProviderManagersTest, AutoLoginUsesEachProvidersQuietPath) {
    UseRecorder();
    // TryAutoLogin picks the provider from the saved login type, so setting that type is enough to
    // choose the path under test.
    Login().SetSavedLoginType(LoginType::GOOGLE);
    Login().TryAutoLogin();
    ASSERT_TRUE(PumpUntilCalls(2));
    EXPECT_EQ(google->Calls().back().kind, engine::services::SimulatedGoogleSignIn::CallKind::SignInSilently);

    Login().SetSavedLoginType(LoginType::GOOGLE_PLAY);
    Login().TryAutoLogin();
    ASSERT_TRUE(PumpUntilCalls(4));
    EXPECT_EQ(playGames->AuthenticateModes().back(), engine::services::PlayGamesSignInMode::CanPromptOnce);

    // Facebook with the permission: the remembered login, no login screen; without it: the login screen.
    Login().LoginAccount(LoginType::FACEBOOK);
    // This full login sets up the next step: it leaves Facebook as the saved type, the permission
    // obtained and a login that can be resumed.
    ASSERT_TRUE(PumpUntilCalls(7));
    ASSERT_EQ(facebook->RequestedPermissions().size(), 1u);
    Login().TryAutoLogin();
    ASSERT_TRUE(PumpUntilCalls(10));
    // Still one permission request after the auto login, which is the proof that no second login
    // screen was opened, although the account was logged in again.
    EXPECT_EQ(facebook->RequestedPermissions().size(), 1u);
    // One /login form each for Google and Google Play and two for Facebook: the quiet path still
    // sends a login to the server.
    EXPECT_EQ(Forms(recorder, "/login").size(), 4u);
    // With the permission withdrawn, the same auto login has to ask again, so the permission
    // requests go from 1 to 2.
    Login().SetPermissionObtained(false);
    Login().TryAutoLogin();
    ASSERT_TRUE(PumpUntilCalls(13));
    EXPECT_EQ(facebook->RequestedPermissions().size(), 2u);
}

TEST_F(ProviderManagersTest, CancelsAndFailuresOnlyLogAndNeverReachTheScripts) {
    UseRecorder();
    // Queued outcomes are used up one per sign-in, in the order they were queued. The three for
    // Google are an error list, a plain failure text and a cancel, matching the three passes of
    // the loop below.
    google->SignInOutcomes().Queue(
        {.status = GoogleSignInResult::Status::Failed, .errors = {{"NETWORK_ERROR", "offline"}}});
    google->SignInOutcomes().Queue({.status = GoogleSignInResult::Status::Failed, .failure = "broken"});
    google->SignInOutcomes().Queue({.status = GoogleSignInResult::Status::Cancelled});
    // Silent sign-ins draw from a queue of their own, so this outcome stays untouched by the loop
    // and waits for the auto login.
    google->SilentOutcomes().Queue(
        {.status = GoogleSignInResult::Status::Failed, .errors = {{"SIGN_IN_REQUIRED", ""}}});
    playGames->Outcomes().Queue({.status = PlayGamesSignInStatus::Failed});
    playGames->Outcomes().Queue({.status = PlayGamesSignInStatus::Cancelled});
    playGames->Outcomes().Queue({.status = PlayGamesSignInStatus::NetworkError});
    facebook->LoginOutcomes().Queue({.kind = SimulatedFacebookLoginOutcome::Kind::Cancelled, .error = "User closed"});
    facebook->LoginOutcomes().Queue({.kind = SimulatedFacebookLoginOutcome::Kind::Cancelled});

    // Each pass consumes one Google and one Google Play outcome. Fewer passes would leave outcomes
    // queued, and their log lines would be missing below.
    for (int i = 0; i < 3; ++i) {
        Login().LoginAccount(LoginType::GOOGLE);
        Login().LoginAccount(LoginType::GOOGLE_PLAY);
        Settle();
    }
    Login().SetSavedLoginType(LoginType::GOOGLE);
    Login().TryAutoLogin();
    Login().LoginAccount(LoginType::FACEBOOK);
    Settle();
    Login().LoginAccount(LoginType::FACEBOOK);
    Settle();
    Login().SetSavedLoginType(LoginType::FACEBOOK);
    // The permission flag is set although both Facebook logins were cancelled. That sends the auto
    // login down the quiet path with no login to resume, which must end in a warning.
    Login().SetPermissionObtained(true);
    Login().TryAutoLogin();  // nothing remembered

    // No script call and no HTTP request: a sign-in that did not succeed stops before the game
    // server is contacted.
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(recorder.Requests().empty());
    for (const char* line :
         {"Got Error: NETWORK_ERROR offline", "Got Unexpected Exception?!?broken", "Google Login Cancelled",
          "GooglePlayLogin Failed", "Google Play Login Cancelled", "GooglePlayLogin NetworkError",
          "Facebook Login Cancelled. Error: User closed", "Facebook Login Cancelled. Error: "}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
    auto warnings = log.TextsOf(engine::LogSeverity::Warning);
    // Sorting takes the order of the sign-ins out of the comparison. The expected list is in byte
    // order, where the capital P of "Play" comes before the small s of "silent". The whole list is
    // compared, so an extra warning fails the test too.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{"Facebook silent login failed", "Google Play login failed",
                                                  "Google silent login failed"}));
}

TEST_F(ProviderManagersTest, TheFacebookOverlayStopsScaledTimeUntilItShowsTheGameAgain) {
    UseRecorder();
    // The simulated login lasts four frames. The first step below finds the scale at 0, two more
    // keep it there, and the fourth brings it back to 1.
    facebook->LoginOutcomes().Queue({.frames = 4});
    Login().LoginAccount(LoginType::FACEBOOK);
    engine->Step(0.02);
    EXPECT_EQ(engine::Time::timeScale, 0.0f);
    // Read after the first step, so whatever that step added to the clock is already part of the
    // baseline.
    const double pausedAt = engine::Time::time;
    engine->Step(0.02);
    engine->Step(0.02);
    // Exact equality of doubles is right here, because a step at scale 0 adds nothing at all.
    EXPECT_EQ(engine::Time::time, pausedAt);  // scaled time stood still
    engine->Step(0.02);
    EXPECT_EQ(engine::Time::timeScale, 1.0f);
    Settle();
    EXPECT_GT(engine::Time::time, pausedAt);
    EXPECT_TRUE(Logged("Is game shown: False"));
    EXPECT_TRUE(Logged("Is game shown: True"));
}

TEST_F(ProviderManagersTest, TheOwnersPictureIsFetchedOnceAndOtherUsersEveryTime) {
    engine::ui::Image* image = engine::SceneObject::Create("Avatar")->AddComponent<engine::ui::Image>();
    FacebookManager& manager = *FacebookManager::Instance();
    Lua("Managers.FacebookManager.Instance:GetFbPicture('1001', nil, true)");  // no image: fetched, cached
    // No frame has run since the script call, so no sprite is cached yet and this call sends a
    // query of its own. That is why two queries are expected below, not one.
    manager.GetFbPicture("1001", image, true);
    engine->Step(0.02);
    ASSERT_TRUE(manager.userFbIcon);
    EXPECT_EQ(image->sprite, manager.userFbIcon);
    manager.GetFbPicture("1001", image, true);
    EXPECT_EQ(facebook->GraphQueries().size(), 2u);  // the cached sprite served the second owner call

    manager.GetFbPicture("2002", image, false);
    // The same user twice, without a frame between: two more queries bring the total from 2 to 4,
    // as pictures of other users are not cached.
    manager.GetFbPicture("2002", image, false);
    engine->Step(0.02);
    ASSERT_EQ(facebook->GraphQueries().size(), 4u);
    // Another user's picture must not replace the cached sprite of the owner.
    EXPECT_NE(image->sprite, manager.userFbIcon);
    EXPECT_EQ(facebook->GraphQueries()[3],
              "/2002/picture?access_token=" + facebook->AppId() + "|" + std::string(kFacebookSecret));
    // Kept so that the failed request below can be shown to leave this very sprite on the image.
    const auto sprite = image->sprite;
    EXPECT_EQ(sprite->Pivot(), (engine::Vector2{0, 0}));
    EXPECT_EQ(sprite->GetRect().width, static_cast<float>(sprite->GetTexture()->Width()));

    // A failed request leaves the image alone; an id that is no number is never sent.
    facebook->GraphOutcomes().Queue({.error = "rate limited"});
    manager.GetFbPicture("3003", image, false);
    // Such an id would alter the path and query of the request it is put into, so it must be
    // stopped before sending. The count below grows by one, from 4 to 5, for "3003" alone.
    manager.GetFbPicture("me/friends?x=", image, false);
    engine->Step(0.02);
    EXPECT_EQ(image->sprite, sprite);
    EXPECT_EQ(facebook->GraphQueries().size(), 5u);
    EXPECT_EQ(log.TextsOf(engine::LogSeverity::Warning).size(), 1u);
}

TEST_F(ProviderManagersTest, ScriptsLogFacebookEventsAndPurchases) {
    // Arguments left out in Lua must arrive as absent, not as empty values: the second event has
    // no parameters and the second purchase no currency.
    Lua(R"(
      local fb = Managers.FacebookManager.Instance
      local parameters = Engine.Dictionary()
      parameters:Add("level", 4)
      parameters:Add("hero", "Ada")
      fb:LogAppEvent("level_up", 2.5, parameters)
      fb:LogAppEvent("opened", 0)
      fb:LogPurchase(1.99, "EUR")
      fb:LogPurchase(0.5)
    )");
    ASSERT_EQ(facebook->Events().size(), 2u);
    EXPECT_EQ(facebook->Events()[0].name, "level_up");
    EXPECT_EQ(facebook->Events()[0].valueToSum, 2.5);
    // std::get throws when the variant holds another type, so this also checks that the Lua number
    // 4 arrived as an integer and not as a floating-point value.
    EXPECT_EQ(std::get<int64_t>(facebook->Events()[0].parameters->at("level")), 4);
    EXPECT_EQ(std::get<std::string>(facebook->Events()[0].parameters->at("hero")), "Ada");
    EXPECT_FALSE(facebook->Events()[1].parameters.has_value());
    ASSERT_EQ(facebook->Purchases().size(), 2u);
    EXPECT_EQ(facebook->Purchases()[0].currency, std::optional<std::string>("EUR"));
    EXPECT_FALSE(facebook->Purchases()[1].currency.has_value());
    EXPECT_GE(facebook->ActivationCount(), 1);  // sent once the client was initialised
}

TEST_F(ProviderManagersTest, NoTokenCredentialOrSecretReachesALogLine) {
    // A real account token from the dev server, every provider credential, and the app secret in use.
    Login().LoginAccount(LoginType::GUEST);
    ASSERT_TRUE(PumpUntilCalls(2));
    rapidjson::Document answer;
    // The second call of a login carries the server's answer as JSON, and the account token is
    // read from it.
    answer.Parse(Calls()[1].argument.c_str());
    // This has to be an ASSERT: GetString below needs a member that exists and is a string.
    ASSERT_TRUE(answer.IsObject() && answer.HasMember("Token") && answer["Token"].IsString());
    const std::string accountToken = answer["Token"].GetString();
    Login().LoginAccount(LoginType::GOOGLE);
    ASSERT_TRUE(PumpUntilCalls(4));
    Login().LoginAccount(LoginType::GOOGLE_PLAY);
    ASSERT_TRUE(PumpUntilCalls(6));
    Login().LoginAccount(LoginType::FACEBOOK);
    ASSERT_TRUE(PumpUntilCalls(9));
    // The token goes back in as an argument here and in HackLogin below, so both paths get the
    // chance to log it.
    Login().BindAccount(accountToken, LoginType::GOOGLE);
    ASSERT_TRUE(PumpUntilCalls(11));
    FacebookManager::Instance()->GetFbPicture("1001", nullptr, true);
    Login().HackLogin(
        accountToken, 1, [](std::string_view) {}, [](std::string_view) {});
    Settle();
    // Searching for an empty string succeeds at position 0, which the loop below would report as a
    // leak.
    ASSERT_FALSE(accountToken.empty());

    const std::string all = AllLogText();
    // Without this check the loop would pass on an empty capture, since nothing can be found in a
    // log that was never recorded.
    ASSERT_NE(all.find("SIGNED IN GOOGLE"), std::string::npos) << "the status texts were captured";
    for (const std::string& secret :
         {accountToken, SimulatedCredential(kDeviceId, "google-id-token"),
          SimulatedCredential(kDeviceId, "play-games-id-token"), facebook->CurrentAccessToken(),
          std::string(kFacebookSecret), std::string(kVerifyKey)}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << "leaked into the log: " << secret;
    }
}

}  // namespace
}  // namespace login_test
