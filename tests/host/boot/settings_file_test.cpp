/*
 * Tests the loading of the host's JSON settings file: the values it puts into the static Settings
 * members, those it returns in LoadedSettings, its defaults, the environment variables that take
 * precedence, and its error reports. Many tests start from one valid set of members, change some,
 * turn the map into JSON text, write it to a temporary directory and load it. Settings and the
 * process environment are shared by the tests of one process, so the fixture saves values before a
 * test and restores them after it. Expected failures go through a helper that turns the thrown
 * error into a value to inspect.
 */
#include "host/boot/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using host::LoadedSettings;
using host::LoadSettingsFile;
using host::SettingsError;

namespace fs = std::filesystem;

// The length matters: the error cases cut this key to 31 characters or extend it to 33 to step
// just outside the accepted form.
constexpr const char* kKey = "Secr3tKeyAbcdefghijklmnopqrstuvw";  // 32 letters and digits
constexpr const char* kToken = "0f1e2d3c-4b5a-4697-8877-665544332211";
constexpr const char* kKeyVariable = "GAMEHOST_VERIFY_KEY";
constexpr const char* kTokenVariable = "GAMEHOST_LOG_CUSTOMER_TOKEN";
constexpr const char* kFacebookSecret = "FbSecret0123456789abcdefghi";  // 27 letters and digits
constexpr const char* kFacebookSecretVariable = "GAMEHOST_FACEBOOK_APP_SECRET";

// Members of a valid file as raw JSON; a case replaces or removes some of them.
std::map<std::string, std::string> ValidMembers() {
    // The set covers both spellings of an enum, with serverType given by name and opid by number.
    // SomeOtherService shows that a member the loader does not know is no error, and SfxVolume is
    // left out so that its default can be seen.
    return {
        {"S3Address", R"("http://127.0.0.1:10401")"},
        {"VerifyKey", std::string("\"") + kKey + "\""},
        {"LoginServers", R"({"LIVE": "http://live.invalid", "STAGING": "http://staging.invalid:16006",
                             "DEVELOPMENT": "http://dev.invalid:16006", "LOCAL": "127.0.0.1:10401",
                             "DEV3": "http://dev3.invalid:16006", "DEV6": "http://dev6.invalid:16006"})"},
        {"AppStoreUrls", R"({"IOS_Global": ["https://ios.invalid/app"],
                             "Android_Global": ["com.android.vending", "https://play.invalid/details?id=a.b"]})"},
        {"serverType", R"("STAGING")"},
        {"opid", "2"},
        {"FrameRate", "60"},
        {"MusicVolume", "0.25"},
        {"LogIntakeAddress", R"("http://127.0.0.1:10401")"},
        {"LogTag", R"("tagword")"},
        {"customerToken", std::string("\"") + kToken + "\""},
        {"SomeOtherService", R"({"gameId": "ignored"})"},
        {"GoogleWebClientId", R"("123-web.apps.invalid")"},
        {"FacebookAppSecret", std::string("\"") + kFacebookSecret + "\""},
    };
}

// Values go in as raw JSON, so a string value must bring its own quotes. That lets a case insert a
// wrong type, such as 12 or null, without a special path.
std::string Json(const std::map<std::string, std::string>& members) {
    std::string text = "{\n";
    for (const auto& [name, value] : members) {
        // The opening brace and newline are 2 characters, so a longer text means that a member is
        // already there and needs a comma after it.
        if (text.size() > 2) text += ",\n";
        text += "  \"" + name + "\": " + value;
    }
    return text + "\n}\n";
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A variable set in the developer's shell would replace the file's value and change the
        // results, so these are removed before the test. The value is copied into a string first,
        // because the pointer from getenv may not outlive unsetenv.
        for (const char* name : {kKeyVariable, kTokenVariable, kFacebookSecretVariable}) {
            if (const char* value = std::getenv(name)) _savedEnvironment[name] = value;
            ::unsetenv(name);
        }
        // The process id and the test name keep test processes that run at the same time out of
        // each other's directories.
        _dir = fs::temp_directory_path() / ("hb_settings_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(_dir);
        // A successful load overwrites these static members, so their earlier values are kept for
        // TearDown.
        _savedS3 = Settings::S3Address;
        _savedKey = Settings::VerifyKey;
        _savedServers = Settings::LoginServers;
        _savedUrls = Settings::AppStoreUrls;
        _savedFrameRate = Settings::FrameRate;
        _savedMusic = Settings::MusicVolume;
        _savedClientId = Settings::GoogleWebClientId;
        _savedFacebookSecret = Settings::FacebookAppSecret;
    }
    void TearDown() override {
        fs::remove_all(_dir);
        for (const char* name : {kKeyVariable, kTokenVariable, kFacebookSecretVariable}) {
            auto it = _savedEnvironment.find(name);
            // A name missing from the map was not set before the test, so it is removed again
            // rather than set to an empty string, which would still count as set.
            if (it == _savedEnvironment.end()) {
                ::unsetenv(name);
            } else {
                ::setenv(name, it->second.c_str(), 1);
            }
        }
        Settings::S3Address = _savedS3;
        Settings::VerifyKey = _savedKey;
        Settings::LoginServers = _savedServers;
        Settings::AppStoreUrls = _savedUrls;
        Settings::FrameRate = _savedFrameRate;
        Settings::MusicVolume = _savedMusic;
        Settings::GoogleWebClientId = _savedClientId;
        Settings::FacebookAppSecret = _savedFacebookSecret;
    }

    fs::path Write(const std::string& text, const std::string& name = "settings.json") {
        fs::path file = _dir / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller loads it. Binary mode keeps the bytes as given, which the
        // byte-order mark and the line and column checks rely on. A second call with the same name
        // replaces the file.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Loads and returns the error; fails the test when the load succeeds.
    std::optional<SettingsError> LoadError(const fs::path& file) {
        // Only SettingsError is caught; another exception type goes on to GoogleTest and fails the
        // test there.
        try {
            LoadSettingsFile(file);
        } catch (const SettingsError& e) {
            return e;
        }
        // This records the failure without ending the test, so a loop over cases can skip this one
        // and go on. Callers therefore have to check the optional before they use it.
        ADD_FAILURE() << "loaded without error";
        return std::nullopt;
    }

private:
    fs::path _dir;
    // Holds just the variables that were set when the test began.
    std::map<std::string, std::string> _savedEnvironment;
    std::string _savedS3, _savedKey, _savedClientId, _savedFacebookSecret;
    std::map<ServerType, std::string> _savedServers;
    std::map<OPID, std::vector<std::string>> _savedUrls;
    int32_t _savedFrameRate = 0;
    float _savedMusic = 0;
};

TEST_F(SettingsFileTest, FillsSettingsAndReturnsTheBuildAndLogShippingValues) {
    LoadedSettings loaded = LoadSettingsFile(Write(Json(ValidMembers())));

    EXPECT_EQ(Settings::S3Address, "http://127.0.0.1:10401");
    EXPECT_EQ(Settings::VerifyKey, kKey);
    ASSERT_EQ(Settings::LoginServers.size(), 6u);
    EXPECT_EQ(Settings::LoginServers.at(ServerType::LOCAL), "127.0.0.1:10401");
    EXPECT_EQ(Settings::LoginServers.at(ServerType::DEV6), "http://dev6.invalid:16006");
    EXPECT_EQ(Settings::GetAppStoreUrl(OPID::Android_Global),
              (std::vector<std::string>{"com.android.vending", "https://play.invalid/details?id=a.b"}));
    EXPECT_EQ(Settings::FrameRate, 60);
    EXPECT_FLOAT_EQ(Settings::MusicVolume, 0.25f);
    // ValidMembers has no SfxVolume, so 0.5 is expected without the file giving it.
    EXPECT_FLOAT_EQ(Settings::SfxVolume, 0.5f);

    EXPECT_EQ(loaded.apkSetting.serverType, ServerType::STAGING);
    EXPECT_EQ(loaded.apkSetting.opid, OPID::Android_Global);  // given as the number 2
    EXPECT_FALSE(loaded.apkSetting.RedirectToStaging());
    EXPECT_EQ(loaded.logShipping.intakeAddress, "http://127.0.0.1:10401");
    EXPECT_EQ(loaded.logShipping.tag, "tagword");
    EXPECT_EQ(loaded.logShipping.customerToken, kToken);
    EXPECT_EQ(Settings::GoogleWebClientId, "123-web.apps.invalid");
    EXPECT_EQ(Settings::FacebookAppSecret, kFacebookSecret);
}

TEST_F(SettingsFileTest, OptionalMembersFallBackToDefaults) {
    auto members = ValidMembers();
    for (const char* name : {"AppStoreUrls", "FrameRate", "MusicVolume", "LogIntakeAddress", "LogTag", "customerToken",
                             "GoogleWebClientId", "FacebookAppSecret"}) {
        members.erase(name);
    }
    // The number is given as raw JSON without quotes, and 9 is expected to select DEV6.
    members["serverType"] = "9";
    // The three bytes EF BB BF are the UTF-8 byte-order mark; the loader must skip them, or the
    // JSON would not begin with its brace.
    LoadedSettings loaded = LoadSettingsFile(Write("\xEF\xBB\xBF" + Json(members)));  // with a byte-order mark

    EXPECT_TRUE(Settings::AppStoreUrls.empty());
    EXPECT_EQ(Settings::FrameRate, 30);
    EXPECT_FLOAT_EQ(Settings::MusicVolume, 0.3f);
    EXPECT_EQ(loaded.apkSetting.serverType, ServerType::DEV6);
    EXPECT_EQ(loaded.logShipping.intakeAddress, "");
    EXPECT_EQ(loaded.logShipping.tag, "gamehost");
    EXPECT_EQ(loaded.logShipping.customerToken, "");
    EXPECT_EQ(Settings::GoogleWebClientId, "");
    EXPECT_EQ(Settings::FacebookAppSecret, "");
}

TEST_F(SettingsFileTest, EnvironmentReplacesKeyAndToken) {
    // VerifyKey is required, as the error cases below show, so this load can succeed only if the
    // environment counts as a source for it and not just as a replacement for a value in the file.
    auto members = ValidMembers();
    members.erase("VerifyKey");
    members.erase("customerToken");
    members.erase("FacebookAppSecret");
    const std::string environmentSecret = "EnvFbSecret0123456789abcdef";
    ::setenv(kFacebookSecretVariable, environmentSecret.c_str(), 1);
    const std::string environmentKey = "EnvKey0123456789abcdefghijklmnop";
    const std::string environmentToken = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    ::setenv(kKeyVariable, environmentKey.c_str(), 1);
    ::setenv(kTokenVariable, environmentToken.c_str(), 1);
    LoadedSettings loaded = LoadSettingsFile(Write(Json(members)));
    EXPECT_EQ(Settings::VerifyKey, environmentKey);
    EXPECT_EQ(loaded.logShipping.customerToken, environmentToken);
    EXPECT_EQ(Settings::FacebookAppSecret, environmentSecret);

    // The environment wins over the file too.
    loaded = LoadSettingsFile(Write(Json(ValidMembers())));
    EXPECT_EQ(Settings::VerifyKey, environmentKey);
    EXPECT_EQ(loaded.logShipping.customerToken, environmentToken);
    EXPECT_EQ(Settings::FacebookAppSecret, environmentSecret);
}

TEST_F(SettingsFileTest, EveryErrorNamesFileAndMemberButNeverTheSecrets) {
    // One character short of a valid key. With a hyphen added it has 32 characters again but one
    // that is neither letter nor digit, so length and character set are tested apart.
    const std::string shortKey = std::string(kKey).substr(0, 31);
    struct Case {
        std::map<std::string, std::optional<std::string>> changes;  // nullopt removes the member
        // The path the error must report: a nested member is joined with a dot, as in
        // LoginServers.DEV6, and an array element adds its index from zero, as in
        // AppStoreUrls.IOS_Global[1].
        std::string member;
        std::string problem;
    };
    // Each case changes one member of a valid set, so the reported error can come only from that
    // change. Some pin the order of checks: with LIVE set to 1 and the other servers absent, the
    // wrong type must be reported, not a missing server. The serverType case that holds the key
    // shows that an unknown name is answered with the list of valid names and not repeated. The
    // customerToken case with capital letters shows that the GUID must be lower case.
    const std::vector<Case> cases = {
        {{{"S3Address", std::nullopt}}, "S3Address", "is missing"},
        {{{"S3Address", "12"}}, "S3Address", "must be a string"},
        {{{"S3Address", R"("http://host/")"}}, "S3Address", "must not end with '/'"},
        {{{"VerifyKey", std::nullopt}}, "VerifyKey", "GAMEHOST_VERIFY_KEY"},
        {{{"VerifyKey", "\"" + shortKey + "\""}}, "VerifyKey", "32 letters or digits"},
        {{{"VerifyKey", "\"" + shortKey + "-\""}}, "VerifyKey", "32 letters or digits"},
        {{{"VerifyKey", "\"" + std::string(kKey) + "X\""}}, "VerifyKey", "32 letters or digits"},
        {{{"VerifyKey", "32"}}, "VerifyKey", "must be a string"},
        {{{"LoginServers", std::nullopt}}, "LoginServers", "is missing"},
        {{{"LoginServers", "[]"}}, "LoginServers", "must be an object"},
        {{{"LoginServers", R"({"LIVE": "a", "STAGING": "b", "DEVELOPMENT": "c", "LOCAL": "d", "DEV3": "e"})"}},
         "LoginServers.DEV6",
         "is missing"},
        {{{"LoginServers", R"({"DEV4": "x"})"}}, "LoginServers.DEV4", "is no server type name"},
        {{{"LoginServers", R"({"LIVE": 1})"}}, "LoginServers.LIVE", "must be a string"},
        {{{"serverType", std::nullopt}}, "serverType", "is missing"},
        {{{"serverType", R"("live")"}}, "serverType", "is no server type name"},
        {{{"serverType", "\"" + std::string(kKey) + "\""}}, "serverType", "is no server type name (LIVE = 1,"},
        {{{"serverType", "5"}}, "serverType", "is no server type value"},
        {{{"serverType", "1.5"}}, "serverType", "name or number"},
        {{{"opid", std::nullopt}}, "opid", "is missing"},
        {{{"opid", "true"}}, "opid", "name or number"},
        {{{"opid", R"("Windows")"}}, "opid", "is no operator name"},
        {{{"AppStoreUrls", R"({"Windows": []})"}}, "AppStoreUrls.Windows", "is no operator name"},
        {{{"AppStoreUrls", R"({"IOS_Global": "https://x"})"}}, "AppStoreUrls.IOS_Global", "must be an array"},
        {{{"AppStoreUrls", R"({"IOS_Global": ["a", 2]})"}}, "AppStoreUrls.IOS_Global[1]", "must be a string"},
        {{{"FrameRate", "0"}}, "FrameRate", "positive integer"},
        {{{"FrameRate", R"("30")"}}, "FrameRate", "positive integer"},
        {{{"MusicVolume", "1.5"}}, "MusicVolume", "between 0 and 1"},
        {{{"SfxVolume", "null"}}, "SfxVolume", "must be a number"},
        {{{"LogTag", "7"}}, "LogTag", "must be a string"},
        {{{"customerToken", "\"" + std::string(kToken).substr(0, 35) + "\""}}, "customerToken", "GUID"},
        {{{"customerToken", R"("0F1E2D3C-4B5A-4697-8877-665544332211")"}}, "customerToken", "GUID"},
        {{{"FacebookAppSecret", "\"" + std::string(kFacebookSecret) + "X\""}}, "FacebookAppSecret", "27 letters"},
        {{{"FacebookAppSecret", "\"" + std::string(kFacebookSecret).substr(0, 26) + "-\""}},
         "FacebookAppSecret",
         "27 letters"},
        {{{"GoogleWebClientId", "7"}}, "GoogleWebClientId", "must be a string"},
        {{{"AdsGameId", R"("12345a7")"}}, "AdsGameId", "7 digits"},
        {{{"AttributionAppId", R"("123")"}}, "AttributionAppId", "10 digits"},
        {{{"InviteLinkTemplateId", R"("ab-c")"}}, "InviteLinkTemplateId", "4 letters or digits"},
        {{{"AttributionDevKey", R"("0123456789abcdefghi")"}}, "AttributionDevKey", "22 letters or digits"},
        {{{"ServicesAddress", R"("http://127.0.0.1:1/")"}}, "ServicesAddress", "must not end with '/'"},
        {{{"StoreReceiptKey", "5"}}, "StoreReceiptKey", "must be a string"},
    };
    // A marker no case file contains. Most cases carry a valid S3Address, so a loader that
    // assigned members while still reading would overwrite it and fail the last check in the loop.
    Settings::S3Address = "before";
    for (const auto& c : cases) {
        auto members = ValidMembers();
        for (const auto& [name, value] : c.changes) {
            if (value) {
                members[name] = *value;
            } else {
                members.erase(name);
            }
        }
        fs::path file = Write(Json(members));
        auto error = LoadError(file);
        // LoadError has already recorded the failure, and there is no error to inspect.
        if (!error) continue;
        std::string what = error->what();
        EXPECT_EQ(error->Member(), c.member) << what;
        EXPECT_EQ(error->File(), file);
        EXPECT_NE(what.find(file.string()), std::string::npos) << what;
        EXPECT_NE(what.find("\"" + c.member + "\""), std::string::npos) << what;
        EXPECT_NE(what.find(c.problem), std::string::npos) << what;
        // The first 12 characters are shared by the key and the variants cut from or added to it,
        // so a message that shows just the start of one is caught too.
        EXPECT_EQ(what.find(shortKey.substr(0, 12)), std::string::npos) << "key leaked: " << what;
        EXPECT_EQ(what.find("665544332211"), std::string::npos) << "token leaked: " << what;
        // This run of characters ends kFacebookSecret and is also the whole 19-character
        // AttributionDevKey of the case above, so one search serves both.
        EXPECT_EQ(what.find("0123456789abcdefghi"), std::string::npos) << "secret leaked: " << what;
        EXPECT_EQ(Settings::S3Address, "before") << "a bad file must leave Settings alone: " << what;
    }
}

TEST_F(SettingsFileTest, PlatformServiceIdsAndKeysLoadAndTheKeysCanComeFromTheEnvironment) {
    auto members = ValidMembers();
    members["AdsGameId"] = R"("1234567")";
    // 22 characters, the length the loader demands; the environment value used below has 22 as
    // well, so the two differ in content and not in validity.
    members["AttributionDevKey"] = R"("fileAttributionKey0123")";
    members["AttributionAppId"] = R"("0123456789")";
    members["InviteLinkTemplateId"] = R"("AbC1")";
    members["ServicesAddress"] = R"("http://127.0.0.1:10401")";
    members["StoreReceiptKey"] = R"("fileReceiptKey")";
    LoadedSettings loaded = LoadSettingsFile(Write(Json(members)));
    EXPECT_EQ(Settings::AdsGameId, "1234567");
    EXPECT_EQ(Settings::AttributionDevKey, "fileAttributionKey0123");
    EXPECT_EQ(Settings::AttributionAppId, "0123456789");
    EXPECT_EQ(Settings::InviteLinkTemplateId, "AbC1");
    EXPECT_EQ(Settings::ServicesAddress, "http://127.0.0.1:10401");
    EXPECT_EQ(loaded.storeReceiptKey, "fileReceiptKey");

    ::setenv("GAMEHOST_ATTRIBUTION_DEV_KEY", "envAttributionKey01234", 1);
    ::setenv("GAMEHOST_STORE_RECEIPT_KEY", "envReceiptKey", 1);
    loaded = LoadSettingsFile(Write(Json(members)));
    EXPECT_EQ(Settings::AttributionDevKey, "envAttributionKey01234");
    EXPECT_EQ(loaded.storeReceiptKey, "envReceiptKey");
    ::setenv("GAMEHOST_ATTRIBUTION_DEV_KEY", "envAttributionKeyTooShort", 1);
    // The environment now holds 25 characters instead of 22, while the file still has a valid key.
    // The load must fail rather than fall back to the file, and the message must name the variable
    // but not show its value.
    const auto error = LoadError(Write(Json(members)));
    ::unsetenv("GAMEHOST_ATTRIBUTION_DEV_KEY");
    ::unsetenv("GAMEHOST_STORE_RECEIPT_KEY");
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->what()).find("GAMEHOST_ATTRIBUTION_DEV_KEY"), std::string::npos);
    EXPECT_EQ(std::string(error->what()).find("envAttributionKeyTooShort"), std::string::npos);
    // SetUp does not save these five members, so the test empties them itself to keep its values
    // from later tests.
    Settings::AdsGameId.clear();
    Settings::AttributionDevKey.clear();
    Settings::AttributionAppId.clear();
    Settings::InviteLinkTemplateId.clear();
    Settings::ServicesAddress.clear();
}

TEST_F(SettingsFileTest, BadEnvironmentValuesAreNamedButNotShown) {
    // The first value has exactly 32 characters, so only its hyphens make it invalid as a key.
    // Both values begin with EnvSecret, which lets one search below look for either of them in the
    // message.
    const std::pair<const char*, const char*> cases[] = {
        {kKeyVariable, "EnvSecretKey-is-not-letters-only"},
        {kTokenVariable, "EnvSecretToken"},
    };
    for (const auto& [variable, value] : cases) {
        ::setenv(variable, value, 1);
        // The file itself is valid, so the error has to come from the variable. The loop removes
        // the variable right after the load, so that the next case sees just its own.
        auto error = LoadError(Write(Json(ValidMembers())));
        ::unsetenv(variable);
        if (!error) continue;
        std::string what = error->what();
        EXPECT_NE(what.find(variable), std::string::npos) << what;
        EXPECT_EQ(what.find("EnvSecret"), std::string::npos) << "secret leaked: " << what;
    }
}

TEST_F(SettingsFileTest, FileProblemsNameTheFile) {
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {"{\n  \"S3Address\": \"http://a\",\n  \"VerifyKey\": \n}\n", "not valid JSON at line 4, column 1"},
        {"{\"S3Address\": \"http://a\"} trailing", "not valid JSON at line 1, column 27"},
        {"", "not valid JSON at line 1, column 1"},
        {"[1, 2]", "must hold a JSON object"},
    };
    for (const auto& c : cases) {
        fs::path file = Write(c.text);
        auto error = LoadError(file);
        if (!error) continue;
        std::string what = error->what();
        // The problem concerns the file as a whole, so no member is named.
        EXPECT_EQ(error->Member(), "");
        EXPECT_NE(what.find(file.string()), std::string::npos) << what;
        EXPECT_NE(what.find(c.problem), std::string::npos) << what;
    }
    // Writing a neighbour first gives a path whose directory exists, so the file itself is the one
    // thing missing.
    fs::path missing = Write("{}", "present.json").parent_path() / "absent.json";
    auto error = LoadError(missing);
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->what()).find(missing.string() + ": not found"), std::string::npos) << error->what();
}

TEST_F(SettingsFileTest, TheDevelopmentDefaultPointsAtTheLocalDevServer) {
    // Loads the real file from the source tree, so an edit to config/settings.json can break this
    // test. SetUp has removed the key and token variables, so those values must come from the
    // file.
    LoadedSettings loaded = LoadSettingsFile(fs::path(GH_TEST_SOURCE_DIR) / "config" / "settings.json");
    EXPECT_EQ(loaded.apkSetting.serverType, ServerType::LOCAL);
    EXPECT_EQ(loaded.apkSetting.opid, OPID::Android_Global);
    EXPECT_EQ(loaded.apkSetting.GetLoginServerAddress(), "127.0.0.1:10401");
    EXPECT_EQ(Settings::S3Address, "http://127.0.0.1:10401");
    EXPECT_EQ(loaded.logShipping.intakeAddress, "http://127.0.0.1:10401");

    // A set drops duplicates, so the count of five checked after the loop also proves that the
    // five servers other than LOCAL have different addresses.
    std::set<std::string> remoteHosts;
    for (auto [type, address] : Settings::LoginServers) {
        if (type == ServerType::LOCAL) continue;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. LOCAL is skipped above because its address is written without a scheme.
        EXPECT_EQ(address.rfind("http://", 0), 0u) << address;
        // The invalid top-level domain is reserved and never resolves, so a development build set
        // to one of these servers cannot reach a real host. LIVE is exempt from this check.
        if (type != ServerType::LIVE) {
            EXPECT_TRUE(address.ends_with(".invalid:16006")) << address;
        }
        remoteHosts.insert(address);
    }
    EXPECT_EQ(remoteHosts.size(), 5u);

    auto android = Settings::GetAppStoreUrl(OPID::Android_Global);
    // An assertion that ends the test, since the two lines after it index into the list.
    ASSERT_EQ(android.size(), 2u);
    EXPECT_EQ(android[0], "com.android.vending");
    EXPECT_TRUE(android[1].ends_with("details?id=com.example.gamehost")) << android[1];
    EXPECT_EQ(Settings::GetAppStoreUrl(OPID::IOS_Global).size(), 1u);
}

}  // namespace
