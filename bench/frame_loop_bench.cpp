// Cost of one frame with many ticking components, against a bare loop of the same virtual calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"

namespace {

class Spinner : public engine::Component {
public:
    Spinner() { EnableTicks(engine::kFrameTick); }
    static void Describe(engine::ClassBuilder<Spinner>& c) { c.Name("Spinner").Base<engine::Component>(); }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Spinner>(); }
    float angle = 0;

protected:
    void Tick() override { angle += engine::Time::deltaTime * 90.0f; }
};

// The baseline: the same work through a plain vector of virtual objects, no engine around it.
struct BareTicker {
    virtual ~BareTicker() = default;
    virtual void Tick(float dt) { angle += dt * 90.0f; }
    float angle = 0;
};

void BM_FrameWithTickingComponents(benchmark::State& state) {
    engine::Engine engine;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) engine::SceneObject::Create("o")->AddComponent<Spinner>();
    engine.Step(1.0 / 60.0);  // start steps
    for (auto _ : state) engine.Step(1.0 / 60.0);
    state.counters["components"] = count;
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithTickingComponents)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BareVirtualLoop(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<BareTicker>> tickers;
    for (int i = 0; i < count; ++i) tickers.push_back(std::make_unique<BareTicker>());
    for (auto _ : state) {
        for (auto& t : tickers) t->Tick(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareVirtualLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
