// The content catalogue's load and query costs, against RapidJSON parsing the same bytes in the same run.
// A catalogue of 20,000 entries (about 6 MB of JSON):
//   cold load  (Catalog::Parse, JSON to queryable catalogue)        target: at most 1.25 x RapidJSON's parse
//   next start (the snapshot kept for an unchanged catalogue, read
//               from disk and checked)                              target: at most 0.3 x RapidJSON's parse
//   a three-label intersection query                                (time)
// Each benchmark reports its ratio to the RapidJSON parse measured here ("vs_rapidjson").
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "engine/content/catalog.h"
#include "engine/content/catalog_data.h"
#include "engine/content/catalog_store.h"
#include "engine/content/durable_file.h"
#include "engine/content/sha256.h"

using namespace engine::content;

namespace {

struct Fixture {
    std::string json;
    std::string hash;
    std::filesystem::path dir;
    double rapidjsonSeconds = 0;

    Fixture() {
        std::mt19937 rng(42);
        CatalogData d;
        d.buildTarget = "Android";
        for (int b = 0; b < 200; ++b) {
            char name[64];
            std::snprintf(name, sizeof name, "group%03d_%016x.bundle", b, static_cast<unsigned>(rng()));
            d.bundles.push_back({name, 1000000u + rng() % 1000000u, ToHex(Sha256Of(name)), {}});
        }
        static const char* types[] = {"text", "sprite", "template", "audio", "localization"};
        for (int e = 0; e < 20000; ++e) {
            CatalogEntry entry;
            char address[96];
            std::snprintf(address, sizeof address, "content/area_%02d/section_%03d/item_%05d_variant", e % 37, e % 211,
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
                std::snprintf(dep, sizeof dep, "content/area_%02d/section_%03d/item_%05d_variant", (e - 7) % 37,
                              (e - 7) % 211, e - 7);
                entry.dependencies.push_back(dep);
            }
            d.entries.push_back(std::move(entry));
        }
        json = WriteCatalogJson(std::move(d));
        hash = ToHex(Sha256Of(json));
        std::string pattern = (std::filesystem::temp_directory_path() / "catalog-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(dir / "builtin");
        std::filesystem::create_directories(dir / "cache");
        WriteFileAtomically(dir / "builtin" / "catalog.json", json, false);
        WriteFileAtomically(dir / "builtin" / "catalog.hash", hash, false);
        // Best of several runs: a stable baseline for the ratios.
        rapidjsonSeconds = 1e9;
        for (int i = 0; i < 15; ++i) {
            const auto start = std::chrono::steady_clock::now();
            rapidjson::Document doc;
            doc.Parse(json.data(), json.size());
            benchmark::DoNotOptimize(doc.IsObject());
            rapidjsonSeconds = std::min(
                rapidjsonSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

void Report(benchmark::State& state, double seconds) {
    state.counters["vs_rapidjson"] = seconds / Data().rapidjsonSeconds;
    state.counters["json_MB"] = static_cast<double>(Data().json.size()) / 1e6;
}

template <class F>
double Timed(benchmark::State& state, F&& f) {
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        best = std::min(best, s);
    }
    return best;
}

void BM_RapidJsonParse(benchmark::State& state) {
    const std::string& json = Data().json;
    Report(state, Timed(state, [&] {
               rapidjson::Document doc;
               doc.Parse(json.data(), json.size());
               benchmark::DoNotOptimize(doc.IsObject());
           }));
}

void BM_CatalogColdLoad(benchmark::State& state) {
    const std::string& json = Data().json;
    Report(state, Timed(state, [&] { benchmark::DoNotOptimize(Catalog::Parse(json, "catalog.json")); }));
}

// What the next start does for an unchanged catalogue: read catalog.hash and the snapshot, check, use.
void BM_CatalogNextStart(benchmark::State& state) {
    const auto& f = Data();
    LoadBuiltInCatalog(f.dir / "builtin", f.dir / "cache");  // leaves the snapshot behind
    Report(state, Timed(state, [&] {
               auto c = LoadBuiltInCatalog(f.dir / "builtin", f.dir / "cache");
               if (!c.catalog) state.SkipWithError("no catalogue");
               benchmark::DoNotOptimize(c.catalog);
           }));
}

void BM_CatalogThreeLabelIntersection(benchmark::State& state) {
    auto c = Catalog::Parse(Data().json, "catalog.json");
    const std::vector<std::string> labels = {"label_7", "preload", "lang_1"};
    size_t found = 0;
    Timed(state, [&] {
        auto r = c->EntriesWithAllLabels(labels);
        found = r.size();
        benchmark::DoNotOptimize(r.data());
    });
    state.counters["matches"] = static_cast<double>(found);
}

}  // namespace

BENCHMARK(BM_RapidJsonParse)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CatalogColdLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CatalogNextStart)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CatalogThreeLabelIntersection)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK_MAIN();
