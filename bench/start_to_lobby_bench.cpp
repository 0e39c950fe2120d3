// Start to lobby: the wall time from starting the gamehost executable until the sample game logs
// "Lobby ready", and the process's peak resident memory, with an empty data directory (cold: the content is
// downloaded, the player signs in as a new guest) and with the data of the previous run (warm: nothing to
// download, the automatic login). The dev server runs in this process on loopback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/app/dev_backend.h"
#include "tests/app/game_process.h"

namespace {

double RunToLobby(DevBackend& backend, bool cold, long* peakKb) {
    const auto data = backend.dir / "data";
    if (cold) std::filesystem::remove_all(data);
    const auto start = std::chrono::steady_clock::now();
    GameProcess game({GAMEHOST_EXE, "--seconds", "300", "--data-dir", data.string(), "--settings",
                      backend.WriteSettings().string()});
    if (!game.WaitFor("Lobby ready", 1, std::chrono::seconds(120)))
        throw std::runtime_error("the lobby was not reached:\n" + game.Output());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    game.Type("quit");
    game.Wait();
    *peakKb = game.PeakRssKb();
    return seconds;
}

void StartToLobby(benchmark::State& state) {
    const bool cold = state.range(0) == 1;
    DevBackend backend(cold ? "bench-cold" : "bench-warm");
    long peakKb = 0;
    if (!cold) RunToLobby(backend, true, &peakKb);  // the warm runs start from a finished first run
    long maxPeakKb = 0;
    for (auto _ : state) {
        state.SetIterationTime(RunToLobby(backend, cold, &peakKb));
        maxPeakKb = std::max(maxPeakKb, peakKb);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(maxPeakKb) / 1024.0;
    state.SetLabel(cold ? "cold (empty data directory)" : "warm (content cached, automatic login)");
}

}  // namespace

BENCHMARK(StartToLobby)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
