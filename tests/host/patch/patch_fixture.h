#pragma once
// A content update as the game runs it, in one test process: small content built by contentc and served by a
// loopback dev server (content host and live login server) with a second one as the staging login server, a
// real engine with the host's HTTP client and the content catalogue, the manager object with its splash screen,
// and a fresh data and cache folder per test. "Processes" can be ended and started again over the same cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/content_catalog.h"
#include "engine/core/engine.h"
#include "host/boot/settings.h"
#include "host/boot/splash_screen.h"
#include "tests/host/lifecycle_support/log_capture.h"
#include "tools/devserver/dev_server.h"

namespace patch_test {

// What the notice dialog shows.
struct Notice {
    bool shown = false;
    std::string message;
    bool leftShown = false;
    std::string left;
    std::string right;
};

// The texts the localization returns in these tests: every key reads as itself, except the two formats.
std::string LocalizedText(std::string_view key);

// "<color=x>text</color>" -> "text".
using lifecycle_support::StripColor;

class PatchFixture : public ::testing::Test {
protected:
    static constexpr int kBundle = 1;

    void SetUp() override;
    void TearDown() override;

    // ---- content host ----
    // Builds the test content into {root}/Android/{bundle}/. The built-in group carries `payloadBytes` of
    // incompressible data, so the bundle sizes follow it.
    void PublishContent(int bundle = kBundle, size_t payloadBytes = 64 * 1024);
    // As PublishContent, with the payload chosen so that the bundles of the start-up download (the built-in
    // group and the English texts) add up to exactly `bytes`.
    void PublishContentOfDownloadSize(int64_t bytes, int bundle = kBundle);
    // Bytes of the built-in and English bundles of a published bundle number.
    int64_t StartupDownloadBytes(int bundle = kBundle) const;
    // File name of the bundle of `group` ("core", "loc_en", "loc_fr", "extra").
    std::string BundleName(std::string_view group, int bundle = kBundle) const;
    // A fault on the requests for the bundle of `group`.
    void AddBundleFault(devserver::FaultKind kind, std::string_view group, int delayMs = 0, int bundle = kBundle);
    void WriteMaintenance(ServerType type, std::string_view body);
    void SetLiveAnswer(int result, int bundle = kBundle);
    void SetStagingAnswer(int result, int bundle = kBundle);

    // ---- build configuration ----
    void RegisterBuild(ServerType type, OPID opid = OPID::IOS_Global);

    // ---- the game process ----
    // A fresh engine, catalogue and manager object over the same data folder; as after a process start,
    // RemoteLoadPath is empty and the plain singletons forget their lists.
    void StartProcess();
    void EndProcess();
    // Begins PatchManager.StartPatch on the routine host; patchDone is set when it ends.
    void StartPatch();

    // Frames (0.02 s each, with a short real pause for the servers and workers) until `done`; false when the
    // guard ran out first.
    bool Pump(const std::function<bool()>& done, std::chrono::seconds guard = std::chrono::seconds(30));
    bool PumpUntilPatchDone() {
        return Pump([this] { return patchDone; });
    }
    bool PumpUntilNotice() {
        return Pump([this] { return CurrentNotice().shown; });
    }
    // Frames until the host's HTTP client is idle, then `extra` frames more: long enough for anything the host
    // would do next to have shown itself.
    void Settle(int extra = 30);

    Notice CurrentNotice() const;
    // Through the dialog's buttons, as a player would.
    void PressLeft();
    void PressRight();

    std::string ProgressText() const;
    float ProgressFill() const;
    std::string VersionText() const;
    // The version line the splash shows for a server type number.
    static std::string VersionLineFor(int serverType);

    // "/checkVersion" answers the host acted on (its "CheckVersion, result = N" lines).
    int VersionChecks() const;
    bool Logged(std::string_view text, std::optional<engine::LogSeverity> severity = {}) const;

    std::filesystem::path CacheDir() const { return dir / "data" / "content-cache"; }
    // Bundle names the cache index lists as complete.
    std::vector<std::string> CachedBundles() const;
    bool IsCached(const std::string& bundleName) const;

    std::filesystem::path dir;
    const std::string verifyKey = "PatchTestSigningKey0123456789abc";
    devserver::DevServer live;     // content host and live login server
    devserver::DevServer staging;  // staging login server
    int livePort = 0;
    int stagingPort = 0;

    lifecycle_support::LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::content::ContentCatalog> catalog;
    bool patchDone = false;
    // Every distinct progress text seen after a frame, in order.
    std::vector<std::string> progressTexts;

private:
    void NoteProgress();
    void Press(bool left);
};

}  // namespace patch_test
