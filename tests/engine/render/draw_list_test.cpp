// The interface tree drawn: image types and fills, masks over drawing and hits, canvas-group alpha.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/screen_renderer.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic_raycast.h"
#include "engine/ui/image.h"
#include "engine/ui/mask.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"
#include "tests/engine/ui/ui_test_support.h"

using namespace engine;
using namespace engine::ui;
using namespace engine::render;

namespace {

constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

bool Same(Color32 a, Color32 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// A w x h texture of `fill` whose pixels for which `marked(x, y)` holds are `mark` instead.
template <class F>
std::shared_ptr<Texture> MakeTexture(int w, int h, Color32 fill, Color32 mark, F marked) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Color32 c = marked(x, y) ? mark : fill;
            px.insert(px.end(), {c.r, c.g, c.b, c.a});
        }
    return std::make_shared<Texture>("t", w, h, std::move(px));
}

class DrawTest : public engine::ui::testing::UiTest {
protected:
    DrawTest() {
        Canvas::SetScreenSize({64, 64});
        canvas = &MakeCanvas();
        canvas->SetScaleMode(Canvas::ScaleMode::Fixed);
        canvas->SetScaleFactor(1);
        renderer.background = {0, 0, 0, 255};
    }
    Image& AddImage(const char* name, Transform& parent, float x, float y, float w, float h) {
        return *MakeRect(name, parent, x, y, w, h).Owner().AddComponent<Image>();
    }
    Transform& Root() { return canvas->GetTransform(); }
    Color32 At(int x, int y) { return renderer.Target().GetPixel(x, y); }

    Canvas* canvas = nullptr;
    ScreenRenderer renderer;
};

TEST_F(DrawTest, SlicedImagesKeepTheirCornersAtTheirSizeWhateverTheScale) {
    // 8 x 8, a 2-pixel red border round a green middle.
    auto texture = MakeTexture(8, 8, kGreen, kRed, [](int x, int y) { return x < 2 || y < 2 || x >= 6 || y >= 6; });
    auto sprite =
        std::make_shared<Sprite>("s", texture, Rect(0, 0, 8, 8), Vector2(0.5f, 0.5f), SpriteBorder{2, 2, 2, 2});
    for (float scale : {1.0f, 2.0f}) {
        canvas->SetScaleFactor(scale);
        Image& image = AddImage("sliced", Root(), 0, 0, 30, 20);
        image.sprite = sprite;
        image.type = Image::Type::Sliced;
        renderer.Render();
        const int border = static_cast<int>(2 * scale), right = static_cast<int>(30 * scale),
                  top = static_cast<int>(20 * scale);
        for (int x : {0, border - 1, right - border, right - 1})
            EXPECT_TRUE(Same(At(x, top / 2), kRed)) << scale << " x " << x;
        for (int x : {border, right / 2, right - border - 1})
            EXPECT_TRUE(Same(At(x, top / 2), kGreen)) << scale << " x " << x;
        EXPECT_TRUE(Same(At(right / 2, top - 1), kRed));
        EXPECT_TRUE(Same(At(right, top / 2), {0, 0, 0, 255})) << "nothing past the rectangle";
        // Without its middle the frame alone is drawn.
        image.fillCenter = false;
        renderer.Render();
        EXPECT_TRUE(Same(At(right / 2, top / 2), {0, 0, 0, 255}));
        EXPECT_TRUE(Same(At(0, 0), kRed));
        image.Owner().SetActive(false);
    }
}

TEST_F(DrawTest, TiledImagesRepeatAtTheSpritesSizeAndCutTheLastTile) {
    auto texture = MakeTexture(4, 4, kGreen, kRed, [](int x, int y) { return x == 0 && y == 0; });
    Image& image = AddImage("tiled", Root(), 0, 0, 10, 4);
    image.sprite = Sprite::WholeTexture(texture);
    image.type = Image::Type::Tiled;
    renderer.Render();
    for (int x = 0; x < 10; ++x) EXPECT_TRUE(Same(At(x, 0), x % 4 == 0 ? kRed : kGreen)) << x;
    EXPECT_TRUE(Same(At(10, 0), {0, 0, 0, 255}));
}

TEST_F(DrawTest, FilledImagesCoverTheirShareFromTheirOrigin) {
    struct Case {
        Image::FillMethod method;
        int origin;
        float amount;
        bool clockwise;
        std::vector<std::pair<int, int>> filled, empty;  // probes in a 40 x 40 image
    };
    using M = Image::FillMethod;
    const Case cases[] = {
        {M::Horizontal, 0, 0.5f, true, {{2, 20}, {18, 20}}, {{22, 20}, {38, 20}}},
        {M::Horizontal, 1, 0.25f, true, {{32, 20}, {38, 5}}, {{28, 20}, {2, 20}}},
        {M::Vertical, 0, 0.5f, true, {{20, 2}, {20, 18}}, {{20, 22}}},
        {M::Vertical, 1, 0.5f, true, {{20, 38}}, {{20, 10}}},
        // A quarter of a turn from the bottom, clockwise: the bottom-left quarter.
        {M::Radial360, 0, 0.25f, true, {{10, 5}, {5, 10}}, {{30, 10}, {10, 30}, {30, 30}}},
        // The same counter-clockwise: the bottom-right quarter.
        {M::Radial360, 0, 0.25f, false, {{30, 5}}, {{10, 5}, {30, 30}}},
        {M::Radial360, 0, 1.0f, true, {{10, 5}, {30, 30}}, {}},
        // Half a quarter from the bottom-left corner: clockwise starts from the left edge (above the diagonal).
        {M::Radial90, 0, 0.5f, true, {{5, 30}}, {{30, 5}}},
        {M::Radial90, 0, 0.5f, false, {{30, 5}}, {{5, 30}}},
        // Half of a half turn from the bottom edge, clockwise from the left: the left half.
        {M::Radial180, 0, 0.5f, true, {{5, 20}}, {{35, 20}}},
        {M::Horizontal, 0, 0.0f, true, {}, {{1, 1}, {20, 20}}},
    };
    for (const Case& c : cases) {
        Image& image = AddImage("filled", Root(), 0, 0, 40, 40);
        image.color = Color(0, 0, 1, 1);
        image.type = Image::Type::Filled;
        image.fillMethod = c.method;
        image.fillOrigin = c.origin;
        image.fillAmount = c.amount;
        image.fillClockwise = c.clockwise;
        renderer.Render();
        const std::string what = std::to_string(static_cast<int>(c.method)) + "/" + std::to_string(c.origin) + "/" +
                                 std::to_string(c.amount) + (c.clockwise ? " cw" : " ccw");
        for (auto [x, y] : c.filled) EXPECT_TRUE(Same(At(x, y), kBlue)) << what << " filled at " << x << "," << y;
        for (auto [x, y] : c.empty) EXPECT_FALSE(Same(At(x, y), kBlue)) << what << " empty at " << x << "," << y;
        image.Owner().SetActive(false);
    }
}

TEST_F(DrawTest, MasksClipTheDrawingAndTheHitsOfWhatIsBelowThem) {
    Image& frame = AddImage("frame", Root(), 10, 10, 20, 20);
    frame.color = Color(0, 1, 0, 1);
    frame.Owner().AddComponent<Mask>();
    Image& content = AddImage("content", frame.GetTransform(), -10, -10, 40, 40);
    content.color = Color(1, 0, 0, 1);
    renderer.Render();
    EXPECT_TRUE(Same(At(15, 15), kRed));
    EXPECT_TRUE(Same(At(5, 5), {0, 0, 0, 255})) << "clipped away";
    EXPECT_TRUE(Same(At(35, 35), {0, 0, 0, 255}));
    // The pointer passes through where the content is clipped away, and hits it where it shows.
    auto hitsAt = [](Vector2 p) { return RaycastAll(p); };
    auto inside = hitsAt({15, 15});
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inside[0].graphic, &content);
    EXPECT_TRUE(hitsAt({5, 5}).empty());
    // Nested masks clip to both; a hidden mask graphic still clips.
    Image& inner = AddImage("inner", content.GetTransform(), 15, 15, 10, 40);  // screen x 15..25, y 15..55
    inner.color = Color(1, 1, 1, 1);
    inner.Owner().AddComponent<Mask>()->showMaskGraphic = false;
    Image& deep = AddImage("deep", inner.GetTransform(), -5, 0, 10, 30);  // screen x 10..20, y 15..45
    deep.color = Color(0, 0, 1, 1);
    renderer.Render();
    EXPECT_TRUE(Same(At(17, 17), kBlue)) << "inside both masks";
    EXPECT_TRUE(Same(At(12, 17), kRed)) << "cut by the inner mask";
    EXPECT_TRUE(Same(At(17, 35), {0, 0, 0, 255})) << "cut by the outer mask";
    EXPECT_TRUE(Same(At(22, 27), kRed)) << "the inner mask's own graphic is hidden";
    // A disabled mask clips nothing.
    frame.Owner().GetComponent<Mask>()->SetEnabled(false);
    renderer.Render();
    EXPECT_TRUE(Same(At(2, 2), kRed));
    EXPECT_FALSE(hitsAt({2, 2}).empty());
}

TEST_F(DrawTest, CanvasGroupsMultiplyTheirAlphaUnlessAGroupIgnoresItsParents) {
    RectTransform& panel = MakeRect("panel", Root(), 0, 0, 64, 64);
    panel.Owner().AddComponent<CanvasGroup>()->alpha = 0.5f;
    Image& a = AddImage("a", panel, 0, 0, 10, 10);
    RectTransform& sub = MakeRect("sub", panel, 20, 0, 40, 40);
    auto* subGroup = sub.Owner().AddComponent<CanvasGroup>();
    subGroup->alpha = 0.5f;
    AddImage("b", sub, 0, 0, 10, 10);
    a.color = Color(1, 1, 1, 1);
    renderer.Render();
    EXPECT_EQ(At(5, 5).r, 128);
    EXPECT_EQ(At(25, 5).r, 64);
    subGroup->ignoreParentGroups = true;
    renderer.Render();
    EXPECT_EQ(At(25, 5).r, 128);
    // A group at zero hides its subtree, but a group below that ignores its parents still shows.
    panel.Owner().GetComponent<CanvasGroup>()->alpha = 0.0f;
    renderer.Render();
    EXPECT_EQ(At(5, 5).r, 0);
    EXPECT_EQ(At(25, 5).r, 128);
}

// A control that takes no input (its own flag, or a canvas group that blocks it) greys the graphic it shows
// its state with; a switched-off control and other graphics on the object keep their colours.
TEST_F(DrawTest, ControlsThatTakeNoInputAreDrawnWithTheirDisabledColour) {
    Image& face = AddImage("button", Root(), 0, 0, 10, 10);
    auto* button = face.Owner().AddComponent<Button>();
    button->targetGraphic = &face;
    face.color = Color(1, 1, 1, 1);
    renderer.Render();
    EXPECT_EQ(At(5, 5).r, 255);
    button->interactable = false;
    renderer.Render();
    EXPECT_EQ(At(5, 5).r, 100) << "0.78 grey at half alpha over black";
    button->interactable = true;
    auto* group = face.Owner().AddComponent<CanvasGroup>();
    group->interactable = false;
    renderer.Render();
    EXPECT_EQ(At(5, 5).r, 100);
    button->SetEnabled(false);
    renderer.Render();
    EXPECT_EQ(At(5, 5).r, 255) << "a switched-off control shows no state";
}

TEST_F(DrawTest, DrawingOrderFollowsTheTreeAndTheCanvasesSortOrder) {
    Image& back = AddImage("back", Root(), 0, 0, 20, 20);
    back.color = Color(1, 0, 0, 1);
    Image& child = AddImage("child", back.GetTransform(), 0, 0, 10, 10);
    child.color = Color(0, 1, 0, 1);
    Image& later = AddImage("later", Root(), 5, 5, 10, 10);
    later.color = Color(0, 0, 1, 1);
    Canvas& top = MakeCanvas("Top");
    top.SetScaleMode(Canvas::ScaleMode::Fixed);
    top.SetSortOrder(5);
    Image& over = AddImage("over", top.GetTransform(), 18, 18, 4, 4);
    over.color = Color(1, 1, 1, 1);
    canvas->SetSortOrder(1);
    renderer.Render();
    EXPECT_TRUE(Same(At(2, 2), kGreen));  // a child over its parent
    EXPECT_TRUE(Same(At(7, 7), kBlue));   // a later sibling over both
    EXPECT_TRUE(Same(At(15, 2), kRed));
    EXPECT_TRUE(Same(At(19, 19), {255, 255, 255, 255}));  // the higher sort order on top
    canvas->SetSortOrder(9);
    renderer.Render();
    EXPECT_TRUE(Same(At(19, 19), kRed));
}

}  // namespace
