// The downloader on its own, with durable writes off: bodies are still verified, as they arrive on the network
// threads that share the transfers out; a body that does not hash right is fetched once more, and a cancel
// reaches the transfers of every network thread.
#include "engine/content/downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "content_test_support.h"
#include "engine/content/cache_index.h"
#include "engine/content/task_pool.h"

using namespace engine::content;
using content_test::ContentHost;
using content_test::TempDir;

// One batch holds four cases: a good small body, a good large one, a right length with a wrong
// hash, and a wrong length.
TEST(DownloaderWithoutDurableWrites, VerifiesSmallAndLargeBodiesAndRetriesABadOnceThenFails) {
    TempDir dir;
    const std::string small(10 * 1024, 's');
    std::string large(3u << 20, 0);
    // The pattern repeats after 251 bytes, which does not divide power-of-two piece sizes, so
    // pieces hashed out of order would change the digest.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
    content_test::WriteFile(dir / "host/small.bundle", small);
    content_test::WriteFile(dir / "host/large.bundle", large);
    content_test::WriteFile(dir / "host/wrong.bundle", small);
    ContentHost host(dir / "host");
    CacheIndex index(dir / "cache");
    index.Load();
    TaskPool pool(2);
    DownloaderOptions options;
    options.durableWrites = false;
    Downloader downloader(index, pool, options);
    // The wrong.bundle job expects the size of small but the hash of large, so only the hash check
    // can fail. The short.bundle job fetches small.bundle and expects one byte more than the host
    // has.
    const std::vector<DownloadJob> jobs = {
        {"small.bundle", host.BaseUrl() + "/small.bundle", small.size(), Sha256Of(small)},
        {"large.bundle", host.BaseUrl() + "/large.bundle", large.size(), Sha256Of(large)},
        {"wrong.bundle", host.BaseUrl() + "/wrong.bundle", small.size(), Sha256Of(large)},
        {"short.bundle", host.BaseUrl() + "/small.bundle", small.size() + 1, Sha256Of(small)},
    };
    auto batch = downloader.Start(jobs);
    // Waits up to 30 seconds. There is no engine to step: the transfers finish on the downloader's
    // own threads.
    for (int i = 0; i < 3000 && !batch->IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(batch->IsDone());
    EXPECT_TRUE(batch->Succeeded(0)) << batch->Error(0);
    EXPECT_TRUE(batch->Succeeded(1)) << batch->Error(1);
    // Failed jobs count what they received, and the second fetch of wrong.bundle is not added on
    // top. The jobs expect 10240 + 3145728 + 10240 + 10241 = 3176449 bytes and receive 3176448,
    // one short because of short.bundle.
    EXPECT_EQ(batch->ReceivedTotal(), batch->TotalBytes() - 1);
    EXPECT_FALSE(batch->Succeeded(2));
    EXPECT_NE(batch->Error(2).find("its SHA-256 does not match"), std::string::npos) << batch->Error(2);
    EXPECT_EQ(host.Requests("wrong.bundle"), 2) << "fetched once more before failing";
    EXPECT_FALSE(batch->Succeeded(3));
    EXPECT_NE(batch->Error(3).find("expected 10241 bytes, got 10240"), std::string::npos) << batch->Error(3);
    EXPECT_FALSE(std::filesystem::exists(index.BundlePath("small.bundle"))) << "nothing is written";
}

// Cancels eight throttled transfers while they are under way, then destroys the downloader.
TEST(DownloaderWithoutDurableWrites, CancelEndsTheTransfersOfEveryNetworkThread) {
    TempDir dir;
    std::string body(1u << 20, 0);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 253);
    std::vector<DownloadJob> jobs;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "slow" + std::to_string(i) + ".bundle";
        content_test::WriteFile(dir / "host" / name, body);
        // The URL stays empty for now because the host's port is known only once the host is
        // built.
        jobs.push_back({name, "", body.size(), Sha256Of(body)});
    }
    ContentHost host(dir / "host");
    host.SetDelayPerChunk(std::chrono::milliseconds(50), 16 * 1024);  // about 3 s a body
    for (auto& job : jobs) job.url = host.BaseUrl() + "/" + job.name;
    CacheIndex index(dir / "cache");
    index.Load();
    TaskPool pool(2);
    DownloaderOptions options;
    options.durableWrites = false;
    // Held by pointer so the test can destroy it at a chosen moment, with the index, pool and
    // batch still alive.
    auto downloader = std::make_unique<Downloader>(index, pool, options);
    auto batch = downloader->Start(jobs);
    // True once each job has at least one byte. Cancelling earlier could catch jobs that had not
    // begun to transfer.
    auto started = [&] {
        for (size_t i = 0; i < batch->JobCount(); ++i)
            if (batch->Received(i) == 0) return false;
        return true;
    };
    for (int i = 0; i < 1000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(started()) << "all eight transfers run at once";
    downloader->CancelAll("the player left");
    // Checked with no wait in between: CancelAll must have ended the whole batch by the time it
    // returns.
    ASSERT_TRUE(batch->IsDone());
    for (size_t i = 0; i < batch->JobCount(); ++i) {
        EXPECT_FALSE(batch->Succeeded(i));
        EXPECT_NE(batch->Error(i).find("the player left"), std::string::npos) << batch->Error(i);
    }
    downloader.reset();  // returns: no network thread is left waiting
}
