// A canvas of 2,000 widgets (an image and a button each) in layout groups: one frame's layout of every
// group and a hit test, against the hit test alone on the same tree.
#include <benchmark/benchmark.h>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic_raycast.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"

namespace {

using namespace engine;
using namespace engine::ui;

// 40 columns in a horizontal row, each a vertical group of 50 widgets; every column's first cell is a grid.
RectTransform& BuildCanvas() {
    Canvas::SetScreenSize({720, 1280});
    RectTransform& root = RectTransform::CreateObject("Canvas");
    root.Owner().AddComponent<Canvas>();
    RectTransform& row = RectTransform::CreateObject("row", &root);
    row.SetAnchorMin({0, 0});
    row.SetAnchorMax({1, 1});
    row.SetSizeDelta({0, 0});
    auto* h = row.Owner().AddComponent<HorizontalLayoutGroup>();
    h->childControlWidth = h->childControlHeight = true;
    for (int c = 0; c < 40; ++c) {
        RectTransform& column = RectTransform::CreateObject("column", &row);
        auto* v = column.Owner().AddComponent<VerticalLayoutGroup>();
        v->spacing = 2;
        v->childControlWidth = true;
        for (int i = 0; i < 50; ++i) {
            RectTransform& cell = RectTransform::CreateObject("cell", &column);
            cell.SetSizeDelta({18, 24});
            cell.Owner().AddComponent<Image>();
            cell.Owner().AddComponent<Button>();
        }
    }
    LayoutRebuilder::ForceRebuildLayoutImmediate(&root);
    Canvas::RefreshAll();
    return root;
}

void BM_LayoutAndHitTestFrame(benchmark::State& state) {
    engine::Engine engine;
    RectTransform& root = BuildCanvas();
    float x = 0;
    for (auto _ : state) {
        LayoutRebuilder::ForceRebuildLayoutImmediate(&root);
        Canvas::RefreshAll();
        x = x > 700 ? 0 : x + 7;
        benchmark::DoNotOptimize(RaycastAll({x, 640}));
    }
    state.counters["widgets"] = 2000;
}
BENCHMARK(BM_LayoutAndHitTestFrame)->Unit(benchmark::kMillisecond);

void BM_HitTestOnly(benchmark::State& state) {
    engine::Engine engine;
    BuildCanvas();
    float x = 0;
    for (auto _ : state) {
        x = x > 700 ? 0 : x + 7;
        benchmark::DoNotOptimize(RaycastAll({x, 640}));
    }
    state.counters["widgets"] = 2000;
}
BENCHMARK(BM_HitTestOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
