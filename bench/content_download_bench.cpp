// The content downloader against plain libcurl loops, all on the same loopback server in the same run.
// Files: 1,000 bundles of 10 KB ("small") and 20 of 10 MB ("large"). Baselines (8 transfers in flight, one
// thread, the same receive buffer as ours), each its own benchmark so that repetitions interleave:
//   bare     bodies discarded
//   hashing  each body hashed on the loop's own thread as it arrives and checked at its end, nothing written:
//            what ours must do with durable writes off, so its gap to bare is the price of verification
//   naive    each body hashed and written on the loop's own thread, synced as ours are: the file's data
//            (fdatasync) when it is complete, renamed, and the directory synced once at the end
// Measured (ratios per repetition, median with min and max):
//   (a) ours with verification and durable writes vs naive      targets: 3x the rate (small), 1.5x (large)
//   (b) the longest frame while a 200 MB download runs           target: 5 ms or less of download work
//   (c) ours with durable writes off vs bare                     target: 0.95 or better
//       and vs the hashing loop, for the share of the gap that is the hash itself
//   (d) reading the progress of a 1,000-file batch (ReceivedTotal): its cost as a share of a 60 Hz frame,
//       and downloads of the small files reading it every loop of their wait against the same wait without,
//       run in pairs back to back within one repetition                               target: 5% or less
//   (e) the hash alone, in GB/s, on one thread (10 KB and 10 MB messages)
// Every download run also reports the CPU time the whole process spent on it (cpu_ms: server threads included,
// the same server for every side), which shows what the verification costs where the wall time hides it.
#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "bench/bench_table.h"
#include "engine/content/cache_index.h"
#include "engine/content/catalog_data.h"
#include "engine/content/content_catalog.h"
#include "engine/content/downloader.h"
#include "engine/content/sha256.h"
#include "engine/content/task_pool.h"
#include "engine/core/engine.h"
#include "engine/net/http_client.h"

using namespace engine::content;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInFlight = 8;

struct File {
    std::string name;
    std::string bytes;
    Digest sha{};
};

class Server {
public:
    Server() {
        _server.set_keep_alive_max_count(1000000);
        _server.set_tcp_nodelay(true);  // headers and body are separate writes: no 40 ms Nagle stalls
        _server.set_socket_options([this](int fd) {
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            _listenFd = fd;
        });
        _server.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = _files.find(req.matches[1]);
            if (it == _files.end()) {
                res.status = 404;
                return;
            }
            const std::string* body = it->second;
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(body->data() + offset, std::min<size_t>(length, 1 << 20));
                                     });
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        // cpp-httplib listens with a backlog of 5: eight simultaneous connects would lose SYNs to 1 s retries.
        ::listen(_listenFd, 1024);
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        _server.stop();
        _thread.join();
    }
    void Add(const std::string& name, const std::string* bytes) { _files[name] = bytes; }
    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(_port) + "/" + name; }

private:
    httplib::Server _server;
    std::map<std::string, const std::string*> _files;  // filled before the first request
    int _port = 0;
    int _listenFd = -1;
    std::thread _thread;
};

struct Data {
    std::vector<File> small, large;
    std::map<std::string, const std::string*> extra;  // catalogue files for the frame benchmark
    std::filesystem::path dir;
    Data() {
        std::mt19937_64 rng(1);
        auto make = [&](const std::string& prefix, int count, size_t size, std::vector<File>& out) {
            for (int i = 0; i < count; ++i) {
                File f;
                f.name = prefix + std::to_string(i) + ".bundle";
                f.bytes.resize(size);
                for (size_t k = 0; k + 8 <= size; k += 8) {
                    const uint64_t v = rng();
                    std::memcpy(f.bytes.data() + k, &v, 8);
                }
                f.sha = Sha256Of(f.bytes);
                out.push_back(std::move(f));
            }
        };
        make("small", 1000, 10 * 1024, small);
        make("large", 20, 10u << 20, large);
        std::string pattern = (std::filesystem::temp_directory_path() / "download-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        engine::net::InitializeCurl();
    }
    ~Data() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path Fresh(const std::string& name) {
        auto p = dir / name;
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
        std::filesystem::create_directories(p);
        return p;
    }
};

Data& D() {
    static Data d;
    return d;
}

// A fresh server for every measured run, baseline or ours: nothing one run leaves in the server (idle keep-alive
// workers, queued connections) can slow the next one, so every run starts from the same state.
std::unique_ptr<Server> ServeAll() {
    auto server = std::make_unique<Server>();
    for (auto& f : D().small) server->Add(f.name, &f.bytes);
    for (auto& f : D().large) server->Add(f.name, &f.bytes);
    for (auto& [name, bytes] : D().extra) server->Add(name, bytes);
    return server;
}

// --- the baselines: one curl multi loop on this thread ------------------------------------------------------

// CPU seconds the whole process has used so far, every thread included.
double ProcessCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// One measured run: its wall time, and the CPU time of the process over the same span.
struct RunTime {
    double wall = 0, cpu = 0;
};
void Record(benchmark::State& state, RunTime t) {
    state.SetIterationTime(t.wall);
    state.counters["cpu_ms"] = t.cpu * 1e3;
}

enum class Loop { Bare, Hashing, Naive };

struct Sink {
    int fd = -1;
    Sha256 hash;
    std::filesystem::path tmp, final;
};

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}
size_t HashOnly(char* data, size_t size, size_t count, void* user) {
    static_cast<Sink*>(user)->hash.Update(data, size * count);
    return size * count;
}
size_t WriteDurably(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    const size_t n = size * count;
    s->hash.Update(data, n);
    return ::write(s->fd, data, n) == static_cast<ssize_t>(n) ? n : 0;
}

RunTime CurlLoop(const std::vector<File>& files, Loop kind, const std::filesystem::path* durableDir = nullptr) {
    auto server = ServeAll();
    std::vector<Sink> sinks(kind == Loop::Bare ? 0 : files.size());
    std::vector<std::string> urls;
    for (const File& f : files) urls.push_back(server->Url(f.name));
    const double cpuStart = ProcessCpuSeconds();
    const auto start = Clock::now();
    CURLM* multi = curl_multi_init();  // the loop itself keeps kInFlight transfers: no connection cap needed
    size_t next = 0, done = 0;
    int active = 0;
    auto add = [&](size_t i) {
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(i));
        // The receive buffer ours uses for large bodies: the loops differ only in what they do with the bytes.
        if (files[i].bytes.size() >= (1u << 20)) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
        if (kind == Loop::Naive) {
            Sink& s = sinks[i];
            s.final = *durableDir / files[i].name;
            s.tmp = s.final.string() + ".tmp";
            s.fd = ::open(s.tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteDurably);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
        } else if (kind == Loop::Hashing) {
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HashOnly);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &sinks[i]);
        } else {
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Discard);
        }
        curl_multi_add_handle(multi, e);
        ++active;
    };
    while (done < files.size()) {
        while (active < kInFlight && next < files.size()) add(next++);
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE) continue;
            void* p = nullptr;
            curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &p);
            const size_t i = reinterpret_cast<size_t>(p);
            if (kind != Loop::Bare && sinks[i].hash.Final() != files[i].sha) std::abort();
            if (kind == Loop::Naive) {
                Sink& s = sinks[i];
                ::fdatasync(s.fd);
                ::close(s.fd);
                std::filesystem::rename(s.tmp, s.final);
            }
            curl_multi_remove_handle(multi, m->easy_handle);
            curl_easy_cleanup(m->easy_handle);
            --active;
            ++done;
        }
        long timeout = -1;  // curl's own timer and a short cap bound the wait, as in our downloader
        curl_multi_timeout(multi, &timeout);
        if (timeout < 0 || timeout > 2) timeout = 2;
        if (done < files.size() && timeout > 0) curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout), nullptr);
    }
    if (kind == Loop::Naive) {
        const int dirFd = ::open(durableDir->c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(dirFd);
        ::close(dirFd);
    }
    curl_multi_cleanup(multi);
    return {std::chrono::duration<double>(Clock::now() - start).count(), ProcessCpuSeconds() - cpuStart};
}

// --- ours ---------------------------------------------------------------------------------------------------

RunTime Ours(const std::vector<File>& files, bool durable, bool pollProgress, const std::string& dirName) {
    auto server = ServeAll();
    const auto cache = D().Fresh(dirName);
    CacheIndex index(cache);
    index.Load();
    TaskPool pool(4);
    DownloaderOptions options;
    options.maxConcurrent = kInFlight;
    options.durableWrites = durable;
    Downloader downloader(index, pool, options);
    std::vector<DownloadJob> jobs;
    for (const File& f : files) jobs.push_back({f.name, server->Url(f.name), f.bytes.size(), f.sha});
    const double cpuStart = ProcessCpuSeconds();
    const auto start = Clock::now();
    auto batch = downloader.Start(std::move(jobs));
    uint64_t seen = 0;
    while (!batch->IsDone()) {
        // The same wait either way; only the progress read differs.
        if (pollProgress) benchmark::DoNotOptimize(seen = batch->ReceivedTotal());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const RunTime t{std::chrono::duration<double>(Clock::now() - start).count(), ProcessCpuSeconds() - cpuStart};
    if (!batch->AllSucceeded()) std::fprintf(stderr, "download failed: %s\n", batch->FirstError().c_str());
    return t;
}

const std::vector<File>& FilesOf(const benchmark::State& state) {
    return state.range(0) == 0 ? D().small : D().large;
}

void BM_Bare(benchmark::State& state) {
    for (auto _ : state) Record(state, CurlLoop(FilesOf(state), Loop::Bare));
}
void BM_BareHashing(benchmark::State& state) {
    for (auto _ : state) Record(state, CurlLoop(FilesOf(state), Loop::Hashing));
}
void BM_Naive(benchmark::State& state) {
    for (auto _ : state) {
        const auto naiveDir = D().Fresh("naive");
        Record(state, CurlLoop(FilesOf(state), Loop::Naive, &naiveDir));
    }
}
void BM_OursDurable(benchmark::State& state) {
    for (auto _ : state) Record(state, Ours(FilesOf(state), true, false, "ours"));
}
void BM_OursNoDurableWrites(benchmark::State& state) {
    for (auto _ : state) Record(state, Ours(FilesOf(state), false, false, "nodurable"));
}
// (d) The cost of reading progress on the waiting thread: runs with and without the read, in pairs back to back
// (the order turning each time), so that both sides of each pair meet the same machine; the ratio of their sums.
void BM_ProgressReadCost(benchmark::State& state) {
    constexpr int kPairs = 6;
    double with = 0, without = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            const bool readFirst = i % 2 == 0;
            const double a = Ours(D().small, false, readFirst, "nodurable").wall;
            const double b = Ours(D().small, false, !readFirst, "nodurable").wall;
            with += readFirst ? a : b;
            without += readFirst ? b : a;
        }
        state.SetIterationTime(with + without);
    }
    state.counters["time_ratio"] = with / without;
}

// (e) The hash alone: one message of the bundle's size, hashed on this thread.
void BM_Sha256(benchmark::State& state) {
    const std::string& bytes = FilesOf(state).front().bytes;
    for (auto _ : state) benchmark::DoNotOptimize(Sha256Of(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["GB_per_s"] =
        benchmark::Counter(static_cast<double>(bytes.size()) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// (d) The read itself: what ReceivedTotal costs on a 1,000-file batch, as a share of a 60 Hz frame.
void BM_ProgressRead(benchmark::State& state) {
    std::vector<DownloadJob> jobs;
    for (const File& f : D().small) jobs.push_back({f.name, "http://127.0.0.1:1/" + f.name, f.bytes.size(), f.sha});
    DownloadBatch batch(std::move(jobs));
    for (auto _ : state) benchmark::DoNotOptimize(batch.ReceivedTotal());
    state.counters["share_of_frame"] =
        benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// (b) The whole catalogue on an engine: frames while 200 MB download; what a frame spends on it.
void BM_LongestFrameDuring200MB(benchmark::State& state) {
    auto& d = D();
    const auto remote = d.Fresh("remote-content");
    CatalogData catalog;
    catalog.buildTarget = "Android";
    for (const File& f : d.large) {
        catalog.bundles.push_back({f.name, f.bytes.size(), ToHex(f.sha), {}});
        catalog.entries.push_back({f.name, "text", {"big"}, f.name, "data.bin", {}});
    }
    static std::string json, hash;
    json = WriteCatalogJson(catalog);
    hash = ToHex(Sha256Of(json));
    d.extra["catalog.json"] = &json;
    d.extra["catalog.hash"] = &hash;
    double longest = 0, total = 0;
    size_t frames = 0;
    for (auto _ : state) {
        auto server = ServeAll();
        engine::Engine engine;
        ContentCatalog content(engine);
        ContentCatalogOptions options;
        options.cacheDir = d.Fresh("frame-cache");
        options.builtInDir = remote;  // nothing built in
        options.remoteLoadPath = server->Url("");
        options.remoteLoadPath.pop_back();  // no trailing slash
        auto wait = [&](auto op) {
            while (!op->IsDone()) engine.Step(1.0 / 60.0);
            return op;
        };
        wait(content.Initialize(options));
        wait(content.UpdateCatalogs({"remote"}));
        auto locations = wait(content.LoadLocations("big"));
        const auto start = Clock::now();
        auto download = content.DownloadDependencies(locations->Result());
        while (!download->IsDone()) {
            const auto frameStart = Clock::now();
            engine.Step(1.0 / 60.0);
            benchmark::DoNotOptimize(download->GetDownloadStatus());
            const double frame = std::chrono::duration<double>(Clock::now() - frameStart).count();
            longest = std::max(longest, frame);
            total += frame;
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the rest of a frame's work
        }
        if (!download->Succeeded()) state.SkipWithError(download->Error().c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_frame_ms"] = longest * 1e3;
    state.counters["mean_frame_ms"] = frames ? total / static_cast<double>(frames) * 1e3 : 0;
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

void Sets(benchmark::internal::Benchmark* b) {
    b->ArgName("large")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK(BM_Bare)->Apply(Sets);
BENCHMARK(BM_BareHashing)->Apply(Sets);
BENCHMARK(BM_Naive)->Apply(Sets);
BENCHMARK(BM_OursDurable)->Apply(Sets);
BENCHMARK(BM_OursNoDurableWrites)->Apply(Sets);
BENCHMARK(BM_ProgressReadCost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProgressRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha256)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongestFrameDuring200MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    bench::Table table;
    // Rates: baseline time over ours (above 1: ours is faster).
    table.Ratio("download durable / naive rate, small", "BM_Naive/large:0", "BM_OursDurable/large:0",
                bench::AtLeast(3.0));
    table.Ratio("download durable / naive rate, large", "BM_Naive/large:1", "BM_OursDurable/large:1",
                bench::AtLeast(1.5));
    table.Ratio("download no-durable / bare rate, small", "BM_Bare/large:0", "BM_OursNoDurableWrites/large:0",
                bench::AtLeast(0.95));
    table.Ratio("download no-durable / bare rate, large", "BM_Bare/large:1", "BM_OursNoDurableWrites/large:1",
                bench::AtLeast(0.95));
    table.Ratio("download no-durable / hashing loop rate, small", "BM_BareHashing/large:0",
                "BM_OursNoDurableWrites/large:0", bench::AtLeast(0.95));
    table.Ratio("download no-durable / hashing loop rate, large", "BM_BareHashing/large:1",
                "BM_OursNoDurableWrites/large:1", bench::AtLeast(0.95));
    table.Ratio("download hashing loop / bare rate, small", "BM_Bare/large:0", "BM_BareHashing/large:0", bench::Info());
    table.Ratio("download hashing loop / bare rate, large", "BM_Bare/large:1", "BM_BareHashing/large:1", bench::Info());
    table.Ratio("download no-durable / bare CPU, large", "BM_OursNoDurableWrites/large:1", "BM_Bare/large:1",
                bench::Info(), bench::Counter("cpu_ms"));
    table.Ratio("download hashing loop / bare CPU, large", "BM_BareHashing/large:1", "BM_Bare/large:1", bench::Info(),
                bench::Counter("cpu_ms"));
    table.Figure("SHA-256 alone, 10 KB messages (GB/s)", "BM_Sha256/large:0", bench::Info(),
                 bench::Counter("GB_per_s"));
    table.Figure("SHA-256 alone, 10 MB messages (GB/s)", "BM_Sha256/large:1", bench::Info(),
                 bench::Counter("GB_per_s"));
    table.Figure("download progress read cost (time ratio)", "BM_ProgressReadCost", bench::AtMost(1.05),
                 bench::Counter("time_ratio"));
    table.Figure("download progress read, 1,000 files / 60 Hz frame", "BM_ProgressRead", bench::AtMost(0.05),
                 bench::Counter("share_of_frame"));
    table.Figure("download longest frame during 200 MB (ms)", "BM_LongestFrameDuring200MB", bench::AtMost(5.0),
                 bench::Counter("longest_frame_ms"));
    return bench::Main(argc, argv, table);
}
