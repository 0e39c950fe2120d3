// The maintenance and version gates in front of the content update: every answer of the version check, the
// staging redirect, the maintenance notice, network failures with retry, and the development build's skip.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/system_services.h"
#include "host/boot/apk_setting.h"
#include "host/boot/settings.h"
#include "host/patch/patch_manager.h"
#include "tests/host/patch/patch_fixture.h"

namespace patch_test {
namespace {

using engine::LogSeverity;
using Managers::PatchManager;

// Turns the patch list into a set, so the comparison does not depend on the order in which the
// catalogue lists its entries.
std::set<std::string> Addresses(const std::vector<engine::content::ContentLocation>& locations) {
    std::set<std::string> out;
    for (const auto& location : locations) out.insert(location.address);
    return out;
}

// ---- version answers that accept the build ---------------------------------------------------------------

struct AcceptCase {
    // Doubles as the test's name suffix, so it must be unique within the table and hold only
    // characters that gtest accepts in a test name.
    const char* name;
    ServerType build;
    // The answers used here: 2 refuses the build as too old and 3 accepts it. 4 sends a live build
    // on to staging, but simply accepts a development build, a staging build or a build that has
    // just been redirected.
    int liveResult;
    int stagingResult;  // 0: staging answers 2 (too old), so a stray request to it stops the start
    int expectedBundle;
    // Requests to both servers count: a redirected start makes two, one to live and one to
    // staging, while a staging build asks only once.
    int expectedChecks;
    int versionLineType;
    // True only where a live build was sent on. A staging build that is answered 4 was on that
    // server from the start, so it expects neither the warning nor the flag.
    bool redirected;
    // gtest finds this function by argument lookup and prints the case by name in failure messages
    // instead of dumping the bytes of the struct.
    friend void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }
};

class AcceptedVersion : public PatchFixture, public ::testing::WithParamInterface<AcceptCase> {};

// Take LiveRedirectThen3: live answers 4 with bundle 2, the build turns to staging, and staging
// answers 3 with bundle 3. The start must then end with bundle 3, a load path ending in
// "/Android/3", two checks and the redirect flag set.
TEST_P(AcceptedVersion, SetsTheBundleFromTheRightServerAndDownloadsTheStartupContent) {
    const AcceptCase& c = GetParam();
    // The live server answers with bundle 2, staging with 3: the bundle shows which server was believed.
    PublishContent(c.expectedBundle);
    SetLiveAnswer(c.liveResult, 2);
    SetStagingAnswer(c.stagingResult == 0 ? 2 : c.stagingResult, 3);
    RegisterBuild(c.build);

    StartPatch();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;

    PatchManager& patch = PatchManager::Instance();
    EXPECT_EQ(patch.Bundle(), c.expectedBundle);
    EXPECT_TRUE(patch.IsValidApkVersion());
    EXPECT_EQ(Settings::RemoteLoadPath, Settings::S3Address + "/Android/" + std::to_string(c.expectedBundle));
    EXPECT_EQ(VersionChecks(), c.expectedChecks);
    // Comparing with the flag checks both directions: the warning must appear after a redirect and
    // must be absent without one.
    EXPECT_EQ(Logged("CheckVersion Redirect to Staging", LogSeverity::Warning), c.redirected);
    EXPECT_EQ(patch.ApkSetting()->RedirectToStaging(), c.redirected);
    EXPECT_EQ(VersionText(), VersionLineFor(c.versionLineType));
    EXPECT_FALSE(CurrentNotice().shown);
    EXPECT_EQ(ProgressText(), "patch_complete");
    EXPECT_FLOAT_EQ(ProgressFill(), 1.0f);

    // The built-in content and the player's language, nothing of another language and nothing that only
    // shares the language code.
    EXPECT_EQ(Addresses(patch.PatchList()),
              (std::set<std::string>{"en/menu", "en/title", "payload", "rules", "welcome"}));
    // The bundle number goes into the name asked for, so these checks look for the files of the
    // believed server's bundle and not for those of another number.
    EXPECT_TRUE(IsCached(BundleName("core", c.expectedBundle)));
    EXPECT_TRUE(IsCached(BundleName("loc_en", c.expectedBundle)));
    EXPECT_FALSE(IsCached(BundleName("loc_fr", c.expectedBundle)));
    EXPECT_FALSE(IsCached(BundleName("extra", c.expectedBundle)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Answers, AcceptedVersion, ::testing::Values(
    AcceptCase{"Accepted",              ServerType::LIVE,    3, 0, 2, 1, 1, false},
    AcceptCase{"LiveRedirectThen3",     ServerType::LIVE,    4, 3, 3, 2, 2, true},
    AcceptCase{"LiveRedirectThen4",     ServerType::LIVE,    4, 4, 3, 2, 2, true},
    AcceptCase{"StagingBuildAnswered4", ServerType::STAGING, 3, 4, 3, 1, 2, false},
    AcceptCase{"DevelopmentBuild4",     ServerType::DEVELOPMENT, 4, 0, 2, 1, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- version answers that do not ---------------------------------------------------------------------------

TEST_F(PatchFixture, TooOldBuildGetsTheStoreNoticeAndNeverContinues) {
    PublishContent();
    SetLiveAnswer(2);
    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    // The frames after the notice matter for the negative checks below: a start that went on
    // behind the dialog would have time to show itself.
    Settle();

    const Notice notice = CurrentNotice();
    EXPECT_TRUE(notice.shown);
    EXPECT_EQ(notice.message, "apk_low");
    EXPECT_FALSE(notice.leftShown);
    EXPECT_EQ(notice.left, "");
    EXPECT_EQ(notice.right, "download");
    EXPECT_EQ(ProgressText(), "update_apk");
    EXPECT_FLOAT_EQ(ProgressFill(), 1.0f);
    // The address from the version answer is only logged. The button below opens a different one,
    // the store page.
    EXPECT_TRUE(Logged("checkVersion, patchURL = https://patch.invalid/x", LogSeverity::Warning));
    EXPECT_FALSE(patchDone);
    EXPECT_FALSE(PatchManager::Instance().IsValidApkVersion());
    EXPECT_EQ(VersionChecks(), 1) << "no second check";
    EXPECT_EQ(Settings::RemoteLoadPath, "") << "the content steps never began";

    PressRight();
    // Comparing the whole list also proves that exactly one page was opened, and the game asks to
    // quit with the same press.
    EXPECT_EQ(engine::platform::UrlOpener::Opened(), std::vector<std::string>{"https://store.invalid/app/id1"});
    EXPECT_TRUE(engine->QuitRequested());
}

struct RefusedCase {
    const char* name;
    devserver::VersionRule rule;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedVersion : public PatchFixture, public ::testing::WithParamInterface<RefusedCase> {};

// None of these answers says whether the build is acceptable, so the start must neither go on nor
// send the player to the store. It stops with the network notice, before a load path is set.
TEST_P(RefusedVersion, OffersQuitOrRetryAndRetryChecksAgain) {
    PublishContent();
    live.SetVersionRules({GetParam().rule});
    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    Settle();

    const Notice notice = CurrentNotice();
    EXPECT_EQ(notice.message, "network_error");
    EXPECT_TRUE(notice.leftShown);
    EXPECT_EQ(notice.left, "quit");
    EXPECT_EQ(notice.right, "retry");
    EXPECT_FALSE(patchDone);
    EXPECT_EQ(Settings::RemoteLoadPath, "");

    // The answer is repaired before the button is pressed, because the retry sends a new version
    // request and would otherwise meet the same bad rule again.
    SetLiveAnswer(3);
    PressRight();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    EXPECT_EQ(PatchManager::Instance().Bundle(), kBundle);
    EXPECT_TRUE(IsCached(BundleName("core")));
}

// Three ways to be unusable: a result number with no meaning to the gate, a body that does not
// parse, and valid JSON without a result. The last one carries a bundle number, which must not be
// enough to be accepted.
INSTANTIATE_TEST_SUITE_P(Answers, RefusedVersion,
                         ::testing::Values(RefusedCase{"UnknownResult", devserver::VersionRule{.result = 5}},
                                           RefusedCase{"NotJson", devserver::VersionRule{.raw = "<html>busy</html>"}},
                                           RefusedCase{"NoResult", devserver::VersionRule{.raw = R"({"Bundle":1})"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- maintenance -----------------------------------------------------------------------------------------

struct MaintenanceCase {
    const char* name;
    // No value and a text that is not JSON are separate cases: the first leaves the file missing,
    // the second serves a body that cannot be read.
    std::optional<std::string> file;  // none: no maintenance file on the content host
    std::string notice;               // "": the gate lets the build through at once
    friend void PrintTo(const MaintenanceCase& c, std::ostream* os) { *os << c.name; }
};

class MaintenanceGate : public PatchFixture, public ::testing::WithParamInterface<MaintenanceCase> {};

TEST_P(MaintenanceGate, HoldsTheStartUntilARetryFindsTheServersUp) {
    const MaintenanceCase& c = GetParam();
    PublishContent();
    // Clears away a file that may be there already, so that the case without one really runs
    // without one. Removing a file that does not exist is not an error for this call.
    std::filesystem::remove(dir / "root/maintenance/LIVE/maintenance.json");
    if (c.file) WriteMaintenance(ServerType::LIVE, *c.file);
    StartPatch();
    // Either outcome ends the wait, so one test body serves both the cases that pass and those
    // that are held. The branch below then checks which of the two was due.
    ASSERT_TRUE(Pump([&] { return patchDone || CurrentNotice().shown; }));

    if (!c.notice.empty()) {
        Settle();
        const Notice notice = CurrentNotice();
        EXPECT_EQ(notice.message, c.notice);
        EXPECT_TRUE(notice.leftShown);
        EXPECT_EQ(notice.left, "quit");
        EXPECT_EQ(notice.right, "retry");
        EXPECT_FALSE(patchDone);
        EXPECT_EQ(VersionChecks(), 0) << "the version gate comes after the maintenance gate";

        // In the "Missing" case this creates the file for the first time; in the others it
        // replaces the content that held the start.
        WriteMaintenance(ServerType::LIVE, R"({"maintenance":false})");
        PressRight();
        ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    }
    EXPECT_TRUE(patchDone);
    // One check in both paths: a held start made none before the retry, and the retry makes the
    // only one.
    EXPECT_EQ(VersionChecks(), 1);
    EXPECT_FALSE(CurrentNotice().shown);
}

// A readable file without the flag counts as "no maintenance", but a file that is missing or
// unreadable holds the start with the network notice. Only an explicit true shows the maintenance
// message.
INSTANTIATE_TEST_SUITE_P(Files, MaintenanceGate,
                         ::testing::Values(MaintenanceCase{"Off", R"({"maintenance":false})", ""},
                                           MaintenanceCase{"WithoutTheFlag", R"({"note":"all good"})", ""},
                                           MaintenanceCase{"On", R"({"maintenance":true})", "maintenance_msg"},
                                           MaintenanceCase{"NotJson", "maintenance", "network_error"},
                                           MaintenanceCase{"Missing", std::nullopt, "network_error"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatchFixture, QuitOnAGateNoticeQuitsTheGame) {
    // No content is published in this test, since the start is held at the first gate and ends
    // there.
    WriteMaintenance(ServerType::LIVE, R"({"maintenance":true})");
    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    PressLeft();
    EXPECT_TRUE(engine->QuitRequested());
    EXPECT_FALSE(patchDone);
}

// The two files contradict each other on purpose. If the staging build read the live file, it
// would pass the gate and the expected notice would not appear.
TEST_F(PatchFixture, StagingBuildReadsItsOwnMaintenanceFile) {
    PublishContent();
    RegisterBuild(ServerType::STAGING);
    WriteMaintenance(ServerType::LIVE, R"({"maintenance":false})");
    WriteMaintenance(ServerType::STAGING, R"({"maintenance":true})");
    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    EXPECT_EQ(CurrentNotice().message, "maintenance_msg");
    EXPECT_EQ(PatchManager::Instance().MaintenanceAddress(),
              Settings::S3Address + "/maintenance/STAGING/maintenance.json");
}

TEST_F(PatchFixture, DevelopmentBuildMakesNoMaintenanceRequestButScriptsCanAsk) {
    // There is no DEVELOPMENT maintenance file: a request at start-up would end in the network notice.
    PublishContent();
    RegisterBuild(ServerType::DEVELOPMENT);
    StartPatch();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;

    // Two optionals record which callback ran, so each check below can require one of them and
    // rule out the other.
    struct Outcome {
        std::optional<bool> flag;
        std::optional<std::string> error;
    };
    auto ask = [&] {
        // Shared ownership keeps the record alive for as long as a callback holds it,
        // independently of the coroutine's frame.
        auto outcome = std::make_shared<Outcome>();
        bool ended = false;
        // The state is passed as parameters because a coroutine copies those into its own frame.
        // Captures would stay in the lambda object, and the coroutine would depend on that object
        // outliving it.
        auto routine = [](std::shared_ptr<Outcome> out, bool* done) -> engine::Routine {
            // Named callbacks: g++ 12 mishandles capturing closures made inside a co_await expression.
            PatchManager::MaintenanceCallback onFlag = [out](bool flag) { out->flag = flag; };
            // Assigning to the string copies the text, so it can still be read after the callback
            // has returned and the viewed characters may be gone.
            PatchManager::ErrorCallback onError = [out](std::string_view e) { out->error = e; };
            co_await PatchManager::Instance().CheckServerMaintenance(onFlag, onError);
            *done = true;
        };
        RoutineHost::Instance()->StartRoutine(routine(outcome, &ended));
        // The routine advances only while frames are pumped, and it sets its flag after the
        // awaited check has finished. By then the callback's result is in the record.
        EXPECT_TRUE(Pump([&] { return ended; }));
        EXPECT_FALSE(CurrentNotice().shown) << "the scripts' check shows no dialog";
        return *outcome;
    };
    // Asked before any DEVELOPMENT file is written, so the request fails and must reach the error
    // callback rather than report "no maintenance".
    const Outcome missing = ask();
    EXPECT_FALSE(missing.flag.has_value());
    EXPECT_TRUE(missing.error.has_value());

    WriteMaintenance(ServerType::DEVELOPMENT, R"({"maintenance":true})");
    const Outcome on = ask();
    EXPECT_EQ(on.flag, std::optional<bool>(true));
    EXPECT_FALSE(on.error.has_value());

    // A body that is not the maintenance record is the error callback's case, not silence.
    WriteMaintenance(ServerType::DEVELOPMENT, "<html>gateway</html>");
    const Outcome garbled = ask();
    EXPECT_FALSE(garbled.flag.has_value());
    ASSERT_TRUE(garbled.error.has_value());
    // The message has to name what could not be read, and the full text is printed if it does not.
    EXPECT_NE(garbled.error->find("maintenance file"), std::string::npos) << *garbled.error;
}

// ---- network failures ------------------------------------------------------------------------------------

struct OutageCase {
    const char* name;
    ServerType build;
    bool liveDown;  // else the staging server is down
    friend void PrintTo(const OutageCase& c, std::ostream* os) { *os << c.name; }
};

class NetworkOutage : public PatchFixture, public ::testing::WithParamInterface<OutageCase> {};

// The server that goes down decides which gate fails: a live build already stops at the
// maintenance check without the live server, while a staging build gets as far as the version
// check before it misses its own.
TEST_P(NetworkOutage, RetryWithTheServerBackContinuesNormally) {
    const OutageCase& c = GetParam();
    PublishContent();
    RegisterBuild(c.build);
    devserver::DevServer& down = c.liveDown ? live : staging;
    // Read before the stop, because the server must come back on the same port: the running game
    // keeps the addresses it was set up with.
    const int port = down.Port();
    down.Stop();

    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    Settle();
    const Notice notice = CurrentNotice();
    EXPECT_EQ(notice.message, "network_error");
    EXPECT_TRUE(notice.leftShown);
    EXPECT_EQ(notice.left, "quit");
    EXPECT_EQ(notice.right, "retry");
    EXPECT_FALSE(patchDone);
    // Nothing has been counted yet in either case, so the single check expected at the end must
    // come from the retry.
    EXPECT_EQ(VersionChecks(), 0);

    // Start returns the port it is listening on. The assertion is fatal because on another port
    // the retry would still ask the old address and fail for the wrong reason.
    ASSERT_EQ(down.Start({.root = dir / "root",
                          .port = port,
                          .dbFile = "",
                          .verifyKey = verifyKey,
                          .customerToken = "",
                          .versionsFile = ""}),
              port);
    PressRight();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    EXPECT_EQ(VersionChecks(), 1);
    EXPECT_TRUE(IsCached(BundleName("core")));
}

INSTANTIATE_TEST_SUITE_P(Gates, NetworkOutage,
                         ::testing::Values(OutageCase{"MaintenanceCheck", ServerType::LIVE, true},
                                           OutageCase{"VersionCheck", ServerType::STAGING, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace patch_test
