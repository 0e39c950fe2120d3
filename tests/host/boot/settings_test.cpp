/*
 * Pins down how the host maps server and operator enums to names and numbers, picks a login server
 * address, and opens a store page on Android. The address tests put their own entries into the
 * static maps of Settings, and an APKSetting then looks up the address for the server type it
 * reports. The store tests go through the process-wide OsBridge, which records calls as text so
 * that their order and arguments can be compared. Because those maps and the bridge outlive a
 * single test, the fixtures restore or reset them around each test that uses them.
 */
#include "host/boot/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/device.h"
#include "engine/platform/os_bridge.h"
#include "host/boot/apk_setting.h"

namespace {

using engine::platform::OsBridge;

// Both enums must stay one byte wide; widening the underlying type of either one stops the build
// here.
static_assert(sizeof(ServerType) == 1 && sizeof(OPID) == 1);

TEST(ServerTypeAndOpid, NamesAndValuesConvertBothWaysAndNothingElseDoes) {
    const std::pair<ServerType, std::pair<const char*, int>> serverTypes[] = {
        {ServerType::LIVE, {"LIVE", 1}},
        {ServerType::STAGING, {"STAGING", 2}},
        {ServerType::DEVELOPMENT, {"DEVELOPMENT", 3}},
        {ServerType::LOCAL, {"LOCAL", 4}},
        {ServerType::DEV3, {"DEV3", 6}},
        {ServerType::DEV6, {"DEV6", 9}},
    };
    for (const auto& [type, nameAndValue] : serverTypes) {
        EXPECT_EQ(static_cast<int>(type), nameAndValue.second);
        EXPECT_EQ(EnumName(type), nameAndValue.first);
        EXPECT_EQ(ServerTypeFromName(nameAndValue.first), type);
        EXPECT_EQ(ServerTypeFromValue(nameAndValue.second), type);
    }
    // 5, 7 and 8 are gaps between used values, while 0 and 10 lie just outside the range. 255 and
    // -1 share the same low byte, so they also show that an out-of-range int is refused and not
    // narrowed to some enumerator.
    for (int missing : {0, 5, 7, 8, 10, 255, -1}) EXPECT_FALSE(ServerTypeFromValue(missing)) << missing;
    EXPECT_FALSE(ServerTypeFromName("live"));
    // A cast can produce a value with no enumerator, and the name is then an empty text, not an
    // error.
    EXPECT_EQ(EnumName(static_cast<ServerType>(5)), "");

    EXPECT_EQ(static_cast<int>(OPID::IOS_Global), 1);
    EXPECT_EQ(static_cast<int>(OPID::Android_Global), 2);
    EXPECT_EQ(OpidFromName("Android_Global"), OPID::Android_Global);
    EXPECT_EQ(EnumName(OPID::IOS_Global), "IOS_Global");
    EXPECT_FALSE(OpidFromName("ios_global"));
    EXPECT_FALSE(OpidFromValue(0));
}

// Swaps known login servers into the static map for one test and puts the earlier maps back
// afterwards, so the tests do not depend on the configured addresses or on the order they run in.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        _savedServers = Settings::LoginServers;
        _savedUrls = Settings::AppStoreUrls;
        Settings::LoginServers = {
            {ServerType::LIVE, "http://live.invalid"},
            {ServerType::STAGING, "http://staging.invalid:16006"},
            {ServerType::DEVELOPMENT, "http://dev.invalid:16006"},
            {ServerType::LOCAL, "127.0.0.1:10401"},
            {ServerType::DEV3, "http://dev3.invalid:16006"},
            {ServerType::DEV6, "http://dev6.invalid:16006"},
        };
    }
    void TearDown() override {
        Settings::LoginServers = _savedServers;
        Settings::AppStoreUrls = _savedUrls;
    }

private:
    std::map<ServerType, std::string> _savedServers;
    std::map<OPID, std::vector<std::string>> _savedUrls;
};

TEST_F(SettingsTest, ApkSettingStartsAsADevelopmentBuildForIos) {
    APKSetting setting;
    EXPECT_EQ(setting.serverType, ServerType::DEVELOPMENT);
    EXPECT_EQ(setting.opid, OPID::IOS_Global);
    EXPECT_FALSE(setting.RedirectToStaging());
}

// The redirect flag changes the outcome for LIVE alone: LIVE with the flag reports STAGING and
// gets the staging address, while DEVELOPMENT with the flag still reports DEVELOPMENT. The address
// has to follow the reported type, not the stored serverType.
TEST_F(SettingsTest, OnlyARedirectedLiveBuildTalksToStaging) {
    struct Case {
        ServerType serverType;
        bool redirect;
        ServerType reported;
        const char* address;
    };
    const Case cases[] = {
        {ServerType::LIVE, true, ServerType::STAGING, "http://staging.invalid:16006"},
        {ServerType::LIVE, false, ServerType::LIVE, "http://live.invalid"},
        {ServerType::DEVELOPMENT, true, ServerType::DEVELOPMENT, "http://dev.invalid:16006"},
        {ServerType::LOCAL, true, ServerType::LOCAL, "127.0.0.1:10401"},
        {ServerType::STAGING, false, ServerType::STAGING, "http://staging.invalid:16006"},
    };
    for (const auto& c : cases) {
        APKSetting setting;
        setting.serverType = c.serverType;
        setting.SetRedirectToStaging(c.redirect);
        EXPECT_EQ(setting.GetServerType(), c.reported) << EnumName(c.serverType) << " redirect " << c.redirect;
        EXPECT_EQ(setting.GetLoginServerAddress(), c.address) << EnumName(c.serverType) << " redirect " << c.redirect;
    }
}

TEST_F(SettingsTest, MissingLoginServerIsAKeyNotFoundError) {
    // The fixture filled in an address for DEV3, so it is removed to make the lookup miss.
    // TearDown brings the saved map back.
    Settings::LoginServers.erase(ServerType::DEV3);
    APKSetting setting;
    setting.serverType = ServerType::DEV3;
    try {
        setting.GetLoginServerAddress();
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        // The message has to contain the enumerator's name, so that a log shows which server entry
        // is absent.
        EXPECT_NE(std::string(e.what()).find("DEV3"), std::string::npos) << e.what();
    }
}

TEST_F(SettingsTest, AppStoreUrlOfAnUnknownOperatorIsEmpty) {
    Settings::AppStoreUrls = {{OPID::Android_Global, {"com.android.vending", "https://store.invalid/details?id=x"}}};
    EXPECT_EQ(Settings::GetAppStoreUrl(OPID::Android_Global).size(), 2u);
    EXPECT_TRUE(Settings::GetAppStoreUrl(OPID::IOS_Global).empty());
    // Zero matches no OPID enumerator, yet the lookup still returns an empty list and does not
    // throw.
    EXPECT_TRUE(Settings::GetAppStoreUrl(static_cast<OPID>(0)).empty());
}

TEST(SettingsDevice, LoginUserIdIsTheDeviceIdentifierReadAtInitialisation) {
    // The identifier has to be in place before Initialize, which copies it into loginUserId.
    engine::platform::Device::MutableFacts().uniqueIdentifier = "device-1";
    Settings::Initialize();
    EXPECT_EQ(Settings::loginUserId, "device-1");
    // Scripts may overwrite the field; the device identifier stays what the device says.
    Settings::loginUserId = "written by a script";
    EXPECT_EQ(Settings::GetDeviceId(), "device-1");
}

class OpenAppInAndroidStoreTest : public ::testing::Test {
protected:
    // The bridge is one shared instance, so recorded calls and installed packages would otherwise
    // leak from one test into the next.
    void SetUp() override { OsBridge::Instance().Reset(); }
    void TearDown() override { OsBridge::Instance().Reset(); }
};

TEST_F(OpenAppInAndroidStoreTest, StartsAViewIntentRestrictedToTheGivenStore) {
    OsBridge& bridge = OsBridge::Instance();
    // The target store must be listed as installed, or startActivity finds nothing to open and
    // throws, as the next test shows.
    bridge.installedPackages = {"com.android.vending", "com.other.store"};
    Settings::OpenAppInAndroidStore("com.example.gamehost", "com.other.store");

    std::vector<std::string> calls;
    for (const auto& call : bridge.Calls()) {
        std::string line = call.target + "." + call.method + "(";
        // The separator goes before every argument but the first, so arguments a and b give "(a,
        // b" and a call without arguments gives just "(".
        for (size_t i = 0; i < call.args.size(); ++i) line += (i ? ", " : "") + call.args[i];
        calls.push_back(line + ")");
    }
    // The whole list is compared, so an extra, absent or reordered call fails. The package has to
    // be set before startActivity, since the started intent's text already carries it.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "android.content.Intent.<init>()",
                         "android.content.Intent.setAction(android.intent.action.VIEW)",
                         "android.net.Uri.parse(market://details?id=com.example.gamehost)",
                         "android.content.Intent.setData(market://details?id=com.example.gamehost)",
                         "android.content.Intent.setPackage(com.other.store)",
                         "android.app.Activity.startActivity(Intent { act=android.intent.action.VIEW "
                         "dat=market://details?id=com.example.gamehost pkg=com.other.store })",
                     }));
}

TEST_F(OpenAppInAndroidStoreTest, APlatformErrorReachesTheCaller) {
    // No store application installed: the platform finds no activity for the intent.
    EXPECT_THROW(Settings::OpenAppInAndroidStore("com.example.gamehost", "com.android.vending"),
                 engine::platform::BridgeError);
}

}  // namespace
