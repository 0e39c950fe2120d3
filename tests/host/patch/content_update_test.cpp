// The content steps after the gates: the size and the mobile-data question, a cache that is already complete,
// failed and tampered downloads with retry, and a bundle number that changes within one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/device.h"
#include "engine/platform/os_bridge.h"
#include "host/boot/settings.h"
#include "host/patch/patch_manager.h"
#include "tests/host/patch/patch_fixture.h"

namespace patch_test {
namespace {

using engine::platform::NetworkReachability;
using Managers::PatchManager;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- size and the mobile-data question -------------------------------------------------------------------

struct SizeCase {
    const char* name;
    NetworkReachability network;
    int64_t bytes;  // of the start-up download; a megabyte is 1024 * 1024 bytes
    const char* sizeText;
    const char* progressTotal;  // the total the progress line shows: kilobytes under one megabyte
    bool asks;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadSize : public PatchFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DownloadSize, AsksOnMobileDataFromFiveMegabytesAndShowsProgressAgainstTheFixedTotal) {
    const SizeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(PublishContentOfDownloadSize(c.bytes));
    engine::platform::Device::MutableFacts().reachability = c.network;

    StartPatch();
    ASSERT_TRUE(Pump([&] { return patchDone || CurrentNotice().shown; }));
    if (c.asks) {
        Settle();
        const Notice notice = CurrentNotice();
        EXPECT_EQ(notice.message, "Download 5 MB?");
        EXPECT_FALSE(notice.leftShown);
        EXPECT_EQ(notice.left, "");
        EXPECT_EQ(notice.right, "ok");
        EXPECT_FALSE(patchDone);
        EXPECT_TRUE(CachedBundles().empty()) << "nothing is downloaded before the player agrees";
        PressRight();
        ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    }
    EXPECT_TRUE(patchDone);
    EXPECT_FALSE(CurrentNotice().shown);
    EXPECT_TRUE(Logged(std::string("Total Download Size ") + c.sizeText + " MB"));
    EXPECT_TRUE(IsCached(BundleName("core")));
    EXPECT_TRUE(IsCached(BundleName("loc_en")));

    // Each frame of the download shows "{downloaded}/{total} MB" (or KB) with the total fixed at its start.
    const std::string suffix = std::string("/") + c.progressTotal;
    EXPECT_TRUE(std::any_of(progressTexts.begin(), progressTexts.end(),
                            [&](const std::string& text) { return text.ends_with(suffix); }))
        << "no progress text ending in '" << suffix << "'";
    EXPECT_EQ(ProgressText(), "patch_complete");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Networks, DownloadSize, ::testing::Values(
    SizeCase{"MobileJustUnderFive", NetworkReachability::ReachableViaCarrierDataNetwork, 5232394, "4.99", "4.99 MB", false},
    SizeCase{"MobileFive",          NetworkReachability::ReachableViaCarrierDataNetwork, 5242880, "5.00", "5.00 MB", true},
    SizeCase{"WifiFive",            NetworkReachability::ReachableViaLocalAreaNetwork,   5242880, "5.00", "5.00 MB", false},
    SizeCase{"WifiOneMegabyte",     NetworkReachability::ReachableViaLocalAreaNetwork,   1048576, "1.00", "1.00 MB", false},
    SizeCase{"WifiTwentyKilobytes", NetworkReachability::ReachableViaLocalAreaNetwork,   20480,   "0.02", "20.0 KB", false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(PatchFixture, EverythingCachedMeansSizeZeroAndNoDownloadRequest) {
    PublishContent();
    StartPatch();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    ASSERT_TRUE(IsCached(BundleName("core")));

    // The next start over the same cache, with every bundle request refused by the server: any request for
    // a bundle would end in the retry notice.
    EndProcess();
    log.Clear();
    AddBundleFault(devserver::FaultKind::Status500, "core");
    AddBundleFault(devserver::FaultKind::Status500, "loc_en");
    StartProcess();
    StartPatch();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    EXPECT_TRUE(Logged("Total Download Size 0.00 MB"));
    EXPECT_TRUE(Logged("No Catalog Update Detected"));
    for (const std::string& text : progressTexts)
        EXPECT_FALSE(text.ends_with(" MB")) << "a download was started: " << text;
    EXPECT_EQ(VersionChecks(), 1);
    EXPECT_FALSE(CurrentNotice().shown);
}

// ---- failed downloads ------------------------------------------------------------------------------------

TEST_F(PatchFixture, FailedDownloadOffersOnlyRetryWhichRunsTheGatesAgain) {
    PublishContent();
    AddBundleFault(devserver::FaultKind::Status500, "core");
    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    Settle();
    Notice notice = CurrentNotice();
    EXPECT_EQ(notice.message, "network_error");
    EXPECT_FALSE(notice.leftShown);
    EXPECT_EQ(notice.left, "");
    EXPECT_EQ(notice.right, "retry");
    EXPECT_FALSE(patchDone);
    EXPECT_FALSE(IsCached(BundleName("core")));
    EXPECT_EQ(VersionChecks(), 1);

    // The retry starts over at the maintenance gate: put the servers under maintenance to see it.
    live.ClearFaults();
    WriteMaintenance(ServerType::LIVE, R"({"maintenance":true})");
    PressRight();
    ASSERT_TRUE(PumpUntilNotice());
    EXPECT_EQ(CurrentNotice().message, "maintenance_msg");
    EXPECT_EQ(VersionChecks(), 1);

    WriteMaintenance(ServerType::LIVE, R"({"maintenance":false})");
    PressRight();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    EXPECT_EQ(VersionChecks(), 2);
    EXPECT_TRUE(IsCached(BundleName("core")));
    EXPECT_TRUE(IsCached(BundleName("loc_en")));
    EXPECT_EQ(ProgressText(), "patch_complete");
}

TEST_F(PatchFixture, TamperedBundleIsRefusedAndNeverCached) {
    PublishContent();
    AddBundleFault(devserver::FaultKind::WrongBytes, "core");
    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    const Notice notice = CurrentNotice();
    EXPECT_EQ(notice.message, "network_error");
    EXPECT_FALSE(notice.leftShown);
    EXPECT_EQ(notice.right, "retry");
    const std::string core = BundleName("core");
    EXPECT_FALSE(IsCached(core));
    EXPECT_FALSE(std::filesystem::exists(CacheDir() / "bundles" / core));

    live.ClearFaults();
    PressRight();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    EXPECT_TRUE(IsCached(core));
    EXPECT_EQ(ReadFile(CacheDir() / "bundles" / core), ReadFile(dir / "root/Android/1" / core));
}

// ---- failed catalogue checks and updates -----------------------------------------------------------------

TEST_F(PatchFixture, AFailedCatalogueCheckOrUpdateOffersRetryWithoutCachedContentAndGoesOnWithIt) {
    auto LoggedPart = [this](const std::string& part) {
        for (const auto& line : log.Lines())
            if (line.text.find(part) != std::string::npos) return true;
        return false;
    };
    struct Case {
        const char* name;
        const char* file;
        devserver::FaultKind kind;
    };
    const Case cases[] = {
        {"catalog.hash 500", "catalog.hash", devserver::FaultKind::Status500},
        {"catalog.hash reset", "catalog.hash", devserver::FaultKind::Reset},
        {"catalog.json 500", "catalog.json", devserver::FaultKind::Status500},
        {"catalog.json wrong bytes", "catalog.json", devserver::FaultKind::WrongBytes},
    };
    PublishContent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first start: nothing cached, so the player is offered quit and retry; the reason is logged.
        EndProcess();
        std::filesystem::remove_all(CacheDir());
        log.Clear();
        live.ClearFaults();
        live.AddFault({.path = std::string("/Android/1/") + c.file, .kind = c.kind});
        StartProcess();
        StartPatch();
        ASSERT_TRUE(PumpUntilNotice());
        Notice notice = CurrentNotice();
        EXPECT_EQ(notice.message, "network_error");
        EXPECT_TRUE(notice.leftShown);
        EXPECT_EQ(notice.left, "quit");
        EXPECT_EQ(notice.right, "retry");
        EXPECT_FALSE(patchDone);
        EXPECT_TRUE(LoggedPart("The content update failed and no content is cached: "));
        EXPECT_TRUE(LoggedPart(std::string("/Android/1/") + c.file) || std::string(c.file) == "catalog.json")
            << "the address is named";
        EXPECT_FALSE(LoggedPart("the cached one stays in use"));

        // The server comes back: the retry updates and the start goes on.
        live.ClearFaults();
        PressRight();
        ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
        EXPECT_TRUE(IsCached(BundleName("core")));
    }

    // With content cached, a failed update of newer content goes on with the cached one and says so.
    EndProcess();
    log.Clear();
    PublishContent(kBundle, 32 * 1024);  // a new catalogue under the same bundle number
    live.AddFault({.path = "/Android/1/catalog.json", .kind = devserver::FaultKind::WrongBytes});
    StartProcess();
    StartPatch();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    EXPECT_TRUE(LoggedPart("); going on with the cached content"));
    EXPECT_FALSE(CurrentNotice().shown);
}

// ---- the bundle number within one process ----------------------------------------------------------------

TEST_F(PatchFixture, SameBundleOnRestartPassesChangedBundleStopsAtRelaunch) {
    PublishContent(1);
    PublishContent(2);
    StartPatch();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;

    // A restart in the same process with the same number goes through without a word.
    StartPatch();
    ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    EXPECT_EQ(Settings::RemoteLoadPath, Settings::S3Address + "/Android/1");

    std::vector<int32_t> killed;
    engine::platform::OsBridge::Instance().SetProcessKiller([&killed](int32_t pid) { killed.push_back(pid); });
    SetLiveAnswer(3, 2);
    StartPatch();
    ASSERT_TRUE(PumpUntilNotice());
    Settle();
    const Notice notice = CurrentNotice();
    EXPECT_EQ(notice.message, "relaunch_msg");
    EXPECT_FALSE(notice.leftShown);
    EXPECT_EQ(notice.left, "");
    EXPECT_EQ(notice.right, "ok");
    EXPECT_FALSE(patchDone);
    EXPECT_EQ(Settings::RemoteLoadPath, Settings::S3Address + "/Android/2");
    EXPECT_FALSE(IsCached(BundleName("core", 2))) << "the catalogue of this process still serves bundle 1";
    EXPECT_TRUE(killed.empty());

    PressRight();
    EXPECT_EQ(killed, std::vector<int32_t>{static_cast<int32_t>(::getpid())});
    Settle();
    EXPECT_FALSE(patchDone) << "only the relaunch goes on from here";
}

}  // namespace
}  // namespace patch_test
