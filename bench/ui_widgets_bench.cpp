// Two screens' widgets at size, one frame at a time: the column scroller in endless mode over 1,000 columns,
// and a search bar filtering 10,000 entries into a list that recycles a viewport's worth of rows. Each frame's
// cost is a figure with a target of 1 ms; beside it, for reference, the same tree's frame with the strip
// standing still, the search with a row object per entry, and the bare string match over the same entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_label.h"
#include "host/ui/column_scroller.h"
#include "host/ui/search_bar.h"
#include "host/ui/ui_registration.h"

namespace {

using namespace engine;
using namespace engine::ui;
using UI::Components::SearchBar;
using UI::Components::UIScroller;

constexpr double kFrame = 1.0 / 60.0;

RectTransform& Canvas1080() {
    host::RegisterUiClasses();
    Canvas::SetScreenSize({1080, 1920});
    RectTransform& root = RectTransform::CreateObject("Canvas");
    root.Owner().AddComponent<Canvas>();
    return root;
}

// A masked strip of `columns` cells (an image and a label each), paged one column at a time.
UIScroller& BuildStrip(RectTransform& root, int columns, bool endless) {
    RectTransform& view = RectTransform::CreateObject("view", &root);
    view.SetSizeDelta({720, 200});
    RectTransform& content = RectTransform::CreateObject("content", &view);
    content.SetAnchorMin({0, 0});
    content.SetAnchorMax({0, 1});
    content.SetPivot({0, 0.5f});
    auto* grid = content.Owner().AddComponent<GridLayoutGroup>();
    grid->SetCellSize({180, 200});
    grid->constraint = GridLayoutGroup::Constraint::FixedRowCount;
    grid->SetConstraintCount(1);
    for (int i = 0; i < columns; ++i) {
        RectTransform& cell = RectTransform::CreateObject("cell", &content);
        cell.Owner().AddComponent<Image>();
        RectTransform& text = RectTransform::CreateObject("text", &cell);
        text.Owner().AddComponent<TextLabel>()->text = "Item " + std::to_string(i);
    }
    auto* left = RectTransform::CreateObject("left", &root).Owner().AddComponent<Button>();
    auto* right = RectTransform::CreateObject("right", &root).Owner().AddComponent<Button>();
    auto* scroller = view.Owner().AddComponent<UIScroller>();
    scroller->columnsPerMove = 4;
    scroller->scrollTime = 0.25f;
    scroller->cellSize = grid;
    scroller->targetRect = &content;
    scroller->leftButtons.push_back({"left", left});
    scroller->rightButtons.push_back({"right", right});
    scroller->isScrollLoopable = endless;
    return *scroller;
}

// The strip on a canvas of its own, initialized (its delayed start run) and standing at column 0.
UIScroller& StartedStrip(engine::Engine& engine, int columns) {
    UIScroller& scroller = BuildStrip(Canvas1080(), columns, true);
    engine.Step(kFrame);
    scroller.Init();
    engine.Step(kFrame);
    engine.Step(kFrame);
    return scroller;
}

// One frame of a strip that always moves: a page to the right over a quarter of a second, and every fourth
// move jumps to an end, so the endless rotation (a child moved and the layout measured again) comes often.
void BM_EndlessScrollerFrame(benchmark::State& state) {
    engine::Engine engine;
    UIScroller& scroller = StartedStrip(engine, static_cast<int>(state.range(0)));
    int moves = 0;
    for (auto _ : state) {
        if (!scroller.IsMoving()) {
            if (++moves % 4 == 0)
                scroller.MoveRightAll();
            else
                scroller.MoveRight();
        }
        engine.Step(kFrame);
    }
    state.counters["columns"] = static_cast<double>(scroller.GetContentCount());
    state.counters["moves"] = moves;
}
BENCHMARK(BM_EndlessScrollerFrame)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same tree's frame with the strip standing still.
void BM_StillStripFrame(benchmark::State& state) {
    engine::Engine engine;
    StartedStrip(engine, static_cast<int>(state.range(0)));
    for (auto _ : state) engine.Step(kFrame);
}
BENCHMARK(BM_StillStripFrame)->Arg(1000)->Unit(benchmark::kMillisecond);

// Entry names like the sample's items: a material and a kind, numbered.
std::vector<std::string> EntryNames(int count) {
    const char* materials[] = {"Wooden", "Iron", "Silver", "Golden", "Crystal"};
    const char* kinds[] = {"sword", "shield", "helmet", "boots", "ring", "bow", "staff", "amulet"};
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        names.push_back(std::string(materials[i % 5]) + " " + kinds[(i / 5) % 8] + " " + std::to_string(i));
    return names;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The queries a player types, one a frame: narrowing, widening and clearing the search.
const char* const kQueries[] = {"Iron", "iron s", "Iron Sword 1", "gold", "RING", "", "staff 99", "o"};

// A search bar over `count` entries and a list; each frame the player's edit ends, the bar reports the
// lower-cased text and the list shows what matches. `pooled` lists it as a screen does: a viewport's worth of
// rows (20) recycled for the first matches; otherwise every entry has a row of its own, shown or hidden.
void SearchFrames(benchmark::State& state, bool pooled) {
    engine::Engine engine;
    RectTransform& root = Canvas1080();
    RectTransform& barRect = RectTransform::CreateObject("bar", &root);
    RectTransform& fieldRect = RectTransform::CreateObject("field", &barRect);
    auto* field = fieldRect.Owner().AddComponent<InputField>();
    RectTransform& list = RectTransform::CreateObject("list", &root);
    list.SetSizeDelta({800, 1200});
    auto* layout = list.Owner().AddComponent<VerticalLayoutGroup>();
    layout->childControlWidth = true;
    const std::vector<std::string> names = EntryNames(static_cast<int>(state.range(0)));
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) keys.push_back(Lower(name));
    const size_t rowCount = pooled ? 20 : names.size();
    std::vector<TextLabel*> rows;
    for (size_t i = 0; i < rowCount; ++i) {
        RectTransform& row = RectTransform::CreateObject("row", &list);
        row.SetSizeDelta({800, 60});
        rows.push_back(row.Owner().AddComponent<TextLabel>());
        rows.back()->text = names[i];
    }
    auto* bar = barRect.Owner().AddComponent<SearchBar>();
    bar->inputField = field;
    size_t shown = 0;
    bar->onSearchInputChange = [&](const std::string& query) {
        shown = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            const bool match = query.empty() || keys[i].find(query) != std::string::npos;
            if (pooled) {
                if (match && shown < rows.size()) {
                    if (rows[shown]->text != names[i]) rows[shown]->text = names[i];
                    rows[shown]->Owner().SetActive(true);
                }
            } else if (rows[i]->Owner().ActiveSelf() != match) {
                rows[i]->Owner().SetActive(match);
            }
            shown += match;
        }
        if (pooled)
            for (size_t r = std::min(shown, rows.size()); r < rows.size(); ++r) rows[r]->Owner().SetActive(false);
    };
    engine.Step(kFrame);
    size_t frame = 0;
    for (auto _ : state) {
        field->SetText(kQueries[frame++ % std::size(kQueries)]);
        bar->OnEndEditing(field->Text());
        engine.Step(kFrame);
    }
    benchmark::DoNotOptimize(shown);
    state.counters["entries"] = static_cast<double>(keys.size());
    state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_SearchListFrame(benchmark::State& state) {
    SearchFrames(state, true);
}
BENCHMARK(BM_SearchListFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SearchAllRowsFrame(benchmark::State& state) {
    SearchFrames(state, false);
}
BENCHMARK(BM_SearchAllRowsFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

// The bare match of the same queries over the same entries, without the widgets or the frame.
void BM_BareMatch(benchmark::State& state) {
    std::vector<std::string> keys = EntryNames(static_cast<int>(state.range(0)));
    for (std::string& k : keys) k = Lower(k);
    std::vector<char> shown(keys.size());
    size_t frame = 0;
    for (auto _ : state) {
        const std::string query = Lower(kQueries[frame++ % std::size(kQueries)]);
        for (size_t i = 0; i < keys.size(); ++i) shown[i] = query.empty() || keys[i].find(query) != std::string::npos;
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_BareMatch)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::Table table;
    table.Figure("endless scroller frame, 1k columns (ms)", "BM_EndlessScrollerFrame/1000", bench::AtMost(1.0),
                 bench::Milliseconds);
    table.Figure("still strip frame, 1k columns (ms)", "BM_StillStripFrame/1000", bench::Info(), bench::Milliseconds);
    table.Figure("search list frame, 10k entries, 20 rows (ms)", "BM_SearchListFrame/10000", bench::AtMost(1.0),
                 bench::Milliseconds);
    table.Figure("search, a row per entry, 10k entries (ms)", "BM_SearchAllRowsFrame/10000", bench::Info(),
                 bench::Milliseconds);
    table.Figure("bare match, 10k entries (ms)", "BM_BareMatch/10000", bench::Info(), bench::Milliseconds);
    return bench::Main(argc, argv, table);
}
