// The content catalogue's load and query costs at 2,000, 20,000 and 200,000 entries (about 0.6, 6 and 61 MB
// of JSON), each against RapidJSON parsing the same bytes from memory in the same run (the baseline).
//   cold load   the product's whole path with no snapshot yet: read catalog.json, parse, index, write the
//               snapshot for the next start (LoadBuiltInCatalog)                 target: at most 1.0 x
//   next start  the same call for an unchanged catalogue: read the snapshot, check its checksum, use it
//                                                                                target: at most 0.1 x
//   a three-label intersection query                                             (time, for reference)
//   first load  the cold load as the first thing a fresh process does (no parser buffers, no kept blocks,
//               every page new), against RapidJSON's parse in a fresh process of its own (each run as a
//               child of this program)                                          (ratio, for reference)
// The files are in the page cache, as they are right after install or an update.
#include <rapidjson/document.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "bench/bench_table.h"
#include "engine/content/catalog.h"
#include "engine/content/catalog_data.h"
#include "engine/content/catalog_store.h"
#include "engine/content/durable_file.h"
#include "engine/content/sha256.h"

using namespace engine::content;

extern char** environ;

namespace {

struct Fixture {
    std::string json;
    std::filesystem::path dir;

    explicit Fixture(int entries) {
        std::mt19937 rng(42);
        CatalogData d;
        d.buildTarget = "Android";
        const int bundles = std::max(10, entries / 100);
        for (int b = 0; b < bundles; ++b) {
            char name[64];
            std::snprintf(name, sizeof name, "group%04d_%016x.bundle", b, static_cast<unsigned>(rng()));
            d.bundles.push_back({name, 1000000u + rng() % 1000000u, ToHex(Sha256Of(name)), {}});
        }
        static const char* types[] = {"text", "sprite", "template", "audio", "localization"};
        for (int e = 0; e < entries; ++e) {
            CatalogEntry entry;
            char address[96];
            std::snprintf(address, sizeof address, "content/area_%02d/section_%03d/item_%06d_variant", e % 37, e % 211,
                          e);
            entry.address = address;
            entry.type = types[e % 5];
            for (int l = 0; l < 4 + e % 3; ++l) entry.labels.push_back("label_" + std::to_string(rng() % 48));
            entry.labels.push_back(e % 2 ? "preload" : "ondemand");
            entry.labels.push_back("lang_" + std::to_string(e % 4));
            entry.bundle = d.bundles[static_cast<size_t>(e) % d.bundles.size()].name;
            entry.path = std::string("assets/") + address + ".asset";
            if (e > 10 && e % 3 == 0) {
                char dep[96];
                std::snprintf(dep, sizeof dep, "content/area_%02d/section_%03d/item_%06d_variant", (e - 7) % 37,
                              (e - 7) % 211, e - 7);
                entry.dependencies.push_back(dep);
            }
            d.entries.push_back(std::move(entry));
        }
        json = WriteCatalogJson(std::move(d));
        std::string pattern = (std::filesystem::temp_directory_path() / "catalog-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(dir / "builtin");
        std::filesystem::create_directories(dir / "cache");
        WriteFileAtomically(dir / "builtin" / "catalog.json", json, false);
        WriteFileAtomically(dir / "builtin" / "catalog.hash", ToHex(Sha256Of(json)), false);
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path Snapshot() const { return dir / "cache" / "builtin.snapshot"; }
};

Fixture& Data(int entries) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[entries];
    if (!f) f = std::make_unique<Fixture>(entries);
    return *f;
}

void Counters(benchmark::State& state, const Fixture& f) {
    state.counters["json_MB"] = static_cast<double>(f.json.size()) / 1e6;
}

void BM_RapidJsonParse(benchmark::State& state) {
    const Fixture& f = Data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(f.json.data(), f.json.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    Counters(state, f);
}

void BM_CatalogColdLoad(benchmark::State& state) {
    const Fixture& f = Data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(f.Snapshot());
        state.ResumeTiming();
        auto c = LoadBuiltInCatalog(f.dir / "builtin", f.dir / "cache");
        if (!c.catalog) state.SkipWithError("no catalogue");
        benchmark::DoNotOptimize(c.catalog);
    }
    if (!std::filesystem::exists(f.Snapshot())) state.SkipWithError("no snapshot written");
    Counters(state, f);
}

void BM_CatalogNextStart(benchmark::State& state) {
    const Fixture& f = Data(static_cast<int>(state.range(0)));
    LoadBuiltInCatalog(f.dir / "builtin", f.dir / "cache");  // leaves the snapshot behind
    for (auto _ : state) {
        auto c = LoadBuiltInCatalog(f.dir / "builtin", f.dir / "cache");
        if (!c.catalog) state.SkipWithError("no catalogue");
        benchmark::DoNotOptimize(c.catalog);
    }
    Counters(state, f);
}

void BM_CatalogThreeLabelIntersection(benchmark::State& state) {
    const Fixture& f = Data(static_cast<int>(state.range(0)));
    auto c = Catalog::Parse(f.json, "catalog.json");
    const std::vector<std::string> labels = {"label_7", "preload", "lang_1"};
    size_t found = 0;
    for (auto _ : state) {
        auto r = c->EntriesWithAllLabels(labels);
        found = r.size();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["matches"] = static_cast<double>(found);
}

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The child side of the first-load cases: one load of the fixture in `dir` ("catalog": the product's cold
// load; "rapidjson": the parse of catalog.json's bytes, read beforehand), its seconds on stdout.
int FirstLoad(const std::string& what, const std::filesystem::path& dir) {
    double seconds = 0;
    if (what == "catalog") {
        std::filesystem::remove(dir / "cache" / "builtin.snapshot");
        const double start = Now();
        auto c = LoadBuiltInCatalog(dir / "builtin", dir / "cache");
        seconds = Now() - start;
        if (!c.catalog) return 1;
    } else {
        const std::string json = ReadWholeFile(dir / "builtin" / "catalog.json");
        const double start = Now();
        rapidjson::Document doc;
        doc.Parse(json.data(), json.size());
        seconds = Now() - start;
        if (!doc.IsObject()) return 1;
    }
    std::printf("%.9f\n", seconds);
    return 0;
}

// Runs this program again for one first load; the seconds it measured, or a negative value on failure.
double TimeInFreshProcess(const char* what, const Fixture& f) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string dir = f.dir.string();
    char self[] = "/proc/self/exe", flag[] = "--first-load";
    std::string kind = what;
    char* argv[] = {self, flag, kind.data(), const_cast<char*>(dir.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::atof(text.c_str());
}

void FirstLoadCase(benchmark::State& state, const char* what) {
    const Fixture& f = Data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const double seconds = TimeInFreshProcess(what, f);
        if (seconds < 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    Counters(state, f);
}
void BM_RapidJsonFirstParse(benchmark::State& state) {
    FirstLoadCase(state, "rapidjson");
}
void BM_CatalogFirstColdLoad(benchmark::State& state) {
    FirstLoadCase(state, "catalog");
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(2000)->Arg(20000)->Arg(200000);
}

}  // namespace

BENCHMARK(BM_RapidJsonParse)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogColdLoad)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogNextStart)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogThreeLabelIntersection)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJsonFirstParse)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogFirstColdLoad)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--first-load") return FirstLoad(argv[2], argv[3]);
    bench::Table table;
    const std::pair<const char*, const char*> sizes[] = {{"2000", "2k"}, {"20000", "20k"}, {"200000", "200k"}};
    for (auto [arg, label] : sizes) {
        const std::string base = std::string("BM_RapidJsonParse/") + arg;
        table.Ratio(std::string("catalogue cold load / RapidJSON, ") + label, std::string("BM_CatalogColdLoad/") + arg,
                    base, bench::AtMost(1.0));
        table.Ratio(std::string("catalogue next start / RapidJSON, ") + label,
                    std::string("BM_CatalogNextStart/") + arg, base, bench::AtMost(0.1));
    }
    for (auto [arg, label] : sizes)
        table.Ratio(std::string("catalogue first load / RapidJSON's, ") + label,
                    std::string("BM_CatalogFirstColdLoad/") + arg, std::string("BM_RapidJsonFirstParse/") + arg,
                    bench::Info());
    // Growth: cold load per entry at 200k over 2k (1.0 is linear).
    table.Ratio("catalogue cold load per entry 200k / 2k", "BM_CatalogColdLoad/200000", "BM_CatalogColdLoad/2000",
                bench::AtMost(1.3), bench::Seconds, 0.01);
    return bench::Main(argc, argv, table);
}
