#pragma once
// Bundle downloads on worker threads. One network thread runs a curl multi handle (several transfers at a time
// over kept-alive connections); bodies are handed in large chunks to the task pool, which hashes and writes
// them while the next bytes arrive. With durable writes off there is nothing to write: every body is hashed
// as it arrives, straight from curl's buffer, and the transfers are shared among a few network threads so that
// the hashing runs in parallel. Each verified file is synced on threads of its own as soon as it is complete. A batch
// ends at one commit point: its files are renamed from <name>.part to <name>, the directory is synced once, and the
// cache index is rewritten; only then do its bundles count as cached. Partial files are resumed with HTTP ranges; a
// file whose bytes do not hash right is deleted and downloaded once more before the bundle fails. The frame thread only
// starts batches and reads their atomics.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/cache_index.h"
#include "engine/content/sha256.h"
#include "engine/content/task_pool.h"

namespace engine::content {

struct DownloadJob {
    std::string name;  // bundle file name
    std::string url;
    uint64_t size = 0;
    Digest sha256{};
};

struct DownloaderOptions {
    int maxConcurrent = 8;
    // Off (benchmarks only): bodies are still hashed and verified but never written, and nothing is cached.
    bool durableWrites = true;
    double connectTimeoutSeconds = 10;
    // A transfer that receives nothing for this long fails (rather than a limit on the whole transfer, which a
    // large bundle on a slow link would hit).
    double stallSeconds = 30;
    // Free bytes on the cache's file system; FreeDiskSpace by default. Tests simulate a full disk with it.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeSpaceProbe;
};

// A set of bundles downloaded together, as the frame thread sees it.
class DownloadBatch {
public:
    explicit DownloadBatch(std::vector<DownloadJob> jobs);

    size_t JobCount() const { return _jobs.size(); }
    const DownloadJob& Job(size_t i) const { return _jobs[i]; }
    // Bytes of job i present so far, a resumed prefix included.
    uint64_t Received(size_t i) const { return _received[i].load(std::memory_order_relaxed); }
    uint64_t ReceivedTotal() const;
    uint64_t TotalBytes() const { return _totalBytes; }

    bool IsDone() const { return _done.load(std::memory_order_acquire); }
    // Once done: whether job i's bundle is now cached (verified, durable and in the index), and why not.
    bool Succeeded(size_t i) const { return _ok[i]; }
    const std::string& Error(size_t i) const { return _errors[i]; }
    bool AllSucceeded() const;
    std::string FirstError() const;

private:
    friend class Downloader;
    std::vector<DownloadJob> _jobs;
    uint64_t _totalBytes = 0;
    std::unique_ptr<std::atomic<uint64_t>[]> _received;
    std::vector<char> _ok;
    std::vector<std::string> _errors;
    std::atomic<bool> _done{false};
};

// A small file fetched into memory (catalog.hash, catalog.json, catalog.sig).
class FetchResult {
public:
    bool IsDone() const { return _done.load(std::memory_order_acquire); }
    bool Succeeded() const { return IsDone() && _error.empty(); }
    long Status() const { return _status; }
    const std::string& Body() const { return _body; }
    const std::string& Error() const { return _error; }

private:
    friend class Downloader;
    long _status = 0;
    std::string _body;
    std::string _error;
    std::atomic<bool> _done{false};
};

class Downloader {
public:
    Downloader(CacheIndex& index, TaskPool& pool, DownloaderOptions options);
    ~Downloader();  // cancels everything in flight and waits for its workers
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    std::shared_ptr<DownloadBatch> Start(std::vector<DownloadJob> jobs);
    // Fails when the answer is not a 2xx or its body exceeds maxBytes.
    std::shared_ptr<FetchResult> Fetch(std::string url, size_t maxBytes);
    // Ends every batch and fetch in flight with `reason`; waits until their workers have let go of the files.
    void CancelAll(const std::string& reason);

    const DownloaderOptions& Options() const { return _options; }

    struct Job;
    struct Work;

private:
    static size_t WriteCallback(char* data, size_t size, size_t count, void* user);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* user);
    size_t OnBody(Job& job, const char* data, size_t n);
    struct Lane;
    void NetworkLoop(Lane& lane);
    void Enqueue(Job* job);  // under _mutex
    void Prepare(const std::shared_ptr<Work>& work);
    void StartTransfer(Job& job);
    void FinishTransfer(Job& job, int curlCode);
    void Drain(Job& job);
    void WriteAll(Job& job, const char* data, size_t size);
    void OnTransferEnded(Job& job, int curlCode, long status, std::string failure);
    void JobFinished(Job& job, bool ok, std::string error);
    void SyncThenFinish(Job& job);
    std::string TakeBuffer();
    void GiveBuffer(std::string buffer);
    void Commit(const std::shared_ptr<Work>& work);
    void Requeue(Job& job);
    void ForgetWork(Work* work);
    void PostTask(std::function<void()> task);
    void Wake();

    CacheIndex& _index;
    TaskPool& _pool;
    DownloaderOptions _options;
    TaskPool _syncPool;  // fsyncs only, so they never hold up hashing and writing

    std::mutex _mutex;
    std::condition_variable _idle;
    std::vector<std::shared_ptr<Work>> _works;  // batches and fetches not yet finished
    size_t _nextLane = 0;                       // jobs are shared out among the lanes in turn
    std::string _cancelReason;
    uint64_t _cancelGeneration = 0;
    bool _stopping = false;
    int _tasksInFlight = 0;

    std::mutex _buffersMutex;
    std::vector<std::string> _buffers;  // spare chunk buffers

    // The network threads, each with its own multi handle; fixed after construction.
    std::vector<std::unique_ptr<Lane>> _lanes;
};

}  // namespace engine::content
