/*
 * Computes rectangles from anchors, pivot and size delta, and keeps the anchored position and the
 * transform's local position in agreement. Sizes come from the parent's rectangle recursively, on
 * demand. Sync is the meeting point: it either places the transform from the anchored position or
 * reads the anchored position back from a transform that was moved directly, using `_placedLocal`
 * to tell which. World corners need the ancestors synced first, while UpdatePlacement syncs a
 * rectangle and then everything below it.
 */
#include "engine/ui/rect_transform.h"

#include <cmath>

#include "engine/core/scene_object.h"

namespace engine {

Value ValueTraits<ui::detail::AnchoredPositionSlot>::To(const ui::detail::AnchoredPositionSlot& slot) {
    // Reading through the owner runs Sync first, so a move made through the local position shows
    // up in the value; a slot without an owner gives what it stores.
    return slot.owner ? slot.owner->AnchoredPosition() : slot.value;
}

}  // namespace engine

namespace engine::ui {

namespace {
// Exact comparison without tolerance: in Sync even a tiny move of the transform counts as a move
// from outside.
bool SameBits(Vector2 a, Vector2 b) {
    return a.x == b.x && a.y == b.y;
}
Vector2 Times(Vector2 a, Vector2 b) {
    return Vector2::Scale(a, b);
}
}  // namespace

// The slot holds a pointer back to this object so that reading it by reflection can sync.
RectTransform::RectTransform() : _anchoredPosition(this, Vector2::zero, false) {}

void RectTransform::Describe(ClassBuilder<RectTransform>& c) {
    c.Name("RectTransform")
        .Namespace("Engine")
        .Base<Transform>()
        .Field("anchorMin", &RectTransform::_anchorMin)
        .Field("anchorMax", &RectTransform::_anchorMax)
        .Field("pivot", &RectTransform::_pivot)
        .Field("sizeDelta", &RectTransform::_sizeDelta)
        .Field("anchoredPosition", &RectTransform::_anchoredPosition)
        .Property("offsetMin", &RectTransform::OffsetMin, &RectTransform::SetOffsetMin)
        .Derived()
        .Property("offsetMax", &RectTransform::OffsetMax, &RectTransform::SetOffsetMax)
        .Derived()
        .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors)
        .Method("SetInsetAndSizeFromParentEdge", &RectTransform::SetInsetAndSizeFromParentEdge)
        .Method("UpdatePlacement", &RectTransform::UpdatePlacement)
        .Enum<Axis>("Axis", {{"Horizontal", Axis::Horizontal}, {"Vertical", Axis::Vertical}})
        .Enum<Edge>("Edge",
                    {{"Left", Edge::Left}, {"Right", Edge::Right}, {"Top", Edge::Top}, {"Bottom", Edge::Bottom}});
}

RectTransform& RectTransform::CreateObject(std::string name, Transform* parent, Scene* scene) {
    SceneObject* object = SceneObject::Create(std::move(name), std::make_unique<RectTransform>(), scene);
    auto& rect = static_cast<RectTransform&>(object->GetTransform());
    if (parent) rect.SetParent(parent, false);
    return rect;
}

// ---- geometry ------------------------------------------------------------------------------------------

Rect RectTransform::ParentRect() const {
    // Under a plain transform, or with no parent, there is no parent rectangle to stretch over.
    if (auto* parent = dynamic_cast<const RectTransform*>(Parent())) return parent->GetRect();
    return {};
}

Rect RectTransform::GetRect() const {
    Rect parent = ParentRect();
    // The anchor span takes its share of the parent and the size delta is added. With a parent 200
    // wide, anchors 0 to 1 and a delta of -20, the width is 180; a pivot of 0.5 then puts the left
    // edge at -90, as the local origin is the pivot.
    Vector2 size = Times(parent.size(), _anchorMax - _anchorMin) + _sizeDelta;
    Vector2 position = -Times(_pivot, size);
    return {position, size};
}

Vector2 RectTransform::AnchorReference() const {
    Rect parent = ParentRect();
    // The pivot picks the point between the two anchors from which the anchored position is
    // measured. Anchors 0.2 and 0.6 with a pivot of 0.5 give 0.4 of the parent's size.
    Vector2 pivotInAnchors = _anchorMin + Times(_anchorMax - _anchorMin, _pivot);
    return parent.position() + Times(parent.size(), pivotInAnchors);
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
    Rect r = GetRect();
    // The order matters to ContainsScreenPoint, which takes corner 0 as origin, corner 3 as the
    // end across and corner 1 as the end upward.
    return {Vector3(r.xMin(), r.yMin(), 0.0f), Vector3(r.xMin(), r.yMax(), 0.0f), Vector3(r.xMax(), r.yMax(), 0.0f),
            Vector3(r.xMax(), r.yMin(), 0.0f)};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    // Must come before the matrix is read, since stale placement of this rectangle or one above it
    // would shift the corners.
    SyncAncestorsAndSelf();
    std::array<Vector3, 4> corners = GetLocalCorners();
    Matrix4x4 toWorld = LocalToWorldMatrix();
    for (Vector3& corner : corners) corner = toWorld.MultiplyPoint3x4(corner);
    return corners;
}

bool RectTransform::ContainsScreenPoint(Vector2 screenPoint) const {
    Rect r = GetRect();
    // Written as a negated comparison so that a NaN size is rejected too.
    if (!(r.width > 0.0f) || !(r.height > 0.0f)) return false;
    // The rectangle seen along the view axis is a parallelogram: express the point in its two edge vectors.
    std::array<Vector3, 4> c = GetWorldCorners();
    Vector2 origin(c[0]);
    Vector2 across = Vector2(c[3]) - origin;
    Vector2 up = Vector2(c[1]) - origin;
    Vector2 d = screenPoint - origin;
    float det = across.x * up.y - across.y * up.x;
    // The edges are parallel or nearly so, as when the rectangle is seen edge-on; dividing by det
    // would be meaningless.
    if (std::fabs(det) < 1e-12f) return false;
    float a = (d.x * up.y - d.y * up.x) / det;
    float b = (across.x * d.y - across.y * d.x) / det;
    // The near edges count and the far ones do not, so two rectangles sharing an edge do not both
    // claim a point on it.
    return a >= 0.0f && a < 1.0f && b >= 0.0f && b < 1.0f;
}

// ---- fields --------------------------------------------------------------------------------------------

Vector2 RectTransform::AnchoredPosition() const {
    Sync();
    return _anchoredPosition.value;
}

Vector2 RectTransform::OffsetMin() const {
    return AnchoredPosition() - Times(_sizeDelta, _pivot);
}

Vector2 RectTransform::OffsetMax() const {
    return AnchoredPosition() + Times(_sizeDelta, Vector2::one - _pivot);
}

void RectTransform::SetAnchoredPosition(Vector2 value) {
    _anchoredPosition.value = value;
    _anchoredPosition.assigned = true;
    Sync();
}

void RectTransform::SetAnchorMin(Vector2 value) {
    Reshape([&] { _anchorMin = value; });
}

void RectTransform::SetAnchorMax(Vector2 value) {
    Reshape([&] { _anchorMax = value; });
}

void RectTransform::SetPivot(Vector2 value) {
    Reshape([&] { _pivot = value; });
}

void RectTransform::SetSizeDelta(Vector2 value) {
    Reshape([&] { _sizeDelta = value; });
}

void RectTransform::SetOffsetMin(Vector2 value) {
    Reshape([&] {
        // OffsetMin syncs, so the stored anchored position is current before it is adjusted below.
        Vector2 shift = value - OffsetMin();
        _sizeDelta = _sizeDelta - shift;
        // Moving by the shift times (1 - pivot) holds the opposite corner still. With a pivot of
        // 0.5, raising the left offset by 10 cuts the width by 10 and moves the pivot right by 5.
        _anchoredPosition.value = _anchoredPosition.value + Times(shift, Vector2::one - _pivot);
        _anchoredPosition.assigned = true;
    });
}

void RectTransform::SetOffsetMax(Vector2 value) {
    Reshape([&] {
        Vector2 shift = value - OffsetMax();
        _sizeDelta = _sizeDelta + shift;
        _anchoredPosition.value = _anchoredPosition.value + Times(shift, _pivot);
        _anchoredPosition.assigned = true;
    });
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    int i = axis == Axis::Horizontal ? 0 : 1;
    // Solves GetRect's formula for the delta: for size 150 in a parent of 200 with anchors 0.25
    // and 0.75, the delta is 50.
    Reshape([&] { _sizeDelta[i] = size - ParentRect().size()[i] * (_anchorMax[i] - _anchorMin[i]); });
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    int i = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    bool farEdge = edge == Edge::Top || edge == Edge::Right;
    Reshape([&] {
        float anchor = farEdge ? 1.0f : 0.0f;
        _anchorMin[i] = anchor;
        _anchorMax[i] = anchor;
        _sizeDelta[i] = size;
        // Starts from the whole vector so the other axis keeps its position.
        Vector2 position = AnchoredPosition();
        // Measured from the edge to the pivot. For the right edge, inset 10, size 100 and pivot
        // 0.5 give -60, so the rectangle's right side lies 10 inside the parent.
        position[i] = farEdge ? -inset - size * (1.0f - _pivot[i]) : inset + size * _pivot[i];
        _anchoredPosition.value = position;
        _anchoredPosition.assigned = true;
    });
}

// ---- placement -----------------------------------------------------------------------------------------

void RectTransform::Sync() const {
    auto& self = const_cast<RectTransform&>(*this);
    Vector3 local = LocalPosition();
    Vector2 reference = AnchorReference();
    // The anchored position wins if it was assigned, or if the transform still stands where the
    // last Sync left it; then a changed reference moves the transform. At reference 50 and
    // position 10 the local x is 60; when the reference becomes 100 it moves to 110.
    if (_anchoredPosition.assigned || SameBits(Vector2(local), _placedLocal)) {
        Vector2 wanted = _anchoredPosition.value + reference;
        if (!SameBits(Vector2(local), wanted)) self.SetLocalPosition(Vector3(wanted, local.z));
        _placedLocal = wanted;
        _anchoredPosition.assigned = false;
    } else {
        // Something else moved the transform, so its place is kept and the field follows: local x
        // 70 at reference 50 gives 20.
        _anchoredPosition.value = Vector2(local) - reference;
        _placedLocal = Vector2(local);
    }
}

void RectTransform::SyncAncestorsAndSelf() const {
    if (auto* parent = dynamic_cast<const RectTransform*>(Parent())) {
        parent->SyncAncestorsAndSelf();
    } else if (Transform* p = Parent()) {
        // A plain transform between rectangles: rectangles above it still place it.
        for (Transform* t = p->Parent(); t; t = t->Parent())
            if (auto* above = dynamic_cast<const RectTransform*>(t)) {
                above->SyncAncestorsAndSelf();
                // The nearest rectangle above syncs its own ancestors in turn, so the search ends
                // here.
                break;
            }
    }
    Sync();
}

namespace {
void SyncBelow(Transform& t) {
    for (Transform* child : t.Children()) {
        if (auto* rect = dynamic_cast<RectTransform*>(child)) {
            // UpdatePlacement covers that child's own subtree, so recursion here is needed only
            // through plain transforms.
            rect->UpdatePlacement();
        } else {
            SyncBelow(*child);
        }
    }
}
}  // namespace

void RectTransform::SyncTree() {
    Sync();
    SyncBelow(*this);
}

void RectTransform::UpdatePlacement() {
    SyncTree();
}

}  // namespace engine::ui
