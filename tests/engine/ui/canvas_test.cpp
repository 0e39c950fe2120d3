// Canvases covering the screen at the right scale, and canvas groups combining down the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/ui/canvas_group.h"
#include "engine/ui/ui_classes.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;
using engine::ui::testing::ExpectNear;

namespace {

// Checks how a canvas maps its own units to screen pixels and how groups pass transparency and
// input down a tree. The screen size is set on the Canvas class as a whole, so changing it affects
// a canvas that already exists, and the tests read the new scale and corners straight afterwards.
// The root rectangle takes its size from the screen divided by the scale, and children follow
// through their anchors. Group results are asked for at a leaf and worked out from the groups
// above it.
class CanvasTest : public engine::ui::testing::UiTest {};

TEST_F(CanvasTest, ReferenceResolutionScalesToTheScreen) {
    struct Case {
        Vector2 screen;
        float match;
        float scale;
    };
    // Reference 1080 x 1920 throughout.
    const Case cases[] = {
        {{1080, 1920}, 0.0f, 1.0f},
        {{540, 960}, 0.0f, 0.5f},
        {{1080, 2400}, 0.0f, 1.0f},   // a taller phone, matching width
        {{1080, 2400}, 1.0f, 1.25f},  // ... matching height
        {{1080, 2400}, 0.5f, std::sqrt(1.25f)},
        {{2160, 1920}, 0.5f, std::sqrt(2.0f)},
    };
    Canvas& canvas = MakeCanvas();
    RectTransform& rect = *canvas.GetRectTransform();
    for (const Case& c : cases) {
        Canvas::SetScreenSize(c.screen);
        canvas.SetMatchWidthOrHeight(c.match);
        EXPECT_NEAR(canvas.ScaleFactor(), c.scale, 1e-4) << c.screen.x << "x" << c.screen.y << " match " << c.match;
        // At 1080 x 2400 with scale 1.25 the canvas measures 864 x 1920 units.
        ExpectNear(Vector2(rect.GetRect().size()), c.screen / c.scale, "canvas units");
        // Whatever the scale, the canvas covers the screen exactly, in pixels.
        auto corners = rect.GetWorldCorners();
        ExpectNear(corners[0], {0, 0}, "bottom-left");
        ExpectNear(corners[2], c.screen, "top-right");
    }
}

TEST_F(CanvasTest, FixedScaleAndSettingChecks) {
    Canvas& canvas = MakeCanvas();
    canvas.SetScaleMode(Canvas::ScaleMode::Fixed);
    canvas.SetScaleFactor(2);
    ExpectNear(canvas.GetRectTransform()->GetRect().size(), {540, 960});
    // Sizes and scales that are zero or negative are refused, because they would leave nothing to
    // divide by. The match value is clamped instead, so 3 becomes 1.
    EXPECT_THROW(canvas.SetScaleFactor(0), std::invalid_argument);
    EXPECT_THROW(Canvas::SetScreenSize({0, 100}), std::invalid_argument);
    EXPECT_THROW(canvas.SetReferenceResolution({-1, 100}), std::invalid_argument);
    canvas.SetMatchWidthOrHeight(3);  // kept within 0..1
    EXPECT_FLOAT_EQ(canvas.MatchWidthOrHeight(), 1);
}

TEST_F(CanvasTest, FieldsSetByNameTakeEffectByTheEndOfTheFrame) {
    // The classes are registered before the lookup by name below.
    RegisterUiClasses();
    Canvas& canvas = MakeCanvas();
    RectTransform& badge = MakeRect("badge", *canvas.GetRectTransform(), 0, 0, 10, 10);
    const ClassDescription* canvasClass = ClassRegistry::Instance().Find("Engine.Canvas");
    canvasClass->FindField("scaleMode")->set(canvas, int64_t{0});
    canvasClass->FindField("scaleFactor")->set(canvas, 4.0);
    ClassOf<RectTransform>().FindField("anchoredPosition")->set(badge, Vector2(100, 50));
    // The fields were set through the class description and not by calling the setters. One frame
    // must be enough to bring the scale and the positions up to date.
    engine.Step(0.02);
    // Read through the plain transform, as a presenter would.
    ExpectNear(canvas.GetRectTransform()->LossyScale(), {4, 4});
    // The anchored position times the scale: 100 * 4 and 50 * 4.
    ExpectNear(badge.Position(), {400, 200});
}

TEST_F(CanvasTest, ScreenChangesReachStretchedChildrenAndNestedCanvasesStayPut) {
    Canvas& canvas = MakeCanvas();
    RectTransform& panel = RectTransform::CreateObject("panel", canvas.GetRectTransform());
    // Anchors on opposite corners with no size difference make the panel exactly as large as its
    // parent, so it has to follow when the screen changes.
    panel.SetAnchorMin({0, 0});
    panel.SetAnchorMax({1, 1});
    panel.SetSizeDelta({0, 0});
    RectTransform& inner = RectTransform::CreateObject("inner", &panel);
    inner.SetSizeDelta({200, 100});
    Canvas* nested = inner.Owner().AddComponent<Canvas>();
    EXPECT_FALSE(nested->IsRootCanvas());

    Canvas::SetScreenSize({720, 1280});
    ExpectNear(panel.GetWorldCorners()[2], {720, 1280});
    // The nested canvas is laid out like any rectangle: centred, 200 x 100 canvas units at scale 2/3.
    auto corners = inner.GetWorldCorners();
    // 720 / 1080 and 1280 / 1920 are both 2/3. The rectangle is then 133.3 x 66.7 pixels, and half
    // of that is taken off the centre at 360, 640.
    ExpectNear(corners[0], {360 - 200.0f / 3, 640 - 100.0f / 3});
    // The nested canvas must not be listed as a root.
    EXPECT_EQ(Canvas::RootCanvasesInDrawOrder(), std::vector<Canvas*>{&canvas});
}

TEST_F(CanvasTest, GroupsCombineDownTheTreeUntilOneIgnoresItsParents) {
    RectTransform& top = RectTransform::CreateObject("top");
    RectTransform& middle = RectTransform::CreateObject("middle", &top);
    RectTransform& leaf = RectTransform::CreateObject("leaf", &middle);
    auto* outer = top.Owner().AddComponent<CanvasGroup>();
    auto* inner = middle.Owner().AddComponent<CanvasGroup>();
    outer->alpha = 0.5f;
    inner->alpha = 0.5f;
    outer->interactable = false;
    outer->blocksRaycasts = false;

    // The two alphas multiply, 0.5 * 0.5. The refusals come from the outer group alone: one group
    // on the way up is enough to forbid input.
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(leaf.Owner()), 0.25f);
    EXPECT_FALSE(CanvasGroup::AllowsInteraction(leaf.Owner()));
    EXPECT_FALSE(CanvasGroup::AllowsRaycasts(leaf.Owner()));

    // The search upwards now stops at the inner group, so the outer alpha and its refusals no
    // longer count.
    inner->ignoreParentGroups = true;
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(leaf.Owner()), 0.5f);
    EXPECT_TRUE(CanvasGroup::AllowsInteraction(leaf.Owner()));
    EXPECT_TRUE(CanvasGroup::AllowsRaycasts(leaf.Owner()));

    inner->SetEnabled(false);  // a disabled group counts for nothing
    // This 0.5 is the outer group's. Disabling the inner one also removes its wish to ignore its
    // parents, so the outer refusal is back as well.
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(leaf.Owner()), 0.5f);
    EXPECT_FALSE(CanvasGroup::AllowsRaycasts(leaf.Owner()));

    outer->alpha = 1.5f;
    EXPECT_FLOAT_EQ(outer->alpha, 1.0f);
}

}  // namespace
