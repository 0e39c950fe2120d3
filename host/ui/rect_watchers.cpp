/*
 * Three components that read interface rectangles and pass on what they find. One converts screen
 * points on request; the other two work per frame, one raising events when a rectangle's
 * visibility changes, the other moving a marker after the bar it follows. They share no state with
 * each other. Rectangles and graphics are held through object references that are tested before
 * use, so a missing or destroyed one is skipped.
 */
#include "host/ui/rect_watchers.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/persistent_call.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_geometry.h"

namespace UI::Components {

using engine::ui::PersistentCall;
using engine::ui::RectTransform;

namespace {
// NaN is caught first because std::clamp would hand it back unchanged.
float Clamp01(float f) {
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}
}  // namespace

void UIRectViewPort::Describe(engine::ClassBuilder<UIRectViewPort>& c) {
    c.Name("UIRectViewPort")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Property("ScreenPosition", &UIRectViewPort::ScreenPosition)
        .Property("LocalPoint", &UIRectViewPort::LocalPoint)
        .Method("Convert", &UIRectViewPort::Convert);
}

void UIRectViewPort::OnCreate() {
    _rectTransform = dynamic_cast<RectTransform*>(&GetTransform());
}

engine::Vector2 UIRectViewPort::ScreenPosition() const {
    auto* events = engine::ui::EventSystem::Current();
    return events ? events->PointerPosition() : engine::Vector2{};
}

engine::Vector3 UIRectViewPort::Convert(engine::Vector2 screenPoint) {
    RectTransform* rect = _rectTransform.Get();
    // Covers a call made while the stored reference is empty, such as one before OnCreate.
    if (!rect) rect = dynamic_cast<RectTransform*>(&GetTransform());
    if (!rect) {
        engine::Log::Error("UIRectViewPort on '" + Owner().Name() + "': the object is not an interface rectangle");
        // LocalPoint keeps the result of the last successful conversion.
        return {};
    }
    const engine::Vector2 n = engine::ui::NormalizedPointIn(*rect, screenPoint);
    const engine::Rect local = rect->GetRect();
    // The unclamped fraction is used here, while the returned value goes through Clamp01. With a
    // left edge at -50 and a width of 100, a fraction of 0.75 gives a local x of 25.
    _localPoint = {local.x + n.x * local.width, local.y + n.y * local.height};
    return {Clamp01(n.x), Clamp01(n.y), 0.0f};
}

void VisibleInRectangle::Describe(engine::ClassBuilder<VisibleInRectangle>& c) {
    using V = VisibleInRectangle;
    // IsVisible and IsInVisible are the events scripts listen to; the lower-case visible is the
    // current state.
    c.Name("VisibleInRectangle")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("myRect", &V::myRect)
        .Field("visibilityRect", &V::visibilityRect)
        .Field("beFullyVisible", &V::beFullyVisible)
        .Property("IsVisible", [](const V& v) { return const_cast<engine::ui::ClickEvent*>(&v.IsVisible); })
        .Property("IsInVisible", [](const V& v) { return const_cast<engine::ui::ClickEvent*>(&v.IsInVisible); })
        .RecordListOf<PersistentCall>(
            "IsVisibleListeners", [](V & v) -> auto& { return v.IsVisible.PersistentCalls(); })
        .RecordListOf<PersistentCall>(
            "IsInVisibleListeners", [](V & v) -> auto& { return v.IsInVisible.PersistentCalls(); })
        .Property("visible", &V::Visible)
        .Method("ForceResetVisible", &V::ForceResetVisible);
}

void VisibleInRectangle::OnCreate() {
    // A rectangle assigned beforehand is kept.
    if (!myRect) myRect = dynamic_cast<RectTransform*>(&GetTransform());
}

void VisibleInRectangle::OnStart() {
    if (!visibilityRect) SetEnabled(false);
}

void VisibleInRectangle::Tick() {
    RectTransform* mine = myRect.Get();
    RectTransform* area = visibilityRect.Get();
    if (!mine || !area) return;
    const auto bounds = area->GetWorldCorners();
    // Corners 0 and 2 are taken as opposite ones; min and max keep the range ordered even when the
    // rectangle is mirrored.
    const float xMin = std::min(bounds[0].x, bounds[2].x), xMax = std::max(bounds[0].x, bounds[2].x);
    const float yMin = std::min(bounds[0].y, bounds[2].y), yMax = std::max(bounds[0].y, bounds[2].y);
    int inside = 0;
    if (xMax > xMin && yMax > yMin)  // a visibility rectangle without area shows nothing
        for (const engine::Vector3& p : mine->GetWorldCorners())
            if (p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax) ++inside;
    // With two corners inside, the rectangle is visible normally but not under beFullyVisible.
    const bool now = beFullyVisible ? inside == 4 : inside > 0;
    // Events mark changes, and _visible starts false, so a rectangle that begins out of view
    // raises nothing.
    if (now == _visible) return;
    // Stored before the event, so a listener reads the new state and its call to ForceResetVisible
    // is not overwritten.
    _visible = now;
    (now ? IsVisible : IsInVisible).Invoke();
}

void FillAmountFollow::Describe(engine::ClassBuilder<FillAmountFollow>& c) {
    using F = FillAmountFollow;
    c.Name("FillAmountFollow")
        .Base<engine::Component>()
        .Field("fillBar", &F::fillBar)
        .Field("fillBarRect", &F::fillBarRect)
        .Field("EdgeMargin", &F::EdgeMargin)
        .Field("HideWhenNotFilled", &F::HideWhenNotFilled);
}

void FillAmountFollow::OnCreate() {
    _edgeRect = dynamic_cast<RectTransform*>(&GetTransform());
}

void FillAmountFollow::LateTick() {
    engine::ui::Image* bar = fillBar.Get();
    RectTransform* edge = _edgeRect.Get();
    if (!bar || !edge) return;
    RectTransform* barRect = fillBarRect.Get();
    if (!barRect) barRect = dynamic_cast<RectTransform*>(&bar->GetTransform());
    const float fill = bar->fillAmount;
    SetShown(fill != 0.0f || !HideWhenNotFilled);
    const float width = barRect ? barRect->GetRect().width : 0.0f;
    // Half full, 200 wide and with a margin of 20, the marker sits at x = 80. Its y is kept and z
    // is set to 0.
    edge->SetLocalPosition({fill * width - EdgeMargin, edge->LocalPosition().y, 0.0f});
}

void FillAmountFollow::OnDisable() {
    SetShown(true);  // a follower switched off leaves the marker as it found it
}

void FillAmountFollow::SetShown(bool shown) {
    // The two flags are opposites, so being different means they disagree with the request only
    // when nothing is to be done: shown = true with _hiding = false returns here.
    if (shown != _hiding) return;
    _hiding = !shown;
    if (!shown) {
        engine::SceneObject& marker = Owner();
        for (size_t i = 0; i < marker.ComponentCount(); ++i) {
            auto* graphic = dynamic_cast<engine::ui::Graphic*>(marker.ComponentAt(i));
            // Graphics that were already off are not recorded, otherwise showing the marker would
            // switch them on.
            if (!graphic || !graphic->Enabled()) continue;
            graphic->SetEnabled(false);
            _hidden.emplace_back(graphic);
        }
        for (engine::Transform* child : marker.GetTransform().Children()) {
            if (!child->Owner().ActiveSelf()) continue;
            child->Owner().SetActive(false);
            _hiddenChildren.emplace_back(&child->Owner());
        }
        return;
    }
    // Objects destroyed while hidden resolve to null and are passed over.
    for (auto& graphic : _hidden)
        if (engine::Component* g = graphic.Get()) g->SetEnabled(true);
    for (auto& child : _hiddenChildren)
        if (engine::SceneObject* o = child.Get()) o->SetActive(true);
    // The next hide starts from empty lists, so later changes made by others are not undone.
    _hidden.clear();
    _hiddenChildren.clear();
}

}  // namespace UI::Components
