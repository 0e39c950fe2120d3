// Optional content named by a type and a name: location lists (intersection of both words, cached), sizes,
// downloads at most once at a time, and Cleanup.
#include "host/patch/downloadable_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"
#include "tests/host/patch/patch_fixture.h"

namespace patch_test {
namespace {

using Managers::DownloadableManager;
using Locations = DownloadableManager::Locations;

// Order is dropped so that a test compares only which addresses came back. Repeated addresses
// collapse into one, so a duplicate location would not show up through this helper.
std::set<std::string> Addresses(const Locations& locations) {
    std::set<std::string> out;
    for (const auto& location : locations) out.insert(location.address);
    return out;
}

// The content update has run: the catalogue is up to date, the built-in and English content are cached.
class DownloadableContent : public PatchFixture {
protected:
    // The base set-up comes first, and the content is published before the start that fetches it.
    // A failed assertion here makes gtest skip the test body, so no test runs against a
    // half-finished start-up.
    void SetUp() override {
        PatchFixture::SetUp();
        PublishContent();
        StartPatch();
        ASSERT_TRUE(PumpUntilPatchDone()) << CurrentNotice().message;
    }

    // Bound when the fixture is constructed, before SetUp runs, so the tests rely on Instance()
    // returning this same object throughout.
    DownloadableManager& dlc = DownloadableManager::Instance();
};

TEST_F(DownloadableContent, LocationsCarryBothWordsAndAreCachedUntilCleanup) {
    struct Case {
        const char* name;
        std::set<std::string> addresses;
    };
    const Case cases[] = {
        {"en", {"en/menu", "en/title"}},  // not "extra/notes", which carries "en" without "localization"
        {"fr", {"fr/title"}},
        {"de", {}},  // an empty list is cached like any other
    };
    // The start-up download asked for "en" already; ask for the others, then again for all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional tells a callback that has not run from one that brought an empty list.
        // Without it the "de" case could not be waited for.
        std::optional<Locations> got;
        dlc.GetDlcLocations("localization", c.name, [&](const Locations& found) { got = found; });
        ASSERT_TRUE(Pump([&] { return got.has_value(); }));
        EXPECT_EQ(Addresses(*got), c.addresses);

        std::optional<Locations> again;
        // No frame is pumped between this call and the check below, so the test passes only if the
        // callback runs inside the call itself.
        dlc.GetDlcLocations("localization", c.name, [&](const Locations& found) { again = found; });
        ASSERT_TRUE(again.has_value()) << "a cached list comes back at once, within the same frame";
        EXPECT_EQ(*again, *got);
    }

    // Dropping the cached lists makes the next request asynchronous again: the check right after
    // the call finds nothing, and the list arrives only while frames are pumped.
    dlc.Cleanup();
    std::optional<Locations> fresh;
    dlc.GetDlcLocations("localization", "fr", [&](const Locations& found) { fresh = found; });
    EXPECT_FALSE(fresh.has_value()) << "after Cleanup the catalogue is asked again";
    ASSERT_TRUE(Pump([&] { return fresh.has_value(); }));
    EXPECT_EQ(Addresses(*fresh), (std::set<std::string>{"fr/title"}));
}

// A script receives the list as an array of tables, one key per field of a location.
TEST_F(DownloadableContent, ScriptsReceiveLocationsAsTables) {
    engine::script::ScriptRuntime runtime;
    runtime.RegisterClass<DownloadableManager>();
    // The callback assigns to "got" without "local", which makes it a global that the test can
    // poll from C++ until it is no longer nil.
    runtime.DoString(R"(Managers.DownloadableManager.Instance:GetDlcLocations("localization", "fr",
        function(list) got = list end))");
    ASSERT_TRUE(Pump([&] { return !runtime.GetGlobal("got").IsNil(); }));
    Locations expected;
    // The script's request has already cached this list, so the callback fills "expected" before
    // the next line reads it. Asked first from here, the list would need frames to arrive.
    dlc.GetDlcLocations("localization", "fr", [&](const Locations& found) { expected = found; });
    ASSERT_EQ(expected.size(), 1u);
    // Lua arrays start at 1, so got[1] is the same entry as expected[0] below. The script returns
    // six values: the length, then five fields in the order in which they are compared.
    const auto seen =
        runtime.DoString("local l = got[1] return #got, l.address, l.type, l.bundle, l.path, l.catalogId");
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].AsInt(), 1);
    const auto& l = expected[0];
    EXPECT_EQ(std::vector<std::string>(
                  {seen[1].AsString(), seen[2].AsString(), seen[3].AsString(), seen[4].AsString(), seen[5].AsString()}),
              std::vector<std::string>({l.address, l.type, l.bundle, l.path, l.catalogId}));
    EXPECT_EQ(l.address, "fr/title");
}

TEST_F(DownloadableContent, CachedPieceMeasuresZeroAndDownloadsAtOnce) {
    const std::string en = DownloadableManager::MakeSearchKey("localization", "en");
    EXPECT_EQ(en, "localization@en");
    // Both requests are under way together, and the wait ends only when each has answered,
    // whichever comes first.
    std::optional<float> enSize, frSize;
    dlc.GetDlcDownloadSize("localization", "en", [&](float mb) { enSize = mb; });
    dlc.GetDlcDownloadSize("localization", "fr", [&](float mb) { frSize = mb; });
    ASSERT_TRUE(Pump([&] { return enSize && frSize; }));
    EXPECT_EQ(*enSize, 0.0f);
    const auto frBytes = std::filesystem::file_size(dir / "root/Android/1" / BundleName("loc_fr"));
    // The size is reported in megabytes of 1024 * 1024 bytes, so a bundle of 524288 bytes would
    // measure 0.5. The expected value comes from the published file itself, not from a fixed
    // number.
    EXPECT_FLOAT_EQ(*frSize, static_cast<float>(frBytes) / (1024.0f * 1024.0f));
    EXPECT_TRUE(dlc.IsDownloaded(en));
    // Measuring a piece does not fetch it: "fr" has a known size by now and still does not count
    // as downloaded.
    EXPECT_FALSE(dlc.IsDownloaded("localization@fr"));

    bool done = false;
    dlc.DownloadDlcContent("localization", "en", [&](bool) { done = true; });
    EXPECT_TRUE(done) << "a piece known to be present calls back without a download";

    dlc.Cleanup();
    EXPECT_FALSE(dlc.IsDownloaded(en));
}

TEST_F(DownloadableContent, SecondDownloadWhileDownloadingIsRefusedAndNeverCallsBack) {
    // The server holds the bundle long enough for a few frames to pass while it downloads.
    AddBundleFault(devserver::FaultKind::Slow, "loc_fr", 2000);
    // Counters rather than flags, so that a callback that ran twice would be noticed as well as
    // one that never ran.
    int first = 0, second = 0;
    dlc.DownloadDlcContent("localization", "fr", [&](bool) { ++first; });
    int frames = 0;
    // The condition counts its own evaluations: 1, 2 and 3 keep pumping and the fourth ends it.
    // The result is ignored because the wait has no other goal than to let frames pass.
    Pump([&] { return ++frames > 3; });
    // Fatal on purpose: if the first download had already ended, the second call would no longer
    // meet a download in progress and the rest would prove nothing.
    ASSERT_TRUE(dlc.IsDownloading("localization@fr"));
    dlc.DownloadDlcContent("localization", "fr", [&](bool) { ++second; });
    EXPECT_TRUE(Logged("Dlc is downloading ", engine::LogSeverity::Error));

    ASSERT_TRUE(Pump([&] { return first > 0; }));
    // The extra frames give a wrongly queued second callback the chance to arrive before the
    // counters are read.
    Settle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(dlc.IsDownloading("localization@fr"));
    EXPECT_TRUE(dlc.IsDownloaded("localization@fr"));
    EXPECT_TRUE(IsCached(BundleName("loc_fr")));
}

TEST_F(DownloadableContent, AFailedDownloadIsReportedAsFailureAndNotRecorded) {
    AddBundleFault(devserver::FaultKind::Status500, "loc_fr");
    std::optional<bool> result;
    dlc.DownloadDlcContent("localization", "fr", [&](bool ok) { result = ok; });
    ASSERT_TRUE(Pump([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(dlc.IsDownloaded("localization@fr"));
    // The in-progress mark has to go after a failure too. If it stayed, the later try would be
    // refused like a second simultaneous download and would never call back.
    EXPECT_FALSE(dlc.IsDownloading("localization@fr"));

    live.ClearFaults();
    // Without the reset the old "false" would still be there, and the next wait would end at once
    // on the first attempt's result.
    result.reset();
    dlc.DownloadDlcContent("localization", "fr", [&](bool ok) { result = ok; });
    ASSERT_TRUE(Pump([&] { return result.has_value(); }));
    EXPECT_TRUE(*result) << "a later try downloads it";
    EXPECT_TRUE(dlc.IsDownloaded("localization@fr"));
}

}  // namespace
}  // namespace patch_test
