/*
 * Lets the pointer move or resize a rectangle, and holds a popup within its parent. The two drag
 * components share one path: the start of a drag records the rectangle's state, each drag event
 * applies a converted delta to the current state, and the end compares with the record before
 * calling onDragEnd. The popup component works by itself, with a routine that repeats Fit each
 * frame.
 */
#include "host/ui/drag_widgets.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/rect_transform.h"

namespace UI::Components {

// Walks up from the rectangle itself and passes over nested canvases until it meets a root canvas.
// At scale factor 2, a delta of 30 pixels becomes 15 units. Without a root canvas, or with a
// factor that is not positive, the pixels are returned unchanged.
engine::Vector2 CanvasDelta(const engine::ui::RectTransform& rect, engine::Vector2 pixels) {
    float factor = 1.0f;
    for (const engine::Transform* t = &rect; t; t = t->Parent()) {
        auto* canvas = t->Owner().GetComponent<engine::ui::Canvas>();
        if (canvas && canvas->IsRootCanvas()) {
            factor = canvas->ScaleFactor();
            break;
        }
    }
    return factor > 0 ? engine::Vector2{pixels.x / factor, pixels.y / factor} : pixels;
}

void UIDrag::Describe(engine::ClassBuilder<UIDrag>& c) {
    c.Name("UIDrag")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("target", &UIDrag::target)
        .Property(
            "onDragEnd", [](const UIDrag& d) { return d.onDragEnd; },
            [](UIDrag& d, std::function<void()> f) { d.onDragEnd = std::move(f); });
}

void UIDrag::OnBeginDrag(engine::ui::PointerEvent&) {
    if (auto* t = target.Get()) _posOnBeginDrag = t->AnchoredPosition();
}

void UIDrag::OnDrag(engine::ui::PointerEvent& e) {
    // Deltas add up on the current position, so a position set by other code during the drag is
    // kept as the new base.
    if (auto* t = target.Get()) t->SetAnchoredPosition(t->AnchoredPosition() + CanvasDelta(*t, e.delta));
}

void UIDrag::OnEndDrag(engine::ui::PointerEvent&) {
    auto* t = target.Get();
    // Only the end points are compared: a drag that returns exactly to its start does not call
    // onDragEnd.
    if (t && !(t->AnchoredPosition() == _posOnBeginDrag) && onDragEnd) onDragEnd();
}

void UIDragAndResize::Describe(engine::ClassBuilder<UIDragAndResize>& c) {
    using D = UIDragAndResize;
    c.Name("UIDragAndResize")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("target", &D::target)
        .Field("widthMin", &D::widthMin)
        .Field("widthMax", &D::widthMax)
        .Field("heightMin", &D::heightMin)
        .Field("heightMax", &D::heightMax)
        .Property(
            "onDragEnd", [](const D& d) { return d.onDragEnd; },
            [](D& d, std::function<void()> f) { d.onDragEnd = std::move(f); });
}

void UIDragAndResize::OnBeginDrag(engine::ui::PointerEvent&) {
    if (auto* t = target.Get()) {
        _posOnBeginDrag = t->AnchoredPosition();
        _sizeOnBeginDrag = t->SizeDelta();
    }
}

namespace {
// Equal limits lock the axis at its current size, which is the case for the default 0 and 0.
// Limits given in reverse are put in order first, because std::clamp requires low <= high. With
// limits 100 and 300, a candidate of 350 gives 300.
float Limit(float candidate, float current, int32_t low, int32_t high) {
    if (low == high) return current;
    return std::clamp(candidate, static_cast<float>(std::min(low, high)), static_cast<float>(std::max(low, high)));
}
}  // namespace

void UIDragAndResize::OnDrag(engine::ui::PointerEvent& e) {
    auto* t = target.Get();
    if (!t) return;
    const engine::Vector2 d = CanvasDelta(*t, e.delta);
    const engine::Vector2 size = t->SizeDelta();
    // Width grows with positive x and height with negative y: a delta of (10, -20) turns 200 by
    // 100 into 210 by 120, before the limits apply. Only the size is written, never the position.
    t->SetSizeDelta(
        {Limit(size.x + d.x, size.x, widthMin, widthMax), Limit(size.y - d.y, size.y, heightMin, heightMax)});
}

void UIDragAndResize::OnEndDrag(engine::ui::PointerEvent&) {
    auto* t = target.Get();
    if (!t || !onDragEnd) return;
    if (!(t->AnchoredPosition() == _posOnBeginDrag) || !(t->SizeDelta() == _sizeOnBeginDrag)) onDragEnd();
}

}  // namespace UI::Components

namespace UI::Components {

void InScreenRect::Describe(engine::ClassBuilder<InScreenRect>& c) {
    c.Name("InScreenRect")
        .Base<engine::Component>()
        .Field("paddingLeft", &InScreenRect::paddingLeft)
        .Field("paddingRight", &InScreenRect::paddingRight)
        .Field("paddingTop", &InScreenRect::paddingTop)
        .Field("paddingDown", &InScreenRect::paddingDown)
        .Field("parentRT", &InScreenRect::parentRT)
        .Field("targetRT", &InScreenRect::targetRT)
        .Field("canvasGroup", &InScreenRect::canvasGroup)
        .Method("AdjustPosition", &InScreenRect::AdjustPosition);
}

// Needs an active component: otherwise no routine starts, and a popup with a canvas group stays at
// alpha 0 until Fit runs.
void InScreenRect::AdjustPosition() {
    if (!parentRT || !targetRT) {
        engine::Log::Error("InScreenRect '" + Owner().Name() + "': parentRT and targetRT must both be set");
        return;
    }
    if (auto* g = canvasGroup.Get()) g->alpha = 0.0f;
    // Ends the loop of an earlier call, so repeated calls leave one Keep routine running instead
    // of several.
    StopAllRoutines();
    if (IsActiveAndEnabled()) StartRoutine(Keep());
}

engine::Routine InScreenRect::Keep() {
    co_await engine::NextFrame{};
    for (;;) {
        Fit();
        // Hands control back once per pass; without this wait the endless loop would never return.
        co_await engine::NextFrame{};
    }
}

// Y is negative going down, so the popup's bottom edge is p.y - size.y. If either rectangle is
// gone it returns before touching alpha, leaving a hidden popup hidden.
void InScreenRect::Fit() {
    auto* target = targetRT.Get();
    auto* parent = parentRT.Get();
    if (!target || !parent) return;
    engine::Vector2 p = target->AnchoredPosition();
    const engine::Vector2 size = target->SizeDelta();
    const engine::Rect area = parent->GetRect();
    // With a parent 800 wide, paddingRight 10 and a popup 200 wide at x 650, the right edge 850
    // passes 790, so x becomes 590.
    if (p.x + size.x > area.width - static_cast<float>(paddingRight))
        p.x = area.width - static_cast<float>(paddingRight) - size.x;
    // With height 600, paddingDown 10 and a popup 100 high at y -550, the bottom -650 lies below
    // -590, so y becomes -490.
    if (p.y - size.y < -(area.height - static_cast<float>(paddingDown)))
        p.y = size.y - area.height + static_cast<float>(paddingDown);
    // Applied last, so a popup too large for the area keeps its left and top edges inside.
    p.x = std::max(p.x, static_cast<float>(paddingLeft));
    p.y = std::min(p.y, -static_cast<float>(paddingTop));
    target->SetAnchoredPosition(p);
    // Shown only after the corrected position is set, so it does not appear at the old place.
    if (auto* g = canvasGroup.Get()) g->alpha = 1.0f;
}

}  // namespace UI::Components
