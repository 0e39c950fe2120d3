#pragma once
// The placement of an interface element: a rectangle held by anchors in its parent rectangle.
//
// anchorMin and anchorMax are points in the parent's 0..1 space; the rectangle's size is the span between
// them plus sizeDelta, and its pivot (in its own 0..1 space) sits at anchoredPosition from the anchor
// reference point (the point between the anchors given by the pivot). offsetMin and offsetMax say the same
// thing as distances of the lower-left and upper-right corners from their anchors.
//
// The anchored position is what a rectangle keeps: when the parent is resized, when the rectangle is
// re-parented without keeping its world placement, or when a template is instantiated under a parent, the
// rectangle keeps its anchored position and its transform's local position follows. A local position set
// through the Transform interface (or a re-parenting that keeps the world placement) is adopted instead:
// the anchored position is derived from it the next time the rectangle is read or updated. The local
// position's x and y are therefore derived data; z and the rotation and scale are the transform's own.
#include <array>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine {
class Scene;
}

namespace engine::ui {

class RectTransform;

namespace detail {
// The anchored position as a described field. Reading it through reflection brings the owner up to date
// first; writing it through reflection (templates, loaders, copies) makes it the rectangle's placement at
// the next update, whatever the local position says.
struct AnchoredPositionSlot {
    RectTransform* owner = nullptr;
    Vector2 value;
    bool assigned = false;

    AnchoredPositionSlot() = default;
    AnchoredPositionSlot(RectTransform* o, Vector2 v, bool a) : owner(o), value(v), assigned(a) {}
    AnchoredPositionSlot(const AnchoredPositionSlot&) = delete;
    // Keeps the owner: only the value travels, and it arrives as an assignment.
    AnchoredPositionSlot& operator=(const AnchoredPositionSlot& other) {
        value = other.value;
        assigned = true;
        return *this;
    }
};
}  // namespace detail

class RectTransform : public Transform {
public:
    enum class Axis : int32_t { Horizontal = 0, Vertical = 1 };
    enum class Edge : int32_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    RectTransform();
    static void Describe(ClassBuilder<RectTransform>& c);
    const ClassDescription& Class() const override { return ClassOf<RectTransform>(); }

    // A new active scene object whose transform is a rectangle, under `parent` (keeping its anchored
    // position) or at the root of `scene` (the active scene when null).
    static RectTransform& CreateObject(std::string name, Transform* parent = nullptr, Scene* scene = nullptr);

    Vector2 AnchorMin() const { return _anchorMin; }
    Vector2 AnchorMax() const { return _anchorMax; }
    Vector2 Pivot() const { return _pivot; }
    Vector2 SizeDelta() const { return _sizeDelta; }
    Vector2 AnchoredPosition() const;
    Vector2 OffsetMin() const;
    Vector2 OffsetMax() const;
    void SetAnchorMin(Vector2 value);
    void SetAnchorMax(Vector2 value);
    void SetPivot(Vector2 value);
    void SetSizeDelta(Vector2 value);
    void SetAnchoredPosition(Vector2 value);
    // Moves one corner and keeps the other where it is.
    void SetOffsetMin(Vector2 value);
    void SetOffsetMax(Vector2 value);

    // The rectangle in its own space: its pivot is the origin. Width and height follow from the parent's.
    Rect GetRect() const;
    // The parent's rectangle, or an empty one at the origin when the parent is not a rectangle.
    Rect ParentRect() const;
    // Corners in the transform's local space and in world space: bottom-left first, then clockwise
    // (top-left, top-right, bottom-right).
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;

    // Makes the size along `axis` equal `size` without moving the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors the rectangle to one edge of its parent, `inset` inwards from it, with `size` along that axis.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // Whether a screen point (world x, y on a screen-space canvas) falls in the rectangle as seen along the
    // view axis. Half-open like Rect::Contains; a rectangle with no area contains nothing.
    bool ContainsScreenPoint(Vector2 screenPoint) const;

    // Brings the local positions of this rectangle and every rectangle below it in line with their anchored
    // positions. Reads through this class do it themselves; canvases do it once a frame before presenting.
    void UpdatePlacement();

protected:
    void OnCreate() override { Sync(); }

private:
    friend class Canvas;

    Vector2 AnchorReference() const;
    // Reconciles the local position with the anchored position (see the header comment).
    void Sync() const;
    void SyncAncestorsAndSelf() const;
    void SyncTree();
    // Changes this rectangle's shape: descendants settle against the old shape first, then the new one.
    template <class F>
    void Reshape(F&& change) {
        SyncTree();
        change();
        SyncTree();
    }

    Vector2 _anchorMin{0.5f, 0.5f};
    Vector2 _anchorMax{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
    Vector2 _sizeDelta{100.0f, 100.0f};
    mutable detail::AnchoredPositionSlot _anchoredPosition;
    // The local x, y this rectangle last wrote or adopted: a different value means someone moved it.
    mutable Vector2 _placedLocal;
};

}  // namespace engine::ui

namespace engine {

template <>
struct ValueTraits<ui::detail::AnchoredPositionSlot> {
    static constexpr ValueKind kind = ValueKind::Vector2;
    static Value To(const ui::detail::AnchoredPositionSlot& slot);
    static ui::detail::AnchoredPositionSlot From(const Value& v) {
        return ui::detail::AnchoredPositionSlot(nullptr, ValueTraits<Vector2>::From(v), true);
    }
};

}  // namespace engine
