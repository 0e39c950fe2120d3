/*
 * Positions and sizes the child rects of a UI object in a row, a column or a grid. On every late
 * tick, or when a rebuild is forced, SetLayout collects the eligible children and hands them to
 * Arrange, which works out each slot and passes it to Place. Slots are measured from the parent's
 * top-left corner with y growing downward; Place alone converts them to anchors, pivot and upward
 * y. Arrange code relies on SetLayout never passing an empty list.
 */
#include "engine/ui/layout_group.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

namespace {
float At(Vector2 v, int axis) {
    return axis == 0 ? v.x : v.y;
}

// A child's size inside a parent of `parentSize`, without walking up the hierarchy again for every child.
Vector2 OwnSize(const RectTransform& child, Vector2 parentSize) {
    // The anchor span takes a share of the parent and SizeDelta is added to it: anchors 0 to 1 in
    // a parent 200 wide with a SizeDelta of -20 give 180. Once Place has joined the anchors, the
    // span is 0 and SizeDelta is the size.
    const Vector2 span = child.AnchorMax() - child.AnchorMin();
    return Vector2{span.x * parentSize.x, span.y * parentSize.y} + child.SizeDelta();
}

void DescribeAnchor(auto& c) {
    c.template Enum<TextAnchor>("TextAnchor", {{"UpperLeft", TextAnchor::UpperLeft},
                                               {"UpperCenter", TextAnchor::UpperCenter},
                                               {"UpperRight", TextAnchor::UpperRight},
                                               {"MiddleLeft", TextAnchor::MiddleLeft},
                                               {"MiddleCenter", TextAnchor::MiddleCenter},
                                               {"MiddleRight", TextAnchor::MiddleRight},
                                               {"LowerLeft", TextAnchor::LowerLeft},
                                               {"LowerCenter", TextAnchor::LowerCenter},
                                               {"LowerRight", TextAnchor::LowerRight}});
}

// Lays out an object before its children, because a nested group reads the size its parent group
// has just given it. An inactive object ends the walk for its whole subtree.
void RebuildTree(SceneObject& object) {
    if (!object.ActiveInHierarchy()) return;
    for (LayoutGroup* group : object.GetComponents<LayoutGroup>())
        if (group->IsActiveAndEnabled()) group->SetLayout();
    for (Transform* child : object.GetTransform().Children()) RebuildTree(child->Owner());
}
}  // namespace

// Asks for late ticks, which keep the layout current; changing a field or a child needs no
// explicit call.
LayoutGroup::LayoutGroup() {
    EnableTicks(kLateTick);
}

void LayoutGroup::Describe(ClassBuilder<LayoutGroup>& c) {
    c.Name("LayoutGroup")
        .Namespace("Engine")
        .Base<Component>()
        .Field("childAlignment", &LayoutGroup::childAlignment)
        .Property("paddingLeft", &LayoutGroup::PaddingLeft, &LayoutGroup::SetPaddingLeft)
        .Property("paddingRight", &LayoutGroup::PaddingRight, &LayoutGroup::SetPaddingRight)
        .Property("paddingTop", &LayoutGroup::PaddingTop, &LayoutGroup::SetPaddingTop)
        .Property("paddingBottom", &LayoutGroup::PaddingBottom, &LayoutGroup::SetPaddingBottom)
        .Method("SetLayout", &LayoutGroup::SetLayout);
    DescribeAnchor(c);
}

// Side is 0 left, 1 right, 2 top, 3 bottom and indexes both arrays, so it must stay within that
// range. A negative value throws before anything is stored.
void LayoutGroup::SetPadding(int side, int32_t value) {
    static const char* names[] = {"paddingLeft", "paddingRight", "paddingTop", "paddingBottom"};
    if (value < 0) throw ValueError(std::string(names[side]) + " must not be negative, got " + std::to_string(value));
    _padding[side] = value;
}

// Keeps the order of the hierarchy, which becomes the layout order. Children with a plain
// Transform, inactive ones and ones being destroyed take up no slot.
std::vector<RectTransform*> LayoutGroup::LayoutChildren() const {
    std::vector<RectTransform*> out;
    for (Transform* child : GetTransform().Children()) {
        auto* rect = dynamic_cast<RectTransform*>(child);
        if (rect && child->Owner().ActiveInHierarchy() && !child->Owner().IsBeingDestroyed()) out.push_back(rect);
    }
    return out;
}

void LayoutGroup::SetLayout() {
    auto* self = dynamic_cast<RectTransform*>(&GetTransform());
    if (!self) return;
    std::vector<RectTransform*> children = LayoutChildren();
    // The empty case stops here: the arranging code divides by the child count and subtracts 1
    // from it unsigned, which would wrap at 0.
    if (!children.empty()) Arrange(*self, children);
}

void LayoutGroup::LateTick() {
    SetLayout();
}

// Turns the alignment into 0, 0.5 or 1 of the free space, from the left or from the top. It relies
// on TextAnchor being numbered in rows of three: value 5 gives 5 % 3 = 2, so 1.0 across, and 5 / 3
// = 1, so 0.5 down.
float LayoutGroup::AlignmentFraction(int axis) const {
    const int a = static_cast<int>(childAlignment);
    return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Takes the slot's top-left corner, with y measured downward from the parent's top edge.
void LayoutGroup::Place(RectTransform& child, float x, float y, float width, float height) {
    const Vector2 pivot = child.Pivot();
    const Vector2 anchor{0.0f, 1.0f};
    const Vector2 size{width, height};
    // AnchoredPosition locates the pivot and grows upward, hence the pivot offsets and the minus.
    // A 100 by 40 slot at (10, 20) with a centred pivot gives (60, -40).
    const Vector2 position{x + width * pivot.x, -(y + height * (1.0f - pivot.y))};
    // Only what changed is written: each write reshapes the child's subtree.
    if (child.AnchorMin() != anchor) child.SetAnchorMin(anchor);
    if (child.AnchorMax() != anchor) child.SetAnchorMax(anchor);
    if (child.SizeDelta() != size) child.SetSizeDelta(size);
    if (child.AnchoredPosition() != position) child.SetAnchoredPosition(position);
}

// ---- horizontal and vertical ----

void HorizontalOrVerticalLayoutGroup::Describe(ClassBuilder<HorizontalOrVerticalLayoutGroup>& c) {
    c.Name("HorizontalOrVerticalLayoutGroup")
        .Namespace("Engine")
        .Base<LayoutGroup>()
        .Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
        .Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
        .Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
        .Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
        .Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
}

// Axis is 0 for a row and 1 for a column; the arrays below are indexed the same way, so one
// routine serves both directions.
void HorizontalOrVerticalLayoutGroup::ArrangeAlong(int axis, RectTransform& self,
                                                   const std::vector<RectTransform*>& children) {
    const Rect rect = self.GetRect();
    // Clamped at 0, so padding larger than the rect does not yield a negative size.
    const float inner[2] = {std::max(0.0f, rect.width - PaddingLeft() - PaddingRight()),
                            std::max(0.0f, rect.height - PaddingTop() - PaddingBottom())};
    const float start[2] = {static_cast<float>(PaddingLeft()), static_cast<float>(PaddingTop())};
    const bool control[2] = {childControlWidth, childControlHeight};
    const bool expand[2] = {childForceExpandWidth, childForceExpandHeight};
    const int cross = 1 - axis;
    const size_t n = children.size();

    // Sizes along the axis: the children's own, plus a share of what is left when expanding.
    float total = spacing * static_cast<float>(n - 1);
    for (RectTransform* child : children) total += At(OwnSize(*child, rect.size()), axis);
    // Growing needs both the control and the expand flag of this axis, and only spare room is
    // shared out, in equal parts. Children of 50 and 70 with spacing 20 total 140; in 300 each
    // gains 80, becoming 130 and 150. The next pass reads those sizes, finds a total of 300 and
    // adds nothing more.
    const float extra =
        control[axis] && expand[axis] && total < inner[axis] ? (inner[axis] - total) / static_cast<float>(n) : 0.0f;
    const float used = total + extra * static_cast<float>(n);
    // Alignment matters only when room is left over. Children that overflow start at the leading
    // padding edge, whatever the alignment.
    float position = start[axis] + std::max(0.0f, inner[axis] - used) * AlignmentFraction(axis);

    for (size_t k = 0; k < n; ++k) {
        // Reversing changes which child takes each slot, not the direction: with three children
        // the last one gets the first slot.
        RectTransform* child = children[reverseArrangement ? n - 1 - k : k];
        const Vector2 own = OwnSize(*child, rect.size());
        float size[2] = {own.x, own.y};
        size[axis] += extra;
        // Across the axis a child is set to the full inner size, not given a share, and this can
        // shrink it as well.
        if (control[cross] && expand[cross]) size[cross] = inner[cross];
        // Not clamped, unlike the main axis: a child of 120 centred in 100 starts 10 before the
        // padding edge.
        const float crossPos = start[cross] + (inner[cross] - size[cross]) * AlignmentFraction(cross);
        if (axis == 0)
            Place(*child, position, crossPos, size[0], size[1]);
        else
            Place(*child, crossPos, position, size[0], size[1]);
        position += size[axis] + spacing;
    }
}

void HorizontalLayoutGroup::Describe(ClassBuilder<HorizontalLayoutGroup>& c) {
    c.Name("HorizontalLayoutGroup").Namespace("Engine").Base<HorizontalOrVerticalLayoutGroup>();
}

void VerticalLayoutGroup::Describe(ClassBuilder<VerticalLayoutGroup>& c) {
    c.Name("VerticalLayoutGroup").Namespace("Engine").Base<HorizontalOrVerticalLayoutGroup>();
}

// ---- grid ----

void GridLayoutGroup::Describe(ClassBuilder<GridLayoutGroup>& c) {
    c.Name("GridLayoutGroup")
        .Namespace("Engine")
        .Base<LayoutGroup>()
        .Field("startCorner", &GridLayoutGroup::startCorner)
        .Field("startAxis", &GridLayoutGroup::startAxis)
        .Field("spacing", &GridLayoutGroup::spacing)
        .Field("constraint", &GridLayoutGroup::constraint)
        .Property("cellSize", &GridLayoutGroup::CellSize, &GridLayoutGroup::SetCellSize)
        .Property("constraintCount", &GridLayoutGroup::ConstraintCount, &GridLayoutGroup::SetConstraintCount)
        .Enum<Corner>("Corner", {{"UpperLeft", Corner::UpperLeft},
                                 {"UpperRight", Corner::UpperRight},
                                 {"LowerLeft", Corner::LowerLeft},
                                 {"LowerRight", Corner::LowerRight}})
        .Enum<Axis>("Axis", {{"Horizontal", Axis::Horizontal}, {"Vertical", Axis::Vertical}})
        .Enum<Constraint>("Constraint", {{"Flexible", Constraint::Flexible},
                                         {"FixedColumnCount", Constraint::FixedColumnCount},
                                         {"FixedRowCount", Constraint::FixedRowCount}});
}

void GridLayoutGroup::SetCellSize(Vector2 size) {
    // The finite test is needed besides the sign test, because NaN compares false with 0 and would
    // slip through.
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || size.x < 0.0f || size.y < 0.0f)
        throw ValueError("cellSize must be two finite sizes of 0 or more, got (" + std::to_string(size.x) + ", " +
                         std::to_string(size.y) + ")");
    _cellSize = size;
}

void GridLayoutGroup::SetConstraintCount(int32_t count) {
    // At least 1, because CellCounts divides by the column or row count derived from it.
    if (count < 1) throw ValueError("constraintCount must be 1 or more, got " + std::to_string(count));
    _constraintCount = count;
}

// Returns columns, then rows. One of them comes from the constraint or from the room available,
// and the other is whatever number holds all the children.
std::pair<int32_t, int32_t> GridLayoutGroup::CellCounts(size_t childCount, Vector2 innerSize) const {
    const int32_t n = static_cast<int32_t>(childCount);
    if (n == 0) return {0, 0};
    auto fit = [&](int axis) {
        const float step = At(_cellSize, axis) + At(spacing, axis);
        // Zero-sized cells, or negative spacing that cancels the cell size, would divide by zero
        // or less; everything then goes on one line.
        if (step <= 0.0f) return n;
        // The last cell needs no spacing after it, so one spacing is added to the room: cells of
        // 100 with spacing 10 in 320 give 330 / 110 = 3. The small extra keeps an exact fit from
        // rounding down. At least one cell is used even when none fits.
        return std::clamp(static_cast<int32_t>(std::floor((At(innerSize, axis) + At(spacing, axis) + 1e-3f) / step)), 1,
                          n);
    };
    // Rounds up, so a partly filled last line still counts: 7 children in 3 columns give 9 / 3 = 3
    // rows.
    auto ceilDiv = [](int32_t a, int32_t b) { return (a + b - 1) / b; };
    int32_t cols = 0, rows = 0;
    switch (constraint) {
        case Constraint::FixedColumnCount:
            // Capped at the child count, so unused columns add no width and the block is aligned
            // by the cells it really has.
            cols = std::min(_constraintCount, n);
            rows = ceilDiv(n, cols);
            break;
        case Constraint::FixedRowCount:
            rows = std::min(_constraintCount, n);
            cols = ceilDiv(n, rows);
            break;
        case Constraint::Flexible:
            if (startAxis == Axis::Horizontal) {
                cols = fit(0);
                rows = ceilDiv(n, cols);
            } else {
                rows = fit(1);
                cols = ceilDiv(n, rows);
            }
            break;
    }
    return {cols, rows};
}

void GridLayoutGroup::Arrange(RectTransform& self, const std::vector<RectTransform*>& children) {
    const Rect rect = self.GetRect();
    const Vector2 inner{std::max(0.0f, rect.width - PaddingLeft() - PaddingRight()),
                        std::max(0.0f, rect.height - PaddingTop() - PaddingBottom())};
    const auto [cols, rows] = CellCounts(children.size(), inner);
    // The size of the whole block, with spacing between cells only; both counts are at least 1
    // here, so the last term does not go below zero cells.
    const Vector2 required{static_cast<float>(cols) * _cellSize.x + static_cast<float>(cols - 1) * spacing.x,
                           static_cast<float>(rows) * _cellSize.y + static_cast<float>(rows - 1) * spacing.y};
    // The block is aligned as a whole. When it is larger than the inner rect the difference is
    // negative, and a centred block overflows equally on both sides.
    const float startX = PaddingLeft() + (inner.x - required.x) * AlignmentFraction(0);
    const float startY = PaddingTop() + (inner.y - required.y) * AlignmentFraction(1);
    const bool fromRight = startCorner == Corner::UpperRight || startCorner == Corner::LowerRight;
    const bool fromBottom = startCorner == Corner::LowerLeft || startCorner == Corner::LowerRight;
    // With a fixed row count the cells still fill along the start axis; the counts say how far.
    for (size_t i = 0; i < children.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        // The start axis picks which coordinate runs fastest. With 3 columns, index 4 lands at
        // column 1, row 1 when filling horizontally; with 2 rows, index 4 lands at column 2, row 0
        // when filling vertically.
        int32_t x = startAxis == Axis::Horizontal ? index % cols : index / rows;
        int32_t y = startAxis == Axis::Horizontal ? index / cols : index % rows;
        // Mirrors the cell within the grid, so a partly filled line gathers at the starting
        // corner: with 3 columns, column 0 becomes 2.
        if (fromRight) x = cols - 1 - x;
        if (fromBottom) y = rows - 1 - y;
        Place(*children[i], startX + (_cellSize.x + spacing.x) * static_cast<float>(x),
              startY + (_cellSize.y + spacing.y) * static_cast<float>(y), _cellSize.x, _cellSize.y);
    }
}

void LayoutRebuilder::Describe(ClassBuilder<LayoutRebuilder>& c) {
    c.Name("LayoutRebuilder")
        .Namespace("Engine")
        .StaticMethod("ForceRebuildLayoutImmediate", &LayoutRebuilder::ForceRebuildLayoutImmediate);
}

// Lays out the given object and everything below it at once, without waiting for the late tick;
// groups above it are not run. A null rect is ignored.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) {
    if (rect) RebuildTree(rect->Owner());
}

}  // namespace engine::ui
