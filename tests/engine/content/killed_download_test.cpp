// A download killed mid-file (SIGKILL of the process running it) leaves no broken bundle behind, and the next
// start resumes the partial file and completes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "engine/content/catalog.h"
#include "engine/content/content_catalog.h"
#include "tests/engine/content/content_test_support.h"

using namespace content_test;
using namespace engine::content;

namespace {

// Runs the probe as a separate process, so that it can be killed without taking the test down. If
// exec fails, the child leaves through _exit with 127, which skips the exit handlers and buffered
// output it inherited from the test.
pid_t StartProbe(const std::filesystem::path& cache, const std::string& url) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(DOWNLOAD_PROBE, DOWNLOAD_PROBE, cache.c_str(), url.c_str(), "big", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Reaps the child and folds both outcomes into one number: an exit status is zero or more, a
// signal is negative, so SIGKILL gives -9.
int WaitForExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace

TEST(KilledDownload, LeavesNoBrokenBundleAndTheNextStartResumes) {
    TempDir dir;
    std::mt19937 rng(7);
    std::string big(4 << 20, '\0');
    // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so the bundle
    // stays large enough to be caught halfway.
    for (char& c : big) c = static_cast<char>(rng());
    BuildContentFolder(dir / "src", dir / "remote",
                       R"({"buildTarget":"Android","groups":[{"name":"big","entries":[
                          {"path":"big.bin","type":"text","labels":["big"]}]}]})",
                       {{"big.bin", big}});
    auto remoteCatalog = Catalog::Parse(ReadFile(dir / "remote" / "catalog.json"), "catalog.json");
    // The build chooses the bundle's file name, so it is read from the built catalogue.
    const std::string name(remoteCatalog->BundleName(0));
    const std::string bundleBytes = ReadFile(dir / "remote" / name);
    const auto cache = dir / "cache";
    const auto part = cache / "bundles" / (name + ".part");

    ContentHost host(dir / "remote");
    host.SetDelayPerChunk(std::chrono::milliseconds(10), 16 * 1024);  // about 2.5 s for the bundle
    const pid_t pid = StartProbe(cache, host.BaseUrl());
    // Must stop the test here: after a failed fork pid is -1, and kill with -1 would signal every
    // process this user may signal.
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    // Waits for 512 KiB on disk, an eighth of the 4 MiB source, so the kill lands well inside the
    // transfer.
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(part, ec) && std::filesystem::file_size(part, ec) >= (512u << 10)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Proves the signal ended the probe; one that had finished by itself would give 0.
    EXPECT_EQ(WaitForExit(pid), -SIGKILL);

    const uint64_t partial = std::filesystem::file_size(part, ec);
    ASSERT_FALSE(ec) << "the partial file is kept for resuming";
    EXPECT_GE(partial, 512u << 10);
    EXPECT_LT(partial, bundleBytes.size());
    EXPECT_FALSE(std::filesystem::exists(cache / "bundles" / name)) << "nothing under the bundle's own name";
    if (std::filesystem::exists(cache / "index.json")) {
        EXPECT_EQ(ReadFile(cache / "index.json").find(name), std::string::npos) << "not counted as cached";
    }
    {
        // Opens the same cache in this process. The scope closes this catalogue before the second
        // probe uses the folder.
        engine::Engine engine;
        ContentCatalog catalog(engine);
        ContentCatalogOptions options;
        options.cacheDir = cache;
        options.builtInDir = dir / "none";
        options.remoteLoadPath = host.BaseUrl();
        auto init = catalog.Initialize(options);
        ASSERT_TRUE(PumpUntil(engine, [&] { return init->IsDone(); }));
        auto locations = catalog.LoadLocations("big");
        ASSERT_TRUE(PumpUntil(engine, [&] { return locations->IsDone(); }));
        ASSERT_EQ(locations->Result().size(), 1u) << "the catalogue update itself completed before the kill";
        auto size = catalog.GetDownloadSize(locations->Result());
        ASSERT_TRUE(PumpUntil(engine, [&] { return size->IsDone(); }));
        // The full bundle size is reported; the bytes already in the partial file are not
        // subtracted.
        EXPECT_EQ(size->Result(), static_cast<int64_t>(bundleBytes.size()));
    }

    host.ClearFaults();
    // Clears the first run's entries, so the range checked below belongs to the resuming probe
    // alone.
    host.ResetCounts();
    EXPECT_EQ(WaitForExit(StartProbe(cache, host.BaseUrl())), 0);
    const auto ranges = host.RangeHeaders(name);
    // Exactly one ranged request, and not one starting at byte 0: the probe went on from the
    // partial file. The byte comparison below shows that the old and new parts join correctly.
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_NE(ranges[0], "bytes=0-");
    EXPECT_EQ(ReadFile(cache / "bundles" / name), bundleBytes);
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_NE(ReadFile(cache / "index.json").find(name), std::string::npos);
}
