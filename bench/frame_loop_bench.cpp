// Cost of one frame with many ticking components, against a bare loop making one real virtual call per
// object (the compiler cannot see the callee's type, so the dispatch stays), at 1,000, 10,000 and 100,000.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_table.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

// The baseline: the same work through a plain vector of heap objects, one virtual call each. Outside the
// anonymous namespace, with devirtualisation off for the loop, so that the call is a real indirect call as
// the engine's is.
struct BareTicker {
    virtual ~BareTicker() = default;
    virtual void Tick(float dt) = 0;
};
struct BareSpinner : BareTicker {
    void Tick(float dt) override { angle += dt * 90.0f; }
    float angle = 0;
};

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

void BM_FrameWithTickingComponents(benchmark::State& state) {
    engine::Engine engine;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) engine::SceneObject::Create("o")->AddComponent<Spinner>();
    engine.Step(1.0 / 60.0);  // start steps
    for (auto _ : state) engine.Step(1.0 / 60.0);
    state.counters["ns_per_component"] = benchmark::Counter(
        static_cast<double>(count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    engine::World::Instance().Reset();
}
BENCHMARK(BM_FrameWithTickingComponents)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

__attribute__((optimize("no-devirtualize", "no-devirtualize-speculatively"))) void BM_BareVirtualLoop(
    benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<BareTicker>> tickers;
    for (int i = 0; i < count; ++i) {
        BareTicker* t = new BareSpinner;
        benchmark::DoNotOptimize(t);  // the loop below cannot know what it points to
        tickers.emplace_back(t);
    }
    float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt);
        for (auto& t : tickers) {
            BareTicker* p = t.get();
            benchmark::DoNotOptimize(p);
            p->Tick(dt);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_component"] = benchmark::Counter(
        static_cast<double>(count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareVirtualLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench::Table table;
    const auto perComponent = bench::Counter("ns_per_component");
    table.Figure("frame: ns per component, 1k", "BM_FrameWithTickingComponents/1000", bench::Info(), perComponent);
    table.Figure("frame: ns per component, 10k", "BM_FrameWithTickingComponents/10000", bench::Info(), perComponent);
    table.Figure("frame: ns per component, 100k", "BM_FrameWithTickingComponents/100000", bench::AtMost(2.0),
                 perComponent);
    table.Ratio("frame: per component 100k / 10k", "BM_FrameWithTickingComponents/100000",
                "BM_FrameWithTickingComponents/10000", bench::AtMost(1.3), perComponent);
    const std::pair<const char*, const char*> sizes[] = {{"1000", "1k"}, {"10000", "10k"}, {"100000", "100k"}};
    for (auto [arg, label] : sizes)
        table.Ratio(std::string("frame / bare virtual loop, ") + label,
                    std::string("BM_FrameWithTickingComponents/") + arg, std::string("BM_BareVirtualLoop/") + arg,
                    bench::Info());
    return bench::Main(argc, argv, table);
}
