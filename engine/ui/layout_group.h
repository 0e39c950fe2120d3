#pragma once
// Layout groups place the active rectangle children of their object inside its rectangle, less the
// padding. Each child is anchored to the top-left corner and given its place and size; children whose
// object is inactive are left alone. Groups lay out in the late tick of every frame (before canvases settle
// for presenting) and at once on request: LayoutRebuilder::ForceRebuildLayoutImmediate(rect) lays out the
// group on `rect` and then every group below it, parents before children, so nested groups see the sizes
// their parents gave.
//   Horizontal and vertical groups line children up along their axis with `spacing` between them. Along
//   either axis a group that controls the child size sets it (otherwise the child keeps its own); forced
//   expansion shares out the space left over (across the axis: stretches to the full inner size). Whatever
//   space is left aligns the run by childAlignment.
//   Grid groups place cells of cellSize in rows (startAxis Horizontal) or columns (Vertical) from
//   startCorner: as many as fit across (Flexible), or a fixed number of columns or rows (constraintCount).
// A malformed value (a constraint count below 1, a negative cell size or padding) is refused where it is set,
// so a template that holds one fails to load naming the field.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine::ui {

class RectTransform;

enum class TextAnchor : int32_t {
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};

class LayoutGroup : public Component {
public:
    LayoutGroup();
    static void Describe(ClassBuilder<LayoutGroup>& c);
    const ClassDescription& Class() const override { return ClassOf<LayoutGroup>(); }

    TextAnchor childAlignment = TextAnchor::UpperLeft;

    int32_t PaddingLeft() const { return _padding[0]; }
    int32_t PaddingRight() const { return _padding[1]; }
    int32_t PaddingTop() const { return _padding[2]; }
    int32_t PaddingBottom() const { return _padding[3]; }
    void SetPaddingLeft(int32_t v) { SetPadding(0, v); }
    void SetPaddingRight(int32_t v) { SetPadding(1, v); }
    void SetPaddingTop(int32_t v) { SetPadding(2, v); }
    void SetPaddingBottom(int32_t v) { SetPadding(3, v); }

    // Places the children now.
    void SetLayout();
    // The children it places, in sibling order.
    std::vector<RectTransform*> LayoutChildren() const;

protected:
    void LateTick() override;
    virtual void Arrange(RectTransform& self, const std::vector<RectTransform*>& children) = 0;
    // Places a child `x` from the left and `y` from the top of the parent with the given size.
    static void Place(RectTransform& child, float x, float y, float width, float height);
    // 0, 0.5 or 1: where the alignment puts leftover space along an axis (0 = horizontal, from the left;
    // 1 = vertical, from the top).
    float AlignmentFraction(int axis) const;

private:
    void SetPadding(int side, int32_t value);
    int32_t _padding[4] = {0, 0, 0, 0};
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    static void Describe(ClassBuilder<HorizontalOrVerticalLayoutGroup>& c);
    const ClassDescription& Class() const override { return ClassOf<HorizontalOrVerticalLayoutGroup>(); }

    float spacing = 0.0f;
    bool childControlWidth = false;
    bool childControlHeight = false;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;
    bool reverseArrangement = false;

protected:
    void ArrangeAlong(int axis, RectTransform& self, const std::vector<RectTransform*>& children);
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    static void Describe(ClassBuilder<HorizontalLayoutGroup>& c);
    const ClassDescription& Class() const override { return ClassOf<HorizontalLayoutGroup>(); }

protected:
    void Arrange(RectTransform& self, const std::vector<RectTransform*>& children) override {
        ArrangeAlong(0, self, children);
    }
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    static void Describe(ClassBuilder<VerticalLayoutGroup>& c);
    const ClassDescription& Class() const override { return ClassOf<VerticalLayoutGroup>(); }

protected:
    void Arrange(RectTransform& self, const std::vector<RectTransform*>& children) override {
        ArrangeAlong(1, self, children);
    }
};

class GridLayoutGroup : public LayoutGroup {
public:
    enum class Corner : int32_t { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis : int32_t { Horizontal = 0, Vertical = 1 };
    enum class Constraint : int32_t { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

    static void Describe(ClassBuilder<GridLayoutGroup>& c);
    const ClassDescription& Class() const override { return ClassOf<GridLayoutGroup>(); }

    Corner startCorner = Corner::UpperLeft;
    Axis startAxis = Axis::Horizontal;
    Vector2 spacing;
    Constraint constraint = Constraint::Flexible;

    Vector2 CellSize() const { return _cellSize; }
    // Throws ValueError for a negative or non-finite size.
    void SetCellSize(Vector2 size);
    int32_t ConstraintCount() const { return _constraintCount; }
    // Throws ValueError below 1.
    void SetConstraintCount(int32_t count);

    // Columns and rows the children take with the current settings.
    std::pair<int32_t, int32_t> CellCounts(size_t childCount, Vector2 innerSize) const;

protected:
    void Arrange(RectTransform& self, const std::vector<RectTransform*>& children) override;

private:
    Vector2 _cellSize{100.0f, 100.0f};
    int32_t _constraintCount = 2;
};

struct LayoutRebuilder {
    static void Describe(ClassBuilder<LayoutRebuilder>& c);
    // Lays out the group on `rect` (if any) and every enabled group below it, parents first.
    static void ForceRebuildLayoutImmediate(RectTransform* rect);
};

}  // namespace engine::ui
