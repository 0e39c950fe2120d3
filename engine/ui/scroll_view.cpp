/*
 * Moves a content rectangle inside a viewport by rewriting its anchored position. Drag, wheel and
 * scrollbar input each work out a wanted position, CalculateOffset gives the correction that
 * brings it back inside the edges, and SetContentAnchoredPosition writes it, refreshes the
 * scrollbars and raises the event. While a drag lasts, the late tick only measures velocity; after
 * the release it spends that velocity and springs the content back. Corrections measured in the
 * viewport's space are added straight to anchored positions, so the content's parent has to share
 * the viewport's scale and orientation.
 */
#include "engine/ui/scroll_view.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"

namespace engine::ui {

namespace {
// Axis 0 is x and any other value is y. The reference lets the per-axis loops assign through it.
float& At(Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}
float At(const Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}

// Resistance of an elastic edge: the further past it, the less the content follows the pointer.
float RubberDelta(float overStretching, float viewSize) {
    // A view without size has no room to stretch into, and dividing by it would fail.
    if (viewSize <= 0.0f) return 0.0f;
    // The result keeps the sign of the overshoot and approaches viewSize without reaching it. With
    // a view of 100, an overshoot of 100 gives (1 - 1 / 1.55) * 100, about 35.5.
    return (1.0f - 1.0f / (std::abs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize *
           (overStretching < 0.0f ? -1.0f : 1.0f);
}
}  // namespace

ScrollView::ScrollView() {
    EnableTicks(kLateTick);
}

void ScrollView::Describe(ClassBuilder<ScrollView>& c) {
    c.Name("ScrollView")
        .Namespace("Engine")
        .Base<Component>()
        .Field("content", &ScrollView::content)
        .Field("viewport", &ScrollView::viewport)
        .Field("horizontal", &ScrollView::horizontal)
        .Field("vertical", &ScrollView::vertical)
        .Field("movementType", &ScrollView::movementType)
        .Field("elasticity", &ScrollView::elasticity)
        .Field("inertia", &ScrollView::inertia)
        .Field("decelerationRate", &ScrollView::decelerationRate)
        .Field("scrollSensitivity", &ScrollView::scrollSensitivity)
        .Property("horizontalScrollbar", &ScrollView::HorizontalScrollbar, &ScrollView::SetHorizontalScrollbar)
        .Property("verticalScrollbar", &ScrollView::VerticalScrollbar, &ScrollView::SetVerticalScrollbar)
        .Property("normalizedPosition", &ScrollView::NormalizedPosition, &ScrollView::SetNormalizedPosition)
        .Derived()
        .Property("horizontalNormalizedPosition", &ScrollView::HorizontalNormalizedPosition,
                  &ScrollView::SetHorizontalNormalizedPosition)
        .Derived()
        .Property("verticalNormalizedPosition", &ScrollView::VerticalNormalizedPosition,
                  &ScrollView::SetVerticalNormalizedPosition)
        .Derived()
        .Property("velocity", &ScrollView::Velocity, &ScrollView::SetVelocity)
        .Derived()  // a fling in progress: a copy stands still
        .Property("onValueChanged", [](const ScrollView& s) { return const_cast<Vector2Event*>(&s.onValueChanged); })
        .RecordListOf<PersistentCall>(
            "onValueChangedListeners", [](ScrollView & s) -> auto& { return s.onValueChanged.PersistentCalls(); })
        .Method("StopMovement", &ScrollView::StopMovement)
        .Enum<MovementType>("MovementType", {{"Unrestricted", MovementType::Unrestricted},
                                             {"Elastic", MovementType::Elastic},
                                             {"Clamped", MovementType::Clamped}});
}

// Null when no viewport is set and the object's own transform is not a rectangle, so callers check
// it.
RectTransform* ScrollView::Viewport() const {
    if (RectTransform* v = viewport.Get()) return v;
    return dynamic_cast<RectTransform*>(&GetTransform());
}

Rect ScrollView::ViewBounds() const {
    RectTransform* view = Viewport();
    return view ? view->GetRect() : Rect{};
}

Rect ScrollView::ContentBounds() const {
    RectTransform* view = Viewport();
    RectTransform* c = content.Get();
    if (!view || !c) return {};
    // Going through world space takes in the scale and position of every transform between the
    // content and the viewport. Corners 0 and 2 are the bottom-left and top-right ones.
    auto corners = c->GetWorldCorners();
    Vector3 lo = view->InverseTransformPoint(corners[0]);
    Vector3 hi = view->InverseTransformPoint(corners[2]);
    // A negative scale can swap the two corners, so each side is picked by value.
    Rect bounds =
        Rect::MinMaxRect(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::max(lo.x, hi.x), std::max(lo.y, hi.y));
    // Content smaller than the view counts as view-sized around its pivot, so it rests where its pivot says.
    const Rect viewRect = view->GetRect();
    const Vector2 pivot = c->Pivot();
    for (int axis = 0; axis < 2; ++axis) {
        const float size = axis == 0 ? bounds.width : bounds.height;
        const float viewSize = axis == 0 ? viewRect.width : viewRect.height;
        // With a view of 100, a content height of 60 and a pivot y of 1, the excess of 40 all goes
        // below, which holds the content against the top. Afterwards the bounds are never smaller
        // than the view, and CalculateOffset relies on that.
        const float excess = viewSize - size;
        if (excess <= 0.0f) continue;
        const float p = At(pivot, axis);
        if (axis == 0)
            bounds = Rect::MinMaxRect(bounds.xMin() - excess * p, bounds.yMin(), bounds.xMax() + excess * (1 - p),
                                      bounds.yMax());
        else
            bounds = Rect::MinMaxRect(bounds.xMin(), bounds.yMin() - excess * p, bounds.xMax(),
                                      bounds.yMax() + excess * (1 - p));
    }
    return bounds;
}

Vector2 ScrollView::CalculateOffset(Vector2 delta) const {
    Vector2 offset;
    if (movementType == MovementType::Unrestricted) return offset;
    const Rect bounds = ContentBounds();
    const Rect view = ViewBounds();
    const bool enabled[2] = {horizontal, vertical};
    for (int axis = 0; axis < 2; ++axis) {
        // A locked axis asks for no correction, so it neither springs back nor wakes the late
        // tick.
        if (!enabled[axis]) continue;
        // With a view of 0..100 and content of 0..300, a delta of 20 puts the left side at 20 and
        // gives an offset of -20. Only one side can show a gap, because the bounds are at least
        // view-sized. The small tolerance keeps rounding noise from counting as a gap.
        const float min = At(bounds.min(), axis) + At(delta, axis);
        const float max = At(bounds.max(), axis) + At(delta, axis);
        if (min > At(view.min(), axis) + 1e-4f)
            At(offset, axis) = At(view.min(), axis) - min;
        else if (max < At(view.max(), axis) - 1e-4f)
            At(offset, axis) = At(view.max(), axis) - max;
    }
    return offset;
}

Vector2 ScrollView::NormalizedPosition() const {
    const Rect bounds = ContentBounds();
    const Rect view = ViewBounds();
    Vector2 out;
    for (int axis = 0; axis < 2; ++axis) {
        // A view of 0..100 over content of -50..250 has a range of 200 and a position of 50 / 200
        // = 0.25. The result is not clamped, so content pulled past an edge reads below 0 or above
        // 1.
        const float range = At(bounds.size(), axis) - At(view.size(), axis);
        if (range <= 1e-4f) continue;
        At(out, axis) = (At(view.min(), axis) - At(bounds.min(), axis)) / range;
    }
    return out;
}

void ScrollView::SetNormalizedPosition(Vector2 position) {
    RectTransform* c = content.Get();
    if (!c) return;
    const Rect bounds = ContentBounds();
    const Rect view = ViewBounds();
    Vector2 anchored = c->AnchoredPosition();
    for (int axis = 0; axis < 2; ++axis) {
        const float range = At(bounds.size(), axis) - At(view.size(), axis);
        if (range <= 1e-4f) continue;
        // Inverse of NormalizedPosition. With a view of 0..100 and content of -50..250, position
        // 0.5 wants the left side at -100, so the anchored position moves by -50.
        const float wantedMin = At(view.min(), axis) - At(position, axis) * range;
        At(anchored, axis) += wantedMin - At(bounds.min(), axis);
    }
    // A jump ends any glide, which would otherwise carry the content away from the requested
    // place.
    _velocity = {};
    SetContentAnchoredPosition(anchored);
    // Keeps the jump from being measured as pointer speed by the next late tick.
    _previousPosition = anchored;
}

void ScrollView::SetHorizontalNormalizedPosition(float x) {
    SetNormalizedPosition({x, NormalizedPosition().y});
}
void ScrollView::SetVerticalNormalizedPosition(float y) {
    SetNormalizedPosition({NormalizedPosition().x, y});
}

// The shared way to move the content. A locked axis keeps its present coordinate whatever the
// caller asks. Bars and event are handled even when the position is the same, since the normalized
// position also depends on the rectangles' sizes; Notify drops repeats.
void ScrollView::SetContentAnchoredPosition(Vector2 position) {
    RectTransform* c = content.Get();
    if (!c) return;
    Vector2 current = c->AnchoredPosition();
    if (!horizontal) position.x = current.x;
    if (!vertical) position.y = current.y;
    if (position != current) c->SetAnchoredPosition(position);
    UpdateScrollbars();
    Notify();
}

void ScrollView::Notify() {
    const Vector2 now = NormalizedPosition();
    if (now == _lastNotified) return;
    // Stored before the event goes out, so a listener that moves the content again is compared
    // with the new value and repeated calls settle.
    _lastNotified = now;
    onValueChanged.Invoke(now);
}

void ScrollView::SetHorizontalScrollbar(Scrollbar* bar) {
    BindScrollbar(0, bar);
}

void ScrollView::SetVerticalScrollbar(Scrollbar* bar) {
    BindScrollbar(1, bar);
}

void ScrollView::BindScrollbar(int axis, Scrollbar* bar) {
    ObjectRef<Scrollbar>& slot = axis == 0 ? _horizontalScrollbar : _verticalScrollbar;
    ListenerId& listener = axis == 0 ? _horizontalListener : _verticalListener;
    // The old listener goes first, so binding the same bar twice does not leave it scrolling the
    // content twice. A null bar just unbinds.
    if (Scrollbar* old = slot.Get()) old->onValueChanged.RemoveListener(listener);
    slot = bar;
    listener = 0;
    if (bar)
        listener = bar->onValueChanged.AddListener([this, axis](float v) {
            // Values written by UpdateScrollbars echo the content's position and must not move it
            // again.
            if (_updatingBars) return;
            if (axis == 0)
                SetHorizontalNormalizedPosition(v);
            else
                SetVerticalNormalizedPosition(v);
        });
    UpdateScrollbars();
}

void ScrollView::UpdateScrollbars() {
    if (!content.Get()) return;
    const Rect bounds = ContentBounds();
    const Rect view = ViewBounds();
    const Vector2 position = NormalizedPosition();
    _updatingBars = true;
    Scrollbar* bars[2] = {_horizontalScrollbar.Get(), _verticalScrollbar.Get()};
    for (int axis = 0; axis < 2; ++axis) {
        if (!bars[axis]) continue;
        const float size = At(bounds.size(), axis);
        // The handle covers the visible share: a view of 100 over content of 300 gives about 0.33.
        // Content without size fills the bar, which also avoids a division by zero.
        bars[axis]->SetSize(size > 0.0f ? math::Clamp01(At(view.size(), axis) / size) : 1.0f);
        // Written silently: a notifying write would come back through the listener and reset the
        // velocity through SetNormalizedPosition.
        bars[axis]->SetValueWithoutNotify(At(position, axis));
    }
    _updatingBars = false;
}

void ScrollView::OnEnable() {
    _velocity = {};
    if (RectTransform* c = content.Get()) _previousPosition = c->AnchoredPosition();
    UpdateScrollbars();
}

void ScrollView::OnDisable() {
    // Later drag events are ignored until a new drag begins.
    _dragging = false;
    _velocity = {};
}

namespace {
// Screen x and y are taken as world coordinates on the plane z = 0.
Vector2 LocalPoint(const RectTransform& view, Vector2 screen) {
    Vector3 local = view.InverseTransformPoint(Vector3(screen.x, screen.y, 0.0f));
    return {local.x, local.y};
}
}  // namespace

void ScrollView::OnInitializePotentialDrag(PointerEvent& event) {
    if (event.button != PointerButton::Left) return;
    // Pressing on gliding content stops it even if no drag follows.
    _velocity = {};
}

void ScrollView::OnBeginDrag(PointerEvent& event) {
    RectTransform* view = Viewport();
    RectTransform* c = content.Get();
    if (event.button != PointerButton::Left || !view || !c) return;
    // OnDrag works from these two starting points instead of adding up steps, so resistance does
    // not accumulate and returning the pointer to its start returns the content too.
    _pointerStart = LocalPoint(*view, event.position);
    _contentStart = c->AnchoredPosition();
    _dragging = true;
}

void ScrollView::OnDrag(PointerEvent& event) {
    RectTransform* view = Viewport();
    RectTransform* c = content.Get();
    if (!_dragging || event.button != PointerButton::Left || !view || !c) return;
    Vector2 position = _contentStart + (LocalPoint(*view, event.position) - _pointerStart);
    // CalculateOffset expects a move relative to where the content is now, hence the subtraction.
    const Vector2 offset = CalculateOffset(position - c->AnchoredPosition());
    position = position + offset;
    // The position now sits on the edge, and elastic movement gives back part of the overshoot. In
    // a view 100 wide, dragging 100 past the left edge gives an offset of -100 and a RubberDelta
    // of about -35.5, so the content ends 35.5 past the edge.
    if (movementType == MovementType::Elastic) {
        const Rect viewRect = ViewBounds();
        for (int axis = 0; axis < 2; ++axis)
            if (At(offset, axis) != 0.0f)
                At(position, axis) -= RubberDelta(At(offset, axis), At(viewRect.size(), axis));
    }
    SetContentAnchoredPosition(position);
}

void ScrollView::OnEndDrag(PointerEvent& event) {
    if (event.button != PointerButton::Left) return;
    // The velocity is kept: the late tick carries on from it.
    _dragging = false;
}

void ScrollView::OnScroll(PointerEvent& event) {
    RectTransform* c = content.Get();
    if (!c || !IsActiveAndEnabled()) return;
    Vector2 delta = event.scrollDelta;
    delta.y = -delta.y;  // wheel up shows what is above: the content moves down
    // One scrolling axis takes the wheel whichever way it turns.
    if (vertical && !horizontal) {
        // The larger movement wins: in a vertical view a delta of (3, -1) at this point scrolls by
        // 3.
        if (std::abs(delta.x) > std::abs(delta.y)) delta.y = delta.x;
        delta.x = 0.0f;
    } else if (horizontal && !vertical) {
        if (std::abs(delta.y) > std::abs(delta.x)) delta.x = delta.y;
        delta.y = 0.0f;
    }
    Vector2 position = c->AnchoredPosition() + delta * scrollSensitivity;
    // Elastic content may be wheeled past an edge; the late tick then brings it back.
    if (movementType == MovementType::Clamped) position = position + CalculateOffset(position - c->AnchoredPosition());
    event.Use();
    SetContentAnchoredPosition(position);
}

void ScrollView::LateTick() {
    RectTransform* c = content.Get();
    const float dt = Time::unscaledDeltaTime;
    // Without elapsed time there is nothing to advance, and the speed below divides by it.
    if (!c || dt <= 0.0f) return;
    const Vector2 current = c->AnchoredPosition();
    // An empty move asks how far the content is outside the edges right now.
    const Vector2 offset = CalculateOffset({});
    if (!_dragging && (offset != Vector2{} || _velocity != Vector2{})) {
        Vector2 position = current;
        for (int axis = 0; axis < 2; ++axis) {
            float& v = At(_velocity, axis);
            if (movementType == MovementType::Elastic && At(offset, axis) != 0.0f) {
                float p = At(position, axis);
                // SmoothDamp also updates v, so the spring starts from the release speed. The
                // floor on elasticity keeps the smoothing time above zero.
                p = math::SmoothDamp(p, p + At(offset, axis), v, std::max(elasticity, 1e-4f), dt);
                if (std::abs(v) < 1.0f) v = 0.0f;
                // Close enough: land on the edge exactly.
                if (std::abs(p - (At(position, axis) + At(offset, axis))) < 0.01f)
                    p = At(position, axis) + At(offset, axis);
                At(position, axis) = p;
            } else if (inertia) {
                // Raising the rate to dt makes the slowdown independent of frame rate: at 0.135, a
                // speed of 100 falls to 13.5 after one second. Below 1 unit per second it is cut
                // to zero so that the glide ends.
                v *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
                if (std::abs(v) < 1.0f) v = 0.0f;
                At(position, axis) += v * dt;
            } else {
                v = 0.0f;
            }
        }
        if (movementType == MovementType::Clamped) {
            // An axis stopped at an edge also loses its speed, or it would keep pushing against
            // that edge.
            const Vector2 clamp = CalculateOffset(position - current);
            position = position + clamp;
            for (int axis = 0; axis < 2; ++axis)
                if (At(clamp, axis) != 0.0f) At(_velocity, axis) = 0.0f;
        }
        SetContentAnchoredPosition(position);
    }
    if (_dragging && inertia) {
        // Moving 10 units in 0.02 seconds is 500 units per second, and a blend of 0.2 takes the
        // velocity from 0 to 100. Blending evens out jerky frames, and holding still before
        // release lets the speed fade.
        const Vector2 moved = (c->AnchoredPosition() - _previousPosition) * (1.0f / dt);
        _velocity = Vector2::Lerp(_velocity, moved, dt * 10.0f);
    }
    // Updated on dragging and idle ticks alike, so the next measurement covers a single tick.
    _previousPosition = c->AnchoredPosition();
}

}  // namespace engine::ui
