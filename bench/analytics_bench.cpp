// Logging an analytics event on the frame thread, against formatting the same line alone (the least any
// logger must do), and a sustained load of 10,000 events a second for 10 seconds with the frame-side cost of
// every 60 Hz frame measured. The writer thread appends to a file and posts batches to the dev server's
// intake on loopback meanwhile in the sustained run (the short ones write the file only).
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true for medians of interleaved
// repetitions; min and max are reported with them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/core/engine.h"
#include "engine/script/host_dictionary.h"
#include "engine/services/simulated_analytics.h"
#include "host/services/firebase_manager.h"
#include "tools/devserver/dev_server.h"

namespace {

namespace fs = std::filesystem;
using engine::services::AnalyticsParameter;

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// A dev server and an analytics client posting to it, for one benchmark.
struct Setup {
    explicit Setup(bool post = true) {
        dir = fs::temp_directory_path() / ("analytics-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const int port = server.Start({.root = dir, .port = 0, .verifyKey = "benchKey0123456789abcdefghijklmn"});
        const std::string address = "http://127.0.0.1:" + std::to_string(port);
        client = std::make_unique<engine::services::SimulatedAnalytics>(engine::services::SimulatedAnalyticsOptions{
            .eventsFile = dir / "analytics.jsonl", .intakeAddress = post ? address : "", .deviceId = "bench"});
        client->RecordCalls(false);
    }
    ~Setup() {
        client.reset();
        server.Stop();
        fs::remove_all(dir);
    }
    fs::path dir;
    devserver::DevServer server;
    std::unique_ptr<engine::services::SimulatedAnalytics> client;
};

const std::vector<AnalyticsParameter> kParameters = {
    {"button", std::string("ShopButton")}, {"screen", std::string("LobbyWindow")}, {"count", int64_t{3}}};

void BM_FormatLineOnly(benchmark::State& state) {
    // The baseline: the same JSON line built in a string, handed to no one.
    for (auto _ : state) {
        std::string line = R"({"t":1900000000000,"event":"ui_interact","params":{)";
        line += R"("button":"ShopButton","screen":"LobbyWindow","count":3}})";
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_FormatLineOnly)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);

// A fixed number of iterations: the writer behind keeps every line, so an open-ended run only grows the file.
void BM_LogEvent(benchmark::State& state) {
    Setup setup(false);
    for (auto _ : state) setup.client->LogEvent("ui_interact", kParameters);
}
BENCHMARK(BM_LogEvent)->Iterations(200'000)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);

// What a script's event costs on the frame thread: the host dictionary's conversion, then the client.
void BM_LogEventFromDictionary(benchmark::State& state) {
    Setup setup(false);
    engine::script::HostDictionary data;
    data.Set("button", std::string("ShopButton"));
    data.Set("screen", std::string("LobbyWindow"));
    data.Set("count", int64_t{3});
    for (auto _ : state) {
        auto parameters = Mobile::Analytic::FirebaseManager::ConvertLuaDataToParameter(data);
        setup.client->LogEvent("ui_interact", parameters);
    }
}
BENCHMARK(BM_LogEventFromDictionary)->Iterations(200'000)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);

// 10,000 events a second for 10 seconds in 60 Hz frames, paced by the real clock: the counters give the
// frame-side logging time of the worst frame and how many frames spent more than 1 ms.
void BM_SustainedTenThousandASecond(benchmark::State& state) {
    Setup setup;
    using Clock = std::chrono::steady_clock;
    constexpr int kFrames = 600;  // 10 s at 60 Hz
    constexpr int kPerSecond = 10'000;
    double worstMs = 0;
    int over = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        int sent = 0;
        for (int frame = 1; frame <= kFrames; ++frame) {
            const int due = kPerSecond * frame / 60;
            const auto start = Clock::now();
            for (; sent < due; ++sent) setup.client->LogEvent("ui_interact", kParameters);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            worstMs = std::max(worstMs, ms);
            over += ms > 1.0;
            std::this_thread::sleep_until(begin + std::chrono::microseconds(1'000'000LL * frame / 60));
        }
        setup.client->Flush();
        state.counters["events"] = sent;
        state.counters["posted"] = static_cast<double>(setup.client->LinesPosted());
    }
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["frames_over_1ms"] = over;
}
BENCHMARK(BM_SustainedTenThousandASecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
