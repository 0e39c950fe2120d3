#include "engine/content/downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"
#include "engine/net/http_client.h"

namespace engine::content {
namespace {

// Bodies go to the workers in pieces this large: few hand-offs for big files, one for small ones.
constexpr size_t kChunkBytes = 1 << 20;
// A worker hashes and writes a chunk in slices small enough to stay in a core's own cache between the two.
constexpr size_t kSliceBytes = 256u << 10;
// Per transfer: above this much unwritten data the transfer pauses until its worker catches up.
constexpr size_t kPauseBytes = 16u << 20;
constexpr size_t kResumeBytes = 4u << 20;

// Cores this process may run on (its affinity, not the machine's count).
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

const char* Reason(long status) {
    switch (status) {
        case 400:
            return " Bad Request";
        case 401:
            return " Unauthorized";
        case 403:
            return " Forbidden";
        case 404:
            return " Not Found";
        case 416:
            return " Range Not Satisfiable";
        case 429:
            return " Too Many Requests";
        case 500:
            return " Internal Server Error";
        case 502:
            return " Bad Gateway";
        case 503:
            return " Service Unavailable";
        case 504:
            return " Gateway Timeout";
        default:
            return "";
    }
}

// Our own wording: curl's texts can carry the address, and addresses can carry keys.
std::string DescribeFailure(CURLcode code, long status) {
    switch (code) {
        case CURLE_HTTP_RETURNED_ERROR:
            return "HTTP " + std::to_string(status) + Reason(status);
        case CURLE_OPERATION_TIMEDOUT:
            return "the transfer stalled or timed out";
        case CURLE_COULDNT_CONNECT:
            return "cannot connect to the content host";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "cannot resolve the content host";
        case CURLE_PARTIAL_FILE:
            return "the connection closed before the end of the file";
        case CURLE_GOT_NOTHING:
            return "the server closed the connection without answering";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return "the connection was reset";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return "TLS error";
        case CURLE_TOO_MANY_REDIRECTS:
            return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "unsupported address";
        case CURLE_WRITE_ERROR:
            return "the transfer was aborted";
        default:
            return std::string("network error (") + curl_easy_strerror(code) + ")";
    }
}

}  // namespace

struct Downloader::Job {
    struct Chunk {
        enum class Kind { Data, Restart, End } kind = Kind::Data;
        std::string bytes;
        long status = 0;
        std::string failure;
    };

    Downloader* owner = nullptr;
    Work* work = nullptr;
    size_t index = 0;
    const DownloadJob* wanted = nullptr;

    // Fetch into memory.
    bool toMemory = false;
    size_t maxBytes = 0;
    std::string url;
    std::shared_ptr<FetchResult> fetch;
    bool tooLarge = false;

    // The part file and its hash (worker side; handed over with the chunks, one worker at a time).
    int fd = -1;
    uint64_t offset = 0;   // bytes in the part file when the transfer started
    uint64_t written = 0;  // bytes in the part file (or, without durable writes, bytes hashed)
    Sha256 hash;
    bool retried = false;
    bool adoptFinal = false;  // a complete, verified file already under the final name

    // The network thread that runs this job's transfers (set when it is queued, under the downloader's mutex).
    Lane* lane = nullptr;
    // Network thread only.
    CURL* easy = nullptr;
    // Hashed as it arrives, on its network thread: a body with nothing to write (durable writes off) costs
    // less hashed in place than copied and handed to a worker and back; the network threads share them out.
    bool hashInline = false;
    std::string pending;
    bool firstData = true;
    long rangeStart = -1;
    bool rangeMismatch = false;

    // The chunk queue between the network thread and the worker draining it.
    std::mutex sinkMutex;
    std::deque<Chunk> chunks;
    size_t queuedBytes = 0;
    bool draining = false;
    bool paused = false;
    std::atomic<bool> sinkFailed{false};
    std::string sinkError;

    bool ok = false;
    std::string error;
};

struct Downloader::Lane {
    CURLM* multi = nullptr;
    int maxConcurrent = 1;
    std::vector<CURL*> idleHandles;  // easy handles kept for reuse (this lane's thread)
    // Under the downloader's mutex:
    std::deque<Job*> incoming;  // ready to start
    std::vector<Job*> unpause;  // drained enough to take more bytes
    bool cancelRequested = false;
    std::thread thread;
};

struct Downloader::Work {
    std::shared_ptr<DownloadBatch> batch;
    std::vector<std::unique_ptr<Job>> jobs;
    std::atomic<size_t> remaining{0};
    uint64_t generation = 0;
};

DownloadBatch::DownloadBatch(std::vector<DownloadJob> jobs)
    : _jobs(std::move(jobs)),
      _received(new std::atomic<uint64_t>[_jobs.size()]),
      _ok(_jobs.size(), 0),
      _errors(_jobs.size()) {
    for (size_t i = 0; i < _jobs.size(); ++i) {
        _received[i].store(0, std::memory_order_relaxed);
        _totalBytes += _jobs[i].size;
    }
}

uint64_t DownloadBatch::ReceivedTotal() const {
    uint64_t total = 0;
    for (size_t i = 0; i < _jobs.size(); ++i) total += std::min(Received(i), _jobs[i].size);
    return total;
}

bool DownloadBatch::AllSucceeded() const {
    for (char ok : _ok)
        if (!ok) return false;
    return true;
}

std::string DownloadBatch::FirstError() const {
    for (size_t i = 0; i < _errors.size(); ++i)
        if (!_ok[i]) return _errors[i];
    return {};
}

Downloader::Downloader(CacheIndex& index, TaskPool& pool, DownloaderOptions options)
    : _index(index),
      _pool(pool),
      _options(std::move(options)),
      _syncPool(static_cast<unsigned>(std::max(1, 2 * _options.maxConcurrent))) {
    engine::net::InitializeCurl();
    if (_options.maxConcurrent < 1) _options.maxConcurrent = 1;
    if (!_options.freeSpaceProbe)
        _options.freeSpaceProbe = [](const std::filesystem::path& p) { return FreeDiskSpace(p); };
    // With durable writes the workers hash and write while one network thread only receives; without them
    // every body is hashed where it arrives, so the transfers are shared among network threads (one per usable
    // core, and never more than the transfers allowed at once) and the hashing runs in parallel without a copy:
    // SHA-256 runs at about 1.4 GB/s a core here, slower than loopback delivers, so the hash sets the pace.
    const int lanes = _options.durableWrites ? 1 : std::clamp(UsableCores(), 1, _options.maxConcurrent);
    for (int i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->maxConcurrent = _options.maxConcurrent / lanes + (i < _options.maxConcurrent % lanes ? 1 : 0);
        // No connection caps on the multi handle: its loop never runs more than its share of transfers, and a
        // capped multi handle parks new transfers as pending until some other transfer happens to end.
        lane->multi = curl_multi_init();
        _lanes.push_back(std::move(lane));
    }
    for (auto& lane : _lanes) lane->thread = std::thread([this, l = lane.get()] { NetworkLoop(*l); });
}

Downloader::~Downloader() {
    CancelAll("the content catalogue is shutting down");
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    Wake();
    for (auto& lane : _lanes) lane->thread.join();
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [&] { return _tasksInFlight == 0; });
    lock.unlock();
    for (auto& lane : _lanes) {
        for (CURL* e : lane->idleHandles) curl_easy_cleanup(e);
        curl_multi_cleanup(lane->multi);
    }
}

void Downloader::Wake() {
    for (auto& lane : _lanes) curl_multi_wakeup(lane->multi);
}

void Downloader::Enqueue(Job* job) {
    job->lane = _lanes[_nextLane++ % _lanes.size()].get();
    job->lane->incoming.push_back(job);
}

void Downloader::PostTask(std::function<void()> task) {
    {
        std::lock_guard lock(_mutex);
        ++_tasksInFlight;
    }
    _pool.Post([this, task = std::move(task)] {
        task();
        std::lock_guard lock(_mutex);
        --_tasksInFlight;
        _idle.notify_all();
    });
}

std::shared_ptr<DownloadBatch> Downloader::Start(std::vector<DownloadJob> jobs) {
    auto batch = std::make_shared<DownloadBatch>(std::move(jobs));
    auto work = std::make_shared<Work>();
    work->batch = batch;
    for (size_t i = 0; i < batch->JobCount(); ++i) {
        auto job = std::make_unique<Job>();
        job->owner = this;
        job->work = work.get();
        job->index = i;
        job->wanted = &batch->Job(i);
        job->url = job->wanted->url;
        work->jobs.push_back(std::move(job));
    }
    work->remaining = work->jobs.size();
    {
        std::lock_guard lock(_mutex);
        work->generation = _cancelGeneration;
        _works.push_back(work);
    }
    if (work->jobs.empty()) {
        PostTask([this, work] { Commit(work); });
    } else {
        PostTask([this, work] { Prepare(work); });
    }
    return batch;
}

std::shared_ptr<FetchResult> Downloader::Fetch(std::string url, size_t maxBytes) {
    auto result = std::make_shared<FetchResult>();
    auto work = std::make_shared<Work>();
    auto job = std::make_unique<Job>();
    job->owner = this;
    job->work = work.get();
    job->toMemory = true;
    job->maxBytes = maxBytes;
    job->url = std::move(url);
    job->fetch = result;
    Job* raw = job.get();
    work->jobs.push_back(std::move(job));
    work->remaining = 1;
    {
        std::lock_guard lock(_mutex);
        work->generation = _cancelGeneration;
        _works.push_back(work);
        Enqueue(raw);
    }
    Wake();
    return result;
}

void Downloader::CancelAll(const std::string& reason) {
    std::unique_lock lock(_mutex);
    if (_works.empty()) return;
    for (auto& lane : _lanes) lane->cancelRequested = true;
    _cancelReason = reason;
    ++_cancelGeneration;
    lock.unlock();
    Wake();
    lock.lock();
    _idle.wait(lock, [&] { return _works.empty(); });
}

// Worker: looks at what is already on disk, checks the free space, opens the part files.
void Downloader::Prepare(const std::shared_ptr<Work>& work) {
    const bool durable = _options.durableWrites;
    DownloadBatch& batch = *work->batch;
    std::vector<Job*> transfers;
    std::vector<Job*> readyWithoutTransfer;
    std::vector<Job*> completeParts;  // found whole: synced like a finished transfer
    uint64_t needed = 0;
    // One listing instead of two lookups per bundle: a batch can hold a thousand small ones.
    std::set<std::string, std::less<>> present;
    if (durable) {
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(_index.BundleDir(), ec))
            present.insert(f.path().filename().string());
    }
    for (auto& owned : work->jobs) {
        Job& job = *owned;
        const DownloadJob& wanted = *job.wanted;
        if (!durable) {
            transfers.push_back(&job);
            continue;
        }
        std::error_code ec;
        const auto finalPath = _index.BundlePath(wanted.name);
        const auto partPath = _index.PartPath(wanted.name);
        // A verified file under its final name that the index does not list yet: a previous run was stopped
        // between its commit's rename and its index write.
        if (present.count(wanted.name)) {
            try {
                const std::string bytes = ReadWholeFile(finalPath);
                if (bytes.size() == wanted.size && Sha256Of(bytes) == wanted.sha256) {
                    job.adoptFinal = true;
                    batch._received[job.index].store(wanted.size, std::memory_order_relaxed);
                    readyWithoutTransfer.push_back(&job);
                    continue;
                }
            } catch (const ContentError&) {
            }
            std::filesystem::remove(finalPath, ec);
        }
        uint64_t have = 0;
        if (present.count(wanted.name + ".part")) {
            have = std::filesystem::file_size(partPath, ec);
            if (ec || have > wanted.size) {
                std::filesystem::remove(partPath, ec);
                have = 0;
            } else if (have > 0) {
                try {
                    const std::string prefix = ReadWholeFile(partPath);
                    have = prefix.size();
                    job.hash.Update(prefix);
                } catch (const ContentError&) {
                    job.hash.Reset();
                    std::filesystem::remove(partPath, ec);
                    have = 0;
                }
            }
        }
        job.offset = have;
        job.written = have;
        needed += wanted.size - have;
        transfers.push_back(&job);
    }

    std::string spaceError;
    if (durable && needed > 0) {
        if (auto free = _options.freeSpaceProbe(_index.BundleDir()); free && *free < needed) {
            spaceError = "not enough free disk space for the download: it needs " + Megabytes(needed) + " and only " +
                         Megabytes(*free) + " are free";
        }
    }

    std::vector<Job*> start;
    std::vector<std::pair<Job*, std::string>> failed;
    for (Job* job : transfers) {
        if (!spaceError.empty()) {
            failed.emplace_back(job, spaceError);
            continue;
        }
        if (durable) {
            const auto partPath = _index.PartPath(job->wanted->name);
            job->fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (job->fd < 0 || ::lseek(job->fd, static_cast<off_t>(job->offset), SEEK_SET) < 0) {
                failed.emplace_back(job, "cannot write bundle " + job->wanted->name + ": " + ErrnoText(errno));
                if (job->fd >= 0) ::close(job->fd), job->fd = -1;
                continue;
            }
            // A complete part file from an earlier run only needs its hash checked.
            if (job->offset == job->wanted->size) {
                Sha256 copy = job->hash;
                if (copy.Final() == job->wanted->sha256) {
                    batch._received[job->index].store(job->offset, std::memory_order_relaxed);
                    completeParts.push_back(job);
                    continue;
                }
                job->hash.Reset();
                job->offset = job->written = 0;
                if (::ftruncate(job->fd, 0) != 0 || ::lseek(job->fd, 0, SEEK_SET) < 0) {
                    failed.emplace_back(job, "cannot write bundle " + job->wanted->name + ": " + ErrnoText(errno));
                    continue;
                }
            }
        }
        batch._received[job->index].store(job->offset, std::memory_order_relaxed);
        start.push_back(job);
    }
    bool cancelled = false;
    {
        std::lock_guard lock(_mutex);
        cancelled = work->generation != _cancelGeneration;
        if (!cancelled)
            for (Job* job : start) Enqueue(job);
    }
    if (cancelled) {
        for (Job* job : start) failed.emplace_back(job, _cancelReason);
        start.clear();
    }
    Wake();
    for (auto& [job, why] : failed) {
        if (job->fd >= 0) ::close(job->fd), job->fd = -1;
        JobFinished(*job, false, why);
    }
    for (Job* job : readyWithoutTransfer) JobFinished(*job, true, {});
    for (Job* job : completeParts) SyncThenFinish(*job);
}

void Downloader::StartTransfer(Job& job) {
    Lane& lane = *job.lane;
    CURL* e = nullptr;
    if (!lane.idleHandles.empty()) {
        e = lane.idleHandles.back();
        lane.idleHandles.pop_back();
        curl_easy_reset(e);
    } else {
        e = curl_easy_init();
    }
    job.easy = e;
    job.firstData = true;
    job.rangeStart = -1;
    job.rangeMismatch = false;
    job.tooLarge = false;
    job.pending.clear();
    job.hashInline = !job.toMemory && job.fd < 0;
    if (!job.toMemory && !job.hashInline) {
        const uint64_t expected = job.wanted->size - job.offset;
        if (expected >= kChunkBytes) {
            job.pending = TakeBuffer();
        } else {
            job.pending.reserve(expected);
        }
    }
    curl_easy_setopt(e, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Downloader::WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Downloader::HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &job);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_options.connectTimeoutSeconds * 1000));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(_options.stallSeconds)));
    // A large receive buffer means fewer callbacks for big bundles; small ones would only pay for the memory.
    if (!job.toMemory && job.wanted->size >= (1u << 20)) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    if (!job.toMemory && job.offset > 0) {
        const std::string range = std::to_string(job.offset) + "-";
        curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
    }
    curl_multi_add_handle(lane.multi, e);
}

size_t Downloader::HeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto& job = *static_cast<Job*>(user);
    const size_t n = size * count;
    static constexpr char kName[] = "content-range:";
    if (n > sizeof kName && strncasecmp(data, kName, sizeof kName - 1) == 0) {
        std::string value(data + sizeof kName - 1, n - (sizeof kName - 1));
        const auto bytes = value.find("bytes");
        if (bytes != std::string::npos) job.rangeStart = std::strtol(value.c_str() + bytes + 5, nullptr, 10);
    }
    // A bundle's answer may not be larger than the catalogue says: refused before its body arrives.
    static constexpr char kLength[] = "content-length:";
    if (!job.toMemory && n > sizeof kLength && strncasecmp(data, kLength, sizeof kLength - 1) == 0) {
        long status = 0;
        curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
        const uint64_t length = std::strtoull(data + sizeof kLength - 1, nullptr, 10);
        const uint64_t room = job.wanted->size - (status == 206 ? std::min(job.offset, job.wanted->size) : 0);
        if ((status == 200 || status == 206) && length > room) {
            job.tooLarge = true;
            return 0;
        }
    }
    return n;
}

size_t Downloader::WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto& job = *static_cast<Job*>(user);
    return job.owner->OnBody(job, data, size * count);
}

size_t Downloader::OnBody(Job& job, const char* data, size_t n) {
    if (job.toMemory) {
        if (job.fetch->_body.size() + n > job.maxBytes) {
            job.tooLarge = true;
            return 0;
        }
        job.fetch->_body.append(data, n);
        return n;
    }
    if (job.sinkFailed.load(std::memory_order_relaxed)) return 0;
    DownloadBatch& batch = *job.work->batch;
    if (job.firstData) {
        long status = 0;
        curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
        if (job.offset > 0 && status == 200) {
            // The server ignored the range and sends the whole file: start the part file over.
            if (job.hashInline) {
                job.hash.Reset();
                job.written = 0;
            } else {
                std::lock_guard lock(job.sinkMutex);
                job.chunks.push_back({Downloader::Job::Chunk::Kind::Restart, {}, 0, {}});
            }
            job.offset = 0;
            batch._received[job.index].store(0, std::memory_order_relaxed);
        } else if (job.offset > 0 && status == 206 && job.rangeStart != static_cast<long>(job.offset)) {
            job.rangeMismatch = true;
            return 0;
        }
        job.firstData = false;
    }
    if (batch._received[job.index].load(std::memory_order_relaxed) + n > job.wanted->size) {
        job.tooLarge = true;  // stops at the first byte over the catalogue's size
        return 0;
    }
    if (job.hashInline) {
        job.hash.Update(std::string_view(data, n));
        job.written += n;
        batch._received[job.index].fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    {
        std::lock_guard lock(job.sinkMutex);
        if (job.queuedBytes > kPauseBytes) {
            job.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    job.pending.append(data, n);
    batch._received[job.index].fetch_add(n, std::memory_order_relaxed);
    if (job.pending.size() >= kChunkBytes) {
        std::string full = TakeBuffer();
        full.swap(job.pending);
        bool schedule = false;
        {
            std::lock_guard lock(job.sinkMutex);
            job.queuedBytes += full.size();
            job.chunks.push_back({Downloader::Job::Chunk::Kind::Data, std::move(full), 0, {}});
            schedule = !job.draining;
            job.draining = true;
        }
        if (schedule) PostTask([this, &job] { Drain(job); });
    }
    return n;
}

void Downloader::FinishTransfer(Job& job, int code) {
    long status = 0;
    curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(job.lane->multi, job.easy);
    job.lane->idleHandles.push_back(job.easy);  // reused by the next transfer
    job.easy = nullptr;
    const auto curlCode = static_cast<CURLcode>(code);
    if (job.toMemory) {
        FetchResult& r = *job.fetch;
        r._status = status;
        if (job.tooLarge) {
            r._error = "the file is larger than expected";
        } else if (curlCode != CURLE_OK) {
            r._error = DescribeFailure(curlCode, status);
        }
        r._done.store(true, std::memory_order_release);
        ForgetWork(job.work);  // frees the job
        return;
    }
    std::string failure;
    if (job.tooLarge) {
        failure = "the server sends more than the catalogue's " + std::to_string(job.wanted->size) + " bytes";
    } else if (job.rangeMismatch) {
        failure = "the server answered a resumed download with the wrong range";
        status = 416;
    } else if (curlCode != CURLE_OK && !job.sinkFailed) {
        failure = DescribeFailure(curlCode, status);
    }
    if (job.hashInline) {
        // Everything is hashed already: verify here rather than on a worker.
        {
            std::lock_guard lock(job.sinkMutex);
            job.draining = true;  // as a drain would be when it reaches the end
        }
        OnTransferEnded(job, 0, status, std::move(failure));
        return;
    }
    bool schedule = false;
    {
        std::lock_guard lock(job.sinkMutex);
        if (!job.pending.empty()) {
            job.queuedBytes += job.pending.size();
            job.chunks.push_back({Job::Chunk::Kind::Data, std::move(job.pending), 0, {}});
            job.pending = std::string();
        }
        job.chunks.push_back({Job::Chunk::Kind::End, {}, status, std::move(failure)});
        schedule = !job.draining;
        job.draining = true;
    }
    if (schedule) PostTask([this, &job] { Drain(job); });
}

// Worker: hashes and writes the chunks of one transfer, in order.
void Downloader::Drain(Job& job) {
    for (;;) {
        Job::Chunk chunk;
        bool unpause = false;
        {
            std::lock_guard lock(job.sinkMutex);
            if (job.chunks.empty()) {
                job.draining = false;
                return;
            }
            chunk = std::move(job.chunks.front());
            job.chunks.pop_front();
            job.queuedBytes -= chunk.bytes.size();
            if (job.paused && job.queuedBytes < kResumeBytes) {
                job.paused = false;
                unpause = true;
            }
        }
        if (unpause) {
            {
                std::lock_guard lock(_mutex);
                job.lane->unpause.push_back(&job);
            }
            Wake();
        }
        switch (chunk.kind) {
            case Job::Chunk::Kind::Restart:
                job.hash.Reset();
                job.written = 0;
                if (job.fd >= 0 && (::ftruncate(job.fd, 0) != 0 || ::lseek(job.fd, 0, SEEK_SET) < 0)) {
                    job.sinkError = "cannot write bundle " + job.wanted->name + ": " + ErrnoText(errno);
                    job.sinkFailed = true;
                }
                break;
            case Job::Chunk::Kind::Data: {
                if (job.sinkFailed) break;
                // Each slice is written while the hash has just brought it into the cache: the write's copy
                // into the page cache reads it from there, not from memory.
                for (size_t at = 0; at < chunk.bytes.size() && !job.sinkFailed; at += kSliceBytes) {
                    const char* slice = chunk.bytes.data() + at;
                    const size_t length = std::min(kSliceBytes, chunk.bytes.size() - at);
                    job.hash.Update(slice, length);
                    if (job.fd >= 0) WriteAll(job, slice, length);
                }
                job.written += chunk.bytes.size();
                GiveBuffer(std::move(chunk.bytes));
                break;
            }
            case Job::Chunk::Kind::End:
                OnTransferEnded(job, 0, chunk.status, std::move(chunk.failure));
                return;  // the job may have been requeued: its next chunks belong to a new drain
        }
    }
}

void Downloader::WriteAll(Job& job, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(job.fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            job.sinkError = error == ENOSPC ? "the disk is full: cannot write bundle " + job.wanted->name
                                            : "cannot write bundle " + job.wanted->name + ": " + ErrnoText(error);
            job.sinkFailed = true;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// Chunk buffers go round between the network thread and the workers: fresh megabyte allocations would cost a
// page fault per page, on the network thread, for every chunk.
std::string Downloader::TakeBuffer() {
    {
        std::lock_guard lock(_buffersMutex);
        if (!_buffers.empty()) {
            std::string b = std::move(_buffers.back());
            _buffers.pop_back();
            b.clear();
            return b;
        }
    }
    std::string b;
    b.reserve(kChunkBytes);
    return b;
}

void Downloader::GiveBuffer(std::string buffer) {
    if (buffer.capacity() < kChunkBytes) return;
    std::lock_guard lock(_buffersMutex);
    if (_buffers.size() < 64) _buffers.push_back(std::move(buffer));
}

void Downloader::OnTransferEnded(Job& job, int, long status, std::string failure) {
    {
        std::lock_guard lock(job.sinkMutex);
        job.draining = false;
    }
    const DownloadJob& wanted = *job.wanted;
    const auto partPath = _index.PartPath(wanted.name);
    auto closeFile = [&] {
        if (job.fd >= 0) ::close(job.fd), job.fd = -1;
    };
    auto startOver = [&]() -> bool {
        if (job.retried) return false;
        job.retried = true;
        job.hash.Reset();
        job.offset = job.written = 0;
        job.work->batch->_received[job.index].store(0, std::memory_order_relaxed);
        if (job.fd >= 0 && (::ftruncate(job.fd, 0) != 0 || ::lseek(job.fd, 0, SEEK_SET) < 0)) return false;
        Requeue(job);
        return true;
    };
    if (job.sinkFailed) {
        closeFile();
        std::error_code ec;
        std::filesystem::remove(partPath, ec);  // a full disk needs the space back
        JobFinished(job, false, job.sinkError);
        return;
    }
    if (!failure.empty()) {
        if (status == 416 && startOver()) return;
        closeFile();  // the part file stays for the next attempt to resume
        JobFinished(job, false, "bundle " + wanted.name + ": " + failure);
        return;
    }
    const Digest digest = job.hash.Final();
    if (job.written != wanted.size || digest != wanted.sha256) {
        if (startOver()) return;
        closeFile();
        std::error_code ec;
        std::filesystem::remove(partPath, ec);
        JobFinished(job, false,
                    "bundle " + wanted.name + " failed verification: " +
                        (job.written != wanted.size
                             ? "expected " + std::to_string(wanted.size) + " bytes, got " + std::to_string(job.written)
                             : std::string("its SHA-256 does not match the catalogue")));
        return;
    }
    SyncThenFinish(job);
}

// A verified file is synced as soon as it is complete, on threads of its own, while the other transfers go
// on: the batch's commit then only renames, syncs the directory once and rewrites the index. (One syncfs at
// the commit would be fewer calls, but it waits for every other writer on the file system too.)
void Downloader::SyncThenFinish(Job& job) {
    if (job.fd < 0) return JobFinished(job, true, {});
    {
        std::lock_guard lock(_mutex);
        ++_tasksInFlight;
    }
    _syncPool.Post([this, &job] {
        if (::fdatasync(job.fd) != 0) {
            const int error = errno;
            ::close(job.fd);
            job.fd = -1;
            JobFinished(job, false, "cannot save bundle " + job.wanted->name + ": " + ErrnoText(error));
        } else {
            JobFinished(job, true, {});
        }
        std::lock_guard lock(_mutex);
        --_tasksInFlight;
        _idle.notify_all();
    });
}

void Downloader::Requeue(Job& job) {
    bool cancelled = false;
    {
        std::lock_guard lock(_mutex);
        cancelled = job.work->generation != _cancelGeneration;
        if (!cancelled) Enqueue(&job);
    }
    if (cancelled) {
        if (job.fd >= 0) ::close(job.fd), job.fd = -1;
        JobFinished(job, false, _cancelReason);
        return;
    }
    Wake();
}

void Downloader::JobFinished(Job& job, bool ok, std::string error) {
    job.ok = ok;
    job.error = std::move(error);
    if (job.work->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::shared_ptr<Work> work;
        {
            std::lock_guard lock(_mutex);
            for (auto& w : _works)
                if (w.get() == job.work) work = w;
        }
        if (work) PostTask([this, work] { Commit(work); });
    }
}

// Worker: the batch's one durable commit point.
void Downloader::Commit(const std::shared_ptr<Work>& work) {
    DownloadBatch& batch = *work->batch;
    std::vector<Job*> good;
    for (auto& job : work->jobs)
        if (job->ok) good.push_back(job.get());
    if (_options.durableWrites && !good.empty()) {
        auto failAll = [&](const std::string& why) {
            for (Job* job : good) job->ok = false, job->error = why;
        };
        // Every good file's bytes are already on the disk (SyncThenFinish): only now may they take their names.
        for (Job* job : good)
            if (job->fd >= 0) ::close(job->fd), job->fd = -1;
        std::vector<CachedBundle> added;
        {
            for (Job* job : good) {
                const DownloadJob& wanted = *job->wanted;
                if (!job->adoptFinal &&
                    ::rename(_index.PartPath(wanted.name).c_str(), _index.BundlePath(wanted.name).c_str()) != 0) {
                    job->ok = false;
                    job->error = "cannot save bundle " + wanted.name + ": " + ErrnoText(errno);
                    continue;
                }
                added.push_back({wanted.name, wanted.size, wanted.sha256});
            }
            try {
                SyncDirectory(_index.BundleDir());
                _index.Commit(added, true);
            } catch (const ContentError& e) {
                failAll(std::string("cannot record the downloaded bundles: ") + e.what());
            }
        }
    }
    for (auto& job : work->jobs) {
        if (job->fd >= 0) ::close(job->fd), job->fd = -1;
        batch._ok[job->index] = job->ok ? 1 : 0;
        batch._errors[job->index] = job->error;
    }
    batch._done.store(true, std::memory_order_release);
    ForgetWork(work.get());
}

void Downloader::ForgetWork(Work* work) {
    std::shared_ptr<Work> last;  // released after the lock: it owns the jobs
    std::lock_guard lock(_mutex);
    for (auto it = _works.begin(); it != _works.end(); ++it) {
        if (it->get() == work) {
            last = std::move(*it);
            _works.erase(it);
            break;
        }
    }
    _idle.notify_all();
}

void Downloader::NetworkLoop(Lane& lane) {
    std::deque<Job*> queue;
    std::vector<Job*> active;
    for (;;) {
        std::vector<Job*> unpause;
        bool cancel = false;
        bool stopping = false;
        std::string reason;
        {
            std::lock_guard lock(_mutex);
            for (Job* job : lane.incoming) queue.push_back(job);
            lane.incoming.clear();
            unpause.swap(lane.unpause);
            cancel = std::exchange(lane.cancelRequested, false);
            reason = _cancelReason;
            stopping = _stopping;
        }
        if (cancel) {
            // Every transfer in flight ends now with the reason.
            for (Job* job : active) {
                if (job->toMemory) {
                    curl_multi_remove_handle(lane.multi, job->easy);
                    curl_easy_cleanup(job->easy);
                    job->easy = nullptr;
                    job->fetch->_error = reason;
                    job->fetch->_done.store(true, std::memory_order_release);
                    ForgetWork(job->work);
                    continue;
                }
                curl_multi_remove_handle(lane.multi, job->easy);
                curl_easy_cleanup(job->easy);
                job->easy = nullptr;
                bool schedule = false;
                {
                    std::lock_guard lock(job->sinkMutex);
                    job->pending.clear();
                    job->chunks.push_back({Job::Chunk::Kind::End, {}, 0, reason});
                    schedule = !job->draining;
                    job->draining = true;
                }
                if (schedule) {
                    Job* j = job;
                    PostTask([this, j] { Drain(*j); });
                }
            }
            active.clear();
            for (Job* job : queue) {
                if (job->toMemory) {
                    job->fetch->_error = reason;
                    job->fetch->_done.store(true, std::memory_order_release);
                    ForgetWork(job->work);
                    continue;
                }
                if (job->fd >= 0) ::close(job->fd), job->fd = -1;
                JobFinished(*job, false, reason);
            }
            queue.clear();
        }
        if (stopping && active.empty() && queue.empty()) break;

        for (Job* job : unpause)
            if (job->easy) curl_easy_pause(job->easy, CURLPAUSE_CONT);
        while (static_cast<int>(active.size()) < lane.maxConcurrent && !queue.empty()) {
            Job* job = queue.front();
            queue.pop_front();
            StartTransfer(*job);
            active.push_back(job);
        }

        int running = 0;
        curl_multi_perform(lane.multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(lane.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Job* job = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &job);
            const CURLcode code = msg->data.result;
            std::erase(active, job);
            FinishTransfer(*job, code);
        }
        // Bounded by curl's own timer, and kept short while transfers run: waiting on sockets alone sometimes
        // misses the moment a finished connection can take the next request, and each miss costs a whole wait.
        // Idle, the thread sleeps until Wake().
        // Queued work that can start now means no wait at all.
        const bool canStart = !queue.empty() && static_cast<int>(active.size()) < lane.maxConcurrent;
        const long cap = canStart ? 0 : active.empty() ? 200 : 2;
        long timeout = -1;
        curl_multi_timeout(lane.multi, &timeout);
        if (timeout < 0 || timeout > cap) timeout = cap;
        if (timeout > 0) curl_multi_poll(lane.multi, nullptr, 0, static_cast<int>(timeout), nullptr);
    }
}

}  // namespace engine::content
