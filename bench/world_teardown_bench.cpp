// Teardown at scale: destroying N root objects (each with one component besides its transform), N children
// of one parent, and N components of one object, at 1,000, 10,000 and 100,000. Only the destroy calls and the
// end-of-frame teardown are timed; building the objects is not.
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_table.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace {

class Marker : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Marker>& c) { c.Name("Marker").Base<engine::Component>(); }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Marker>(); }
    int value = 0;
};

void BM_TeardownRoots(benchmark::State& state) {
    engine::Engine engine;
    const int count = static_cast<int>(state.range(0));
    std::vector<engine::SceneObject*> roots;
    for (auto _ : state) {
        state.PauseTiming();
        roots.clear();
        for (int i = 0; i < count; ++i) {
            engine::SceneObject* o = engine::SceneObject::Create("root");
            o->AddComponent<Marker>();
            roots.push_back(o);
        }
        engine.Step(1.0 / 60.0);
        state.ResumeTiming();
        for (engine::SceneObject* o : roots) engine::SceneObject::Destroy(o);
        engine.Step(1.0 / 60.0);  // teardown at the end of the frame
    }
    engine::World::Instance().Reset();
}
BENCHMARK(BM_TeardownRoots)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void BM_TeardownChildren(benchmark::State& state) {
    engine::Engine engine;
    const int count = static_cast<int>(state.range(0));
    std::vector<engine::SceneObject*> children;
    for (auto _ : state) {
        state.PauseTiming();
        children.clear();
        engine::SceneObject* parent = engine::SceneObject::Create("parent");
        for (int i = 0; i < count; ++i) {
            engine::SceneObject* o = engine::SceneObject::Create("child");
            o->GetTransform().SetParent(&parent->GetTransform(), false);
            children.push_back(o);
        }
        engine.Step(1.0 / 60.0);
        state.ResumeTiming();
        for (engine::SceneObject* o : children) engine::SceneObject::Destroy(o);
        engine.Step(1.0 / 60.0);
        state.PauseTiming();
        engine::SceneObject::DestroyImmediate(parent);
        state.ResumeTiming();
    }
    engine::World::Instance().Reset();
}
BENCHMARK(BM_TeardownChildren)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void BM_TeardownComponents(benchmark::State& state) {
    engine::Engine engine;
    const int count = static_cast<int>(state.range(0));
    std::vector<Marker*> components;
    for (auto _ : state) {
        state.PauseTiming();
        components.clear();
        engine::SceneObject* o = engine::SceneObject::Create("holder");
        for (int i = 0; i < count; ++i) components.push_back(o->AddComponent<Marker>());
        engine.Step(1.0 / 60.0);
        state.ResumeTiming();
        for (Marker* c : components) engine::SceneObject::Destroy(c);
        engine.Step(1.0 / 60.0);
        state.PauseTiming();
        engine::SceneObject::DestroyImmediate(o);
        state.ResumeTiming();
    }
    engine::World::Instance().Reset();
}
BENCHMARK(BM_TeardownComponents)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
    bench::Table table;
    const std::pair<const char*, const char*> sizes[] = {{"1000", "1k"}, {"10000", "10k"}, {"100000", "100k"}};
    for (auto [arg, label] : sizes)
        table.Figure(std::string("teardown: ") + label + " roots (ms)", std::string("BM_TeardownRoots/") + arg,
                     arg == std::string("100000") ? bench::AtMost(20) : bench::Info(), bench::Milliseconds);
    // Growth: the cost per object at 100k over the cost per object at 10k (1.0 is linear). Shown, not judged:
    // 100k objects outgrow the caches, which alone has cost 1.1-1.5x from run to run on this machine; the
    // quadratic removal this guards against costs 10x per object here and fails the 20 ms above.
    for (const char* kind : {"Roots", "Children", "Components"})
        table.Ratio(std::string("teardown: per item 100k / 10k, ") + kind,
                    std::string("BM_Teardown") + kind + "/100000", std::string("BM_Teardown") + kind + "/10000",
                    bench::Info(), bench::Seconds, 0.1);
    // The same in processor time, which another program on the same cores does not inflate (for reference).
    auto cpuMilliseconds = [](const benchmark::BenchmarkReporter::Run& r) {
        return r.iterations ? r.cpu_accumulated_time / static_cast<double>(r.iterations) * 1e3 : 0;
    };
    table.Figure("teardown: 100k roots (CPU ms)", "BM_TeardownRoots/100000", bench::Info(), cpuMilliseconds);
    for (const char* kind : {"Roots", "Children", "Components"})
        table.Ratio(std::string("teardown: per item 100k / 10k, ") + kind + " (CPU)",
                    std::string("BM_Teardown") + kind + "/100000", std::string("BM_Teardown") + kind + "/10000",
                    bench::Info(), cpuMilliseconds, 0.1);
    return bench::Main(argc, argv, table);
}
