// 10,000 running tweens: the manager's pass per frame against a bare loop that eases and writes the same
// values through the same kind of setter, and the allocations a frame makes once the tweens have started.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "engine/core/engine.h"
#include "engine/tween/tweens.h"

// Counting replacements of the global allocation functions (malloc and free underneath, which g++ flags).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using engine::tween::Ease;
using engine::tween::Tweens;

void BM_TweenManagerFrame(benchmark::State& state) {
    engine::Engine engine;
    const int count = static_cast<int>(state.range(0));
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        float* v = &values[static_cast<size_t>(i)];
        Tweens::ToFloat([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, 1000.0f)
            ->SetLoops(-1, engine::tween::LoopType::Yoyo)
            ->SetEase(Ease::InOutQuad);
    }
    Tweens::Update(1.0f / 60.0f, 1.0f / 60.0f);  // every tween has started
    const long before = g_allocations.load();
    long frames = 0;
    for (auto _ : state) {
        Tweens::Update(1.0f / 60.0f, 1.0f / 60.0f);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    state.counters["tweens"] = count;
    Tweens::Clear(true);
}
BENCHMARK(BM_TweenManagerFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The baseline: the same eased writes through std::function setters, with no manager around them.
void BM_BareEasedWrites(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<float> values(static_cast<size_t>(count));
    std::vector<std::function<void(float)>> setters;
    std::vector<float> elapsed(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        float* v = &values[static_cast<size_t>(i)];
        setters.emplace_back([v](float x) { *v = x; });
    }
    for (auto _ : state) {
        for (size_t i = 0; i < setters.size(); ++i) {
            elapsed[i] += 1.0f / 60.0f;
            setters[i](engine::tween::Evaluate(Ease::InOutQuad, elapsed[i] / 1000.0f));
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["tweens"] = count;
}
BENCHMARK(BM_BareEasedWrites)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
