// Start to lobby: the wall time from starting the gamehost executable until the sample game logs
// "Lobby ready", and the process's peak resident memory, with an empty data directory (cold: the content is
// downloaded, the player signs in as a new guest) and with the data of the previous run (warm: nothing to
// download, the automatic login). The dev server runs in this process on loopback. The game runs at its
// target frame rate (30), and every step of the start sequence takes at least a frame, so the wall time is
// mostly frame pacing: the CPU time and the frame count are reported beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/app/dev_backend.h"
#include "tests/app/game_process.h"

namespace {

struct Run {
    double seconds = 0;     // wall time to "Lobby ready"
    long peakKb = 0;        // peak resident memory of the whole run
    double cpuSeconds = 0;  // CPU time of the whole run (to the quit, a few frames after the lobby)
    int frames = 0;         // frames until the game state, as gamehost reports it
};

Run RunToLobby(DevBackend& backend, bool cold) {
    const auto data = backend.dir / "data";
    if (cold) std::filesystem::remove_all(data);
    const auto start = std::chrono::steady_clock::now();
    GameProcess game({GAMEHOST_EXE, "--seconds", "300", "--data-dir", data.string(), "--settings",
                      backend.WriteSettings().string()});
    if (!game.WaitFor("Lobby ready", 1, std::chrono::seconds(120)))
        throw std::runtime_error("the lobby was not reached:\n" + game.Output());
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    game.Type("quit");
    game.Wait();
    run.peakKb = game.PeakRssKb();
    run.cpuSeconds = game.CpuSeconds();
    const std::string out = game.Output();
    if (const size_t at = out.find("Game state reached after "); at != std::string::npos)
        run.frames = std::atoi(out.c_str() + at + 25);
    return run;
}

void StartToLobby(benchmark::State& state) {
    const bool cold = state.range(0) == 1;
    DevBackend backend(cold ? "bench-cold" : "bench-warm");
    if (!cold) RunToLobby(backend, true);  // the warm runs start from a finished first run
    long maxPeakKb = 0;
    double cpu = 0;
    int frames = 0;
    for (auto _ : state) {
        const Run run = RunToLobby(backend, cold);
        state.SetIterationTime(run.seconds);
        maxPeakKb = std::max(maxPeakKb, run.peakKb);
        cpu += run.cpuSeconds;
        frames = run.frames;
    }
    state.counters["peak_rss_MB"] = static_cast<double>(maxPeakKb) / 1024.0;
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
    state.counters["frames_to_game"] = frames;
    state.SetLabel(cold ? "cold (empty data directory)" : "warm (content cached, automatic login)");
}

}  // namespace

BENCHMARK(StartToLobby)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
