// The downloader on its own, with durable writes off: bodies are still verified, small ones as they arrive on
// the network thread and large ones by the workers; a body that does not hash right is fetched once more.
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

TEST(DownloaderWithoutDurableWrites, VerifiesSmallAndLargeBodiesAndRetriesABadOnceThenFails) {
    TempDir dir;
    const std::string small(10 * 1024, 's');
    std::string large(3u << 20, 0);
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
    const std::vector<DownloadJob> jobs = {
        {"small.bundle", host.BaseUrl() + "/small.bundle", small.size(), Sha256Of(small)},
        {"large.bundle", host.BaseUrl() + "/large.bundle", large.size(), Sha256Of(large)},
        {"wrong.bundle", host.BaseUrl() + "/wrong.bundle", small.size(), Sha256Of(large)},
        {"short.bundle", host.BaseUrl() + "/small.bundle", small.size() + 1, Sha256Of(small)},
    };
    auto batch = downloader.Start(jobs);
    for (int i = 0; i < 3000 && !batch->IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(batch->IsDone());
    EXPECT_TRUE(batch->Succeeded(0)) << batch->Error(0);
    EXPECT_TRUE(batch->Succeeded(1)) << batch->Error(1);
    EXPECT_EQ(batch->ReceivedTotal(), batch->TotalBytes() - 1);
    EXPECT_FALSE(batch->Succeeded(2));
    EXPECT_NE(batch->Error(2).find("its SHA-256 does not match"), std::string::npos) << batch->Error(2);
    EXPECT_EQ(host.Requests("wrong.bundle"), 2) << "fetched once more before failing";
    EXPECT_FALSE(batch->Succeeded(3));
    EXPECT_NE(batch->Error(3).find("expected 10241 bytes, got 10240"), std::string::npos) << batch->Error(3);
    EXPECT_FALSE(std::filesystem::exists(index.BundlePath("small.bundle"))) << "nothing is written";
}
