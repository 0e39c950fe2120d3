// The interface drawn in software on a 720 x 1280 screen with 2,000 widgets: building the frame's draw list
// (against a bare walk over the same tree), rasterizing it (against one opaque full-screen fill), and the
// text of 500 labels shaped anew against drawn from the layout cache.
//
// Run with repetitions to get medians, minima and maxima of interleaved runs:
//   build-bench/bench/render_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true   (one command line)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/render/rasterizer.h"
#include "engine/render/screen_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/mask.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture.h"

namespace {

using namespace engine;
using namespace engine::ui;

std::shared_ptr<Sprite> PanelSprite() {
    std::vector<uint8_t> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool edge = x < 4 || y < 4 || x >= 28 || y >= 28;
            px.insert(px.end(), {uint8_t(edge ? 120 : 30), uint8_t(edge ? 150 : 40), uint8_t(edge ? 220 : 80), 255});
        }
    auto texture = std::make_shared<Texture>("panel", 32, 32, std::move(px));
    return std::make_shared<Sprite>("panel", texture, Rect(0, 0, 32, 32), Vector2(0.5f, 0.5f),
                                    SpriteBorder{6, 6, 6, 6});
}

RectTransform& Place(const char* name, Transform& parent, float x, float y, float w, float h) {
    RectTransform& rect = RectTransform::CreateObject(name, &parent);
    rect.SetAnchorMin({0, 0});
    rect.SetAnchorMax({0, 0});
    rect.SetPivot({0, 0});
    rect.SetSizeDelta({w, h});
    rect.SetAnchoredPosition({x, y});
    return rect;
}

// A scrolling list of 500 cards under a mask, each a sliced panel, an icon, a label and a filled bar:
// 2,000 widgets, with the screen's background. Rows are 36 pixels high; most lie outside the viewport, as
// in a real list, and are clipped by the mask.
struct Scene {
    Engine engine;
    Canvas* canvas = nullptr;
    std::vector<TextLabel*> labels;

    Scene() {
        Canvas::SetScreenSize({720, 1280});
        RectTransform& root = RectTransform::CreateObject("Canvas");
        canvas = root.Owner().AddComponent<Canvas>();
        canvas->SetScaleMode(Canvas::ScaleMode::Fixed);
        Place("background", root, 0, 0, 720, 1280).Owner().AddComponent<Image>()->color = Color(0.05f, 0.06f, 0.12f);
        RectTransform& viewport = Place("viewport", root, 20, 20, 680, 1240);
        viewport.Owner().AddComponent<Mask>();
        auto sprite = PanelSprite();
        for (int i = 0; i < 500; ++i) {
            RectTransform& card = Place("card", viewport, 0, 1240.0f - 36.0f * (i + 1) + 36.0f * 10, 680, 34);
            auto* panel = card.Owner().AddComponent<Image>();
            panel->sprite = sprite;
            panel->type = Image::Type::Sliced;
            Place("icon", card, 4, 3, 28, 28).Owner().AddComponent<Image>()->color = Color(1, 0.8f, 0.2f);
            auto* label = Place("label", card, 40, 0, 400, 34).Owner().AddComponent<TextLabel>();
            label->text = "Reward " + std::to_string(i) + ": 120 coins";
            label->fontSize = 20;
            label->alignment = TextLabel::Alignment::Left;
            labels.push_back(label);
            auto* bar = Place("bar", card, 460, 10, 200, 14).Owner().AddComponent<Image>();
            bar->type = Image::Type::Filled;
            bar->fillMethod = Image::FillMethod::Horizontal;
            bar->fillAmount = static_cast<float>(i % 10) / 10.0f;
            bar->color = Color(0.3f, 0.9f, 0.4f);
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

render::ScreenRenderer& TheRenderer() {
    static render::ScreenRenderer renderer;
    return renderer;
}

void BM_DrawList2000Widgets(benchmark::State& state) {
    TheScene();
    auto& renderer = TheRenderer();
    renderer.BuildDrawList();  // text shaped once
    for (auto _ : state) benchmark::DoNotOptimize(renderer.BuildDrawList().commands.size());
    state.counters["commands"] = static_cast<double>(renderer.LastDrawList().commands.size());
}
BENCHMARK(BM_DrawList2000Widgets)->Unit(benchmark::kMicrosecond);

// The baseline: walking the same tree and reading each graphic's world corners, drawing nothing.
void WalkTree(const Transform& t, size_t& seen) {
    for (size_t i = 0; i < t.Owner().ComponentCount(); ++i)
        if (auto* g = dynamic_cast<const Graphic*>(t.Owner().ComponentAt(i)))
            if (auto* rect = g->GetRectTransform()) seen += rect->GetWorldCorners()[2].x > 0;
    for (const Transform* child : t.Children()) WalkTree(*child, seen);
}
void BM_BareTreeWalk(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        size_t seen = 0;
        WalkTree(scene.canvas->GetTransform(), seen);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_BareTreeWalk)->Unit(benchmark::kMicrosecond);

void BM_Rasterize720x1280(benchmark::State& state) {
    TheScene();
    auto& renderer = TheRenderer();
    renderer.BuildDrawList();
    for (auto _ : state) benchmark::DoNotOptimize(renderer.Rasterize().Pixels().data());
}
BENCHMARK(BM_Rasterize720x1280)->Unit(benchmark::kMicrosecond);

// The baseline: clearing the target and one opaque full-screen quad.
void BM_OneFullScreenFill(benchmark::State& state) {
    render::RenderTarget target(720, 1280);
    render::DrawCommand fill;
    fill.x1 = 720, fill.y1 = 1280;
    fill.tint = {20, 30, 40, 255};
    fill.clip = {0, 0, 720, 1280};
    for (auto _ : state) {
        target.Clear({0, 0, 0, 255});
        render::RasterizeCommand(fill, target);
        benchmark::DoNotOptimize(target.Pixels().data());
    }
}
BENCHMARK(BM_OneFullScreenFill)->Unit(benchmark::kMicrosecond);

// The cards' labels as the draw list lays them out.
render::TextStyle CardTextStyle() {
    render::TextStyle style;
    style.pixelSize = 20;
    style.width = 400;
    style.height = 34;
    style.alignment = TextLabel::Alignment::Left;
    return style;
}

// 500 labels' text shaped from scratch (glyph bitmaps already rendered) against the cached layouts.
void BM_Shape500Labels(benchmark::State& state) {
    Scene& scene = TheScene();
    auto& renderer = TheRenderer();
    const render::TextStyle style = CardTextStyle();
    for (auto _ : state)
        for (TextLabel* label : scene.labels) benchmark::DoNotOptimize(renderer.Shaper().Layout(label->text, style));
}
BENCHMARK(BM_Shape500Labels)->Unit(benchmark::kMicrosecond);

void BM_Cached500Labels(benchmark::State& state) {
    Scene& scene = TheScene();
    auto& renderer = TheRenderer();
    const render::TextStyle style = CardTextStyle();
    for (TextLabel* label : scene.labels) renderer.Texts().Get(*label, style);
    for (auto _ : state)
        for (TextLabel* label : scene.labels) benchmark::DoNotOptimize(&renderer.Texts().Get(*label, style));
}
BENCHMARK(BM_Cached500Labels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
