// Rectangle geometry: anchors, pivot and size to rectangles and corners, stretching with offsets, nesting,
// the edge and size helpers, and how placement survives resizing, re-parenting and templates.
#include <gtest/gtest.h>

#include "engine/core/object_template.h"
#include "engine/ui/ui_classes.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;
using engine::ui::testing::ExpectNear;

namespace {

// Tests hang their rectangles under `parent`, whose known corners let the expected world
// coordinates be worked out by hand.
class RectTransformTest : public engine::ui::testing::UiTest {
protected:
    // A 400 x 200 root rectangle centred on the world origin: its rect is (-200, -100) to (200, 100).
    RectTransform& parent = []() -> RectTransform& {
        // Created and sized inside the initialiser, because a reference member must be bound there
        // and every test relies on this size.
        RectTransform& r = RectTransform::CreateObject("parent");
        r.SetSizeDelta({400, 200});
        return r;
    }();
};

struct Layout {
    // Names the created object and also labels a failed check.
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Rect rect;                   // expected, in the rectangle's own space
    Vector2 worldMin, worldMax;  // expected bottom-left and top-right corners
};

TEST_F(RectTransformTest, AnchorsPivotAndSizeGiveRectAndCorners) {
    // In "bottom-left" the pivot lands at (-200, -100) + (10, 20) = (-190, -80), and adding the
    // size (30, 40) gives (-160, -40). In "stretched across" the anchors span the full width of
    // 400, so a size delta of -20 leaves 380; vertically they coincide, so 30 is the height
    // itself.
    const Layout cases[] = {
        {"centred", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 50}, {-50, -25, 100, 50}, {-50, -25}, {50, 25}},
        {"bottom-left", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 40}, {0, 0, 30, 40}, {-190, -80}, {-160, -40}},
        {"top-right inset", {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {50, 50}, {-50, -50, 50, 50}, {145, 45}, {195, 95}},
        {"stretched", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}, {-200, -100, 400, 200}, {-200, -100}, {200, 100}},
        {"stretched across", {0, .5f}, {1, .5f}, {.5f, 0}, {0, 0}, {-20, 30}, {-190, 0, 380, 30}, {-190, 0}, {190, 30}},
        {"top-left pivot", {.5f, .5f}, {.5f, .5f}, {0, 1}, {0, 0}, {100, 50}, {0, -50, 100, 50}, {0, -50}, {100, 0}},
    };
    for (const Layout& c : cases) {
        // A new child for each case, so no setting carries over.
        RectTransform& r = RectTransform::CreateObject(c.name, &parent);
        r.SetAnchorMin(c.anchorMin);
        r.SetAnchorMax(c.anchorMax);
        r.SetPivot(c.pivot);
        r.SetSizeDelta(c.sizeDelta);
        r.SetAnchoredPosition(c.anchoredPosition);
        // The rectangle's own space has its origin at the pivot: a 100 x 50 rectangle with a
        // centred pivot starts at (-50, -25), with a top-left pivot at (0, -50).
        EXPECT_EQ(r.GetRect(), c.rect) << c.name;
        auto corners = r.GetWorldCorners();
        ExpectNear(corners[0], c.worldMin, c.name);
        ExpectNear(corners[1], {c.worldMin.x, c.worldMax.y}, c.name);  // clockwise from bottom-left
        ExpectNear(corners[2], c.worldMax, c.name);
        ExpectNear(corners[3], {c.worldMax.x, c.worldMin.y}, c.name);
    }
}

TEST_F(RectTransformTest, StretchedOffsetsMeasureFromTheAnchors) {
    RectTransform& r = RectTransform::CreateObject("panel", &parent);
    r.SetAnchorMin({0, 0});
    r.SetAnchorMax({1, 1});
    r.SetOffsetMin({10, 20});
    r.SetOffsetMax({-30, -40});
    ExpectNear(r.OffsetMin(), {10, 20});
    ExpectNear(r.OffsetMax(), {-30, -40});
    // Size delta is offset max minus offset min: -30 - 10 = -40 and -40 - 20 = -60.
    ExpectNear(r.SizeDelta(), {-40, -60});
    // The pivot is halfway between the offsets: (10 - 30) / 2 and (20 - 40) / 2, both -10.
    ExpectNear(r.AnchoredPosition(), {-10, -10});
    auto corners = r.GetWorldCorners();
    ExpectNear(corners[0], {-190, -80});
    ExpectNear(corners[2], {170, 60});
    // Moving one corner leaves the other alone.
    r.SetOffsetMax({0, 0});
    ExpectNear(r.GetWorldCorners()[0], {-190, -80});
    ExpectNear(r.GetWorldCorners()[2], {200, 100});
}

// The parent's scale of 2 doubles distances in the world but not the numbers set on the children.
// The child is inset by 10 on each side, and the grandchild hangs from its top-left corner.
TEST_F(RectTransformTest, NestedRectanglesFollowParentPlacementScaleAndSize) {
    parent.SetAnchoredPosition({1000, 500});
    parent.SetLocalScale({2, 2, 1});
    RectTransform& child = RectTransform::CreateObject("child", &parent);
    child.SetAnchorMin({0, 0});
    child.SetAnchorMax({1, 1});
    child.SetOffsetMin({10, 10});
    child.SetOffsetMax({-10, -10});
    RectTransform& grandchild = RectTransform::CreateObject("grandchild", &child);
    grandchild.SetAnchorMin({0, 1});
    grandchild.SetAnchorMax({0, 1});
    grandchild.SetPivot({0, 1});
    grandchild.SetSizeDelta({20, 10});
    grandchild.SetAnchoredPosition({5, -5});

    auto corners = grandchild.GetWorldCorners();
    // In parent units the child's top-left corner is (-190, 90), so the grandchild spans x
    // -185..-165 and y 75..85. Doubled and moved by (1000, 500), that is 630..670 and 650..670.
    ExpectNear(corners[0], {630, 650});
    ExpectNear(corners[2], {670, 670});

    // Resizing the top rectangle moves its descendants at once, even for readers of the plain transform.
    parent.SetSizeDelta({800, 400});
    EXPECT_NEAR(child.GetRect().width, 780, 1e-3);
    // The child's corner is now (-390, 190) and the pivot (-385, 185), which gives 1000 - 770 =
    // 230 and 500 + 370 = 870. No update is called first: reading the position must be enough.
    ExpectNear(grandchild.Position(), {230, 870});
    ExpectNear(grandchild.AnchoredPosition(), {5, -5});
}

TEST_F(RectTransformTest, SizeWithCurrentAnchorsAndInsetFromEdges) {
    RectTransform& r = RectTransform::CreateObject("bar", &parent);
    r.SetAnchorMin({0, .5f});
    r.SetAnchorMax({1, .5f});
    r.SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100);
    r.SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 30);
    // The anchors span 400 horizontally, so a width of 100 needs a delta of 100 - 400 = -300.
    EXPECT_FLOAT_EQ(r.SizeDelta().x, -300);
    EXPECT_FLOAT_EQ(r.GetRect().width, 100);
    EXPECT_FLOAT_EQ(r.GetRect().height, 30);

    struct Inset {
        RectTransform::Edge edge;
        float inset, size;
        Vector2 worldMin, worldMax;
    };
    // Left with inset 10 and size 60 runs from -200 + 10 = -190 to -130. Top with inset 5 and size
    // 20 runs from 100 - 5 = 95 down to 75.
    const Inset cases[] = {
        {RectTransform::Edge::Left, 10, 60, {-190, -25}, {-130, 25}},
        {RectTransform::Edge::Right, 10, 60, {130, -25}, {190, 25}},
        {RectTransform::Edge::Top, 5, 20, {-50, 75}, {50, 95}},
        {RectTransform::Edge::Bottom, 5, 20, {-50, -95}, {50, -75}},
    };
    for (const Inset& c : cases) {
        RectTransform& e = RectTransform::CreateObject("edge", &parent);
        // Only the axis of the chosen edge is changed; the other keeps this size and stays
        // centred, hence -25..25 or -50..50 in the table.
        e.SetSizeDelta({100, 50});
        e.SetInsetAndSizeFromParentEdge(c.edge, c.inset, c.size);
        auto corners = e.GetWorldCorners();
        ExpectNear(corners[0], c.worldMin, "min");
        ExpectNear(corners[2], c.worldMax, "max");
    }
}

TEST_F(RectTransformTest, LocalPositionSetThroughTheTransformIsAdopted) {
    RectTransform& r = MakeRect("item", parent, 10, 20, 30, 40);
    // Replaces the offset (10, 20) that MakeRect set. The new one is read back from the position:
    // -150 + 200 = 50 and -50 + 100 = 50.
    r.SetLocalPosition({-150, -50, 7});  // 50 right of and 50 above the parent's bottom-left corner
    ExpectNear(r.AnchoredPosition(), {50, 50});
    // ...and kept from then on: growing the parent moves the corner it is anchored to.
    parent.SetSizeDelta({600, 200});
    // The parent's left edge moved from -200 to -300, so x becomes -300 + 50 = -250. The height is
    // unchanged, and so is y.
    ExpectNear(r.LocalPosition(), {-250, -50});
    // Anchors work on x and y only, so z must survive the new layout.
    EXPECT_FLOAT_EQ(r.LocalPosition().z, 7);
}

TEST_F(RectTransformTest, ReparentingKeepsAnchoredOrWorldPlacement) {
    RectTransform& other = RectTransform::CreateObject("other");
    other.SetSizeDelta({100, 100});
    other.SetAnchoredPosition({500, 0});
    RectTransform& r = RectTransform::CreateObject("item", &parent);
    r.SetAnchorMin({0, 1});
    r.SetAnchorMax({0, 1});
    r.SetPivot({0, 1});
    r.SetSizeDelta({20, 20});
    r.SetAnchoredPosition({10, -10});

    r.SetParent(&other, false);  // same place relative to the new parent's top-left corner
    ExpectNear(r.AnchoredPosition(), {10, -10});
    // The new parent's top-left corner is (450, 50), and the offset (10, -10) leads to (460, 40).
    ExpectNear(r.GetWorldCorners()[1], {460, 40});

    // Taken before the move, since the corners are computed from the current parent.
    auto before = r.GetWorldCorners();
    r.SetParent(&parent, true);  // same place on screen
    ExpectNear(r.GetWorldCorners()[1], Vector2(before[1]));
    // Measured from the first parent's top-left corner (-200, 100): 460 + 200 = 660 and 40 - 100 =
    // -60.
    ExpectNear(r.AnchoredPosition(), {660, -60});
}

TEST_F(RectTransformTest, TemplatesCopyFieldsAndLandAnchoredUnderTheirParent) {
    // The object is given a RectTransform as its transform, which is what makes the static_cast
    // below valid.
    SceneObject* root = SceneObject::CreateDetached("row", std::make_unique<RectTransform>());
    auto& rect = static_cast<RectTransform&>(root->GetTransform());
    rect.SetAnchorMin({0, 1});
    rect.SetAnchorMax({0, 1});
    rect.SetPivot({0, 1});
    rect.SetSizeDelta({50, 20});
    rect.SetAnchoredPosition({10, -10});
    auto row = ObjectTemplate::Adopt(root);

    SceneObject* copy = row->Instantiate(&parent);
    // Checks that the copy has a RectTransform too and not a plain Transform; the assertion guards
    // the dereferences after it.
    auto* copied = dynamic_cast<RectTransform*>(&copy->GetTransform());
    ASSERT_NE(copied, nullptr);
    ExpectNear(copied->AnchoredPosition(), {10, -10});
    ExpectNear(copied->SizeDelta(), {50, 20});
    auto corners = copied->GetWorldCorners();
    // The top-left pivot lands at (-200, 100) + (10, -10) = (-190, 90), and the 50 x 20 size
    // extends right and down from there.
    ExpectNear(corners[0], {-190, 70});
    ExpectNear(corners[2], {-140, 90});
}

TEST_F(RectTransformTest, FieldsAreReachableByName) {
    // Comes before the lookup, which finds the class by its registered name.
    RegisterUiClasses();
    const ClassDescription* cls = ClassRegistry::Instance().Find("Engine.RectTransform");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->IsA(ClassOf<Transform>()));
    for (const char* field : {"anchorMin", "anchorMax", "pivot", "sizeDelta", "anchoredPosition", "localPosition"})
        EXPECT_NE(cls->FindField(field), nullptr) << field;

    RectTransform& r = RectTransform::CreateObject("item", &parent);
    r.SetLocalPosition({1, 2, 0});  // a move the rectangle has not seen yet
    // Reading the field has to take in the pending move first. Both anchors are at the parent's
    // centre, so the local position (1, 2) is also the anchored one.
    EXPECT_EQ(std::get<Vector2>(cls->FindField("anchoredPosition")->get(r)), Vector2(1, 2));
    cls->FindField("anchorMin")->set(r, Vector2(0, 0));
    cls->FindField("anchorMax")->set(r, Vector2(0, 0));
    cls->FindField("anchoredPosition")->set(r, Vector2(30, 40));
    r.UpdatePlacement();
    // The anchors now sit at the corner (-200, -100), and adding (30, 40) gives (-170, -60).
    ExpectNear(r.LocalPosition(), {-170, -60});
    // offsetMin is looked up as a property, not a field. It is the anchored position less the part
    // of the size below the pivot, here 50 on each axis: 30 - 50 and 40 - 50.
    ExpectNear(std::get<Vector2>(cls->FindProperty("offsetMin")->get(r)), {-20, -10});
}

}  // namespace
