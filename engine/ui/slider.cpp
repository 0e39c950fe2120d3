/*
 * Turns pointer positions and assigned values into a value along a track, and shows it by moving
 * the anchors of a handle or fill. DirectedControl filters the pointer events and passes them to
 * SetFromPointer, which converts them to a 0..1 place on the track. The value then goes through
 * the control's Set, which limits it, stores it, redraws and finally raises the event if it
 * changed. Reversed directions are flipped only when reading the pointer and when drawing, so
 * stored values do not depend on direction.
 */
#include "engine/ui/slider.h"

#include <cmath>

#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_geometry.h"

namespace engine::ui {

namespace {
// Limits must be finite because values are interpolated between them.
void RequireFinite(float v, const char* what) {
    if (!std::isfinite(v)) throw ValueError(std::string(what) + " must be a finite number");
}

float Along(Vector2 v, int axis) {
    return axis == 0 ? v.x : v.y;
}

void SetAlong(Vector2& v, int axis, float value) {
    (axis == 0 ? v.x : v.y) = value;
}

// Anchors a rectangle along one axis between a and b of its parent, keeping the other axis.
void AnchorAlong(RectTransform& rect, int axis, float a, float b) {
    Vector2 min = rect.AnchorMin(), max = rect.AnchorMax();
    SetAlong(min, axis, a);
    SetAlong(max, axis, b);
    rect.SetAnchorMin(min);
    rect.SetAnchorMax(max);
}

// Null for a null rectangle, for one without a parent and for one whose parent is not a rectangle.
RectTransform* ParentRectOf(RectTransform* rect) {
    return rect ? dynamic_cast<RectTransform*>(rect->Parent()) : nullptr;
}

}  // namespace

void DirectedControl::Describe(ClassBuilder<DirectedControl>& c) {
    c.Name("DirectedControl")
        .Namespace("Engine")
        .Base<Selectable>()
        .Property("direction", &DirectedControl::GetDirection, &DirectedControl::SetDirection)
        .Enum<SliderDirection>("Direction", {{"LeftToRight", SliderDirection::LeftToRight},
                                             {"RightToLeft", SliderDirection::RightToLeft},
                                             {"BottomToTop", SliderDirection::BottomToTop},
                                             {"TopToBottom", SliderDirection::TopToBottom}});
}

void DirectedControl::SetDirection(Direction d) {
    _direction = d;
    // Only the drawing depends on the direction: the value stays and no event is raised.
    UpdateVisuals();
}

void DirectedControl::OnPointerDown(PointerEvent& event) {
    // Checked on each event, here and in OnDrag, so a control that becomes non-interactable during
    // a drag stops following the pointer.
    if (!IsInteractable() || event.button != PointerButton::Left) return;
    // True marks a press, on which a scrollbar takes a new grab point; drags pass false and keep
    // it.
    SetFromPointer(event, true);
}

void DirectedControl::OnDrag(PointerEvent& event) {
    if (!IsInteractable() || event.button != PointerButton::Left) return;
    SetFromPointer(event, false);
}

void Slider::Describe(ClassBuilder<Slider>& c) {
    c.Name("Slider")
        .Namespace("Engine")
        .Base<DirectedControl>()
        .Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect)
        .Property("minValue", &Slider::MinValue, &Slider::SetMinValue)
        .Property("maxValue", &Slider::MaxValue, &Slider::SetMaxValue)
        .Property("wholeNumbers", &Slider::WholeNumbers, &Slider::SetWholeNumbers)
        .Property("value", &Slider::Value, &Slider::SetValue)
        .Property("normalizedValue", &Slider::NormalizedValue, &Slider::SetNormalizedValue)
        .Derived()
        .Property("onValueChanged", [](const Slider& s) { return const_cast<FloatEvent*>(&s.onValueChanged); })
        .RecordListOf<PersistentCall>(
            "onValueChangedListeners", [](Slider & s) -> auto& { return s.onValueChanged.PersistentCalls(); })
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify);
}

void Slider::SetValue(float value) {
    Set(value, true);
}
void Slider::SetValueWithoutNotify(float value) {
    Set(value, false);
}

void Slider::SetMinValue(float value) {
    RequireFinite(value, "Slider.minValue");
    _minValue = value;
    // The value is fitted to the new limits and may raise the event. Lowering the maximum to 5
    // turns a value of 8 into 5, and raising it again does not bring the 8 back.
    Set(_value, true);
}

void Slider::SetMaxValue(float value) {
    RequireFinite(value, "Slider.maxValue");
    _maxValue = value;
    Set(_value, true);
}

void Slider::SetWholeNumbers(bool whole) {
    _wholeNumbers = whole;
    // Turning this on rounds the present value, so 2.6 becomes 3 and raises the event; turning it
    // off does not restore the fraction.
    Set(_value, true);
}

float Slider::NormalizedValue() const {
    // Equal limits leave no range to divide by.
    if (_minValue == _maxValue) return 0.0f;
    return math::InverseLerp(_minValue, _maxValue, _value);
}

void Slider::SetNormalizedValue(float t) {
    // Limits may run backwards: with a minimum of 10 and a maximum of 0, t = 0.25 gives 7.5.
    SetValue(math::LerpUnclamped(_minValue, _maxValue, math::Clamp01(t)));
}

void Slider::Set(float value, bool notify) {
    // NaN would slip through the clamp, while an infinity simply ends at a limit.
    if (std::isnan(value)) throw ValueError("Slider.value must be a number");
    // std::clamp needs its bounds in order, and the limits may be reversed.
    const float lo = std::min(_minValue, _maxValue), hi = std::max(_minValue, _maxValue);
    float v = std::clamp(value, lo, hi);
    if (_wholeNumbers) v = std::round(v);
    const bool changed = v != _value;
    _value = v;
    // Redrawn even when the value is the same, because a change of limits moves its place on the
    // track. The event comes last, so listeners find the new value and layout in place.
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(_value);
}

void Slider::UpdateVisuals() {
    const float t = NormalizedValue();
    const int axis = Axis();
    // At t = 0.3 the fill spans 0..0.3 of its parent, or 0.7..1 when reversed.
    if (RectTransform* fill = fillRect.Get()) {
        if (Reversed())
            AnchorAlong(*fill, axis, 1.0f - t, 1.0f);
        else
            AnchorAlong(*fill, axis, 0.0f, t);
    }
    if (RectTransform* handle = handleRect.Get()) {
        // Both anchors share one point, so along this axis the handle's size comes from its
        // sizeDelta alone.
        const float at = Reversed() ? 1.0f - t : t;
        AnchorAlong(*handle, axis, at, at);
    }
}

void Slider::SetFromPointer(const PointerEvent& event, bool) {
    // The pointer is measured against the rectangle the handle's anchors refer to, then the
    // fill's, then the slider's own. Press and drag act alike: the value goes straight to the
    // pointer.
    RectTransform* track = ParentRectOf(handleRect.Get());
    if (!track) track = ParentRectOf(fillRect.Get());
    if (!track) track = dynamic_cast<RectTransform*>(&GetTransform());
    if (!track) return;
    float t = math::Clamp01(Along(NormalizedPointIn(*track, event.position), Axis()));
    if (Reversed()) t = 1.0f - t;
    SetNormalizedValue(t);
}

// ---- scrollbar ----

void Scrollbar::Describe(ClassBuilder<Scrollbar>& c) {
    c.Name("Scrollbar")
        .Namespace("Engine")
        .Base<DirectedControl>()
        .Field("handleRect", &Scrollbar::handleRect)
        .Property("value", &Scrollbar::Value, &Scrollbar::SetValue)
        .Property("size", &Scrollbar::Size, &Scrollbar::SetSize)
        .Property("numberOfSteps", &Scrollbar::NumberOfSteps, &Scrollbar::SetNumberOfSteps)
        .Property("onValueChanged", [](const Scrollbar& s) { return const_cast<FloatEvent*>(&s.onValueChanged); })
        .RecordListOf<PersistentCall>(
            "onValueChangedListeners", [](Scrollbar & s) -> auto& { return s.onValueChanged.PersistentCalls(); })
        .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify);
}

void Scrollbar::SetValue(float value) {
    Set(value, true);
}
void Scrollbar::SetValueWithoutNotify(float value) {
    Set(value, false);
}

void Scrollbar::SetSize(float size) {
    if (std::isnan(size)) throw ValueError("Scrollbar.size must be a number");
    // The size is the share of the track the handle covers. Changing it leaves the value alone and
    // raises no event.
    _size = math::Clamp01(size);
    UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int32_t steps) {
    if (steps < 0) throw ValueError("Scrollbar.numberOfSteps must not be negative, got " + std::to_string(steps));
    _numberOfSteps = steps;
    // Snaps the present value to the new steps, which may raise the event.
    Set(_value, true);
}

void Scrollbar::Set(float value, bool notify) {
    if (std::isnan(value)) throw ValueError("Scrollbar.value must be a number");
    float v = math::Clamp01(value);
    // Steps include both ends, so 0 or 1 leaves the value continuous. With 5 steps there are 4
    // intervals, and 0.3 becomes round(1.2) / 4 = 0.25.
    if (_numberOfSteps > 1) {
        const float steps = static_cast<float>(_numberOfSteps - 1);
        v = std::round(v * steps) / steps;
    }
    const bool changed = v != _value;
    _value = v;
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(_value);
}

void Scrollbar::UpdateVisuals() {
    RectTransform* handle = handleRect.Get();
    if (!handle) return;
    // The handle travels only the part of the track it does not cover, so it stays inside at both
    // ends. Value 0.5 with size 0.2 starts at 0.4 and spans 0.4..0.6.
    const float start = _value * (1.0f - _size);
    if (Reversed())
        AnchorAlong(*handle, Axis(), 1.0f - start - _size, 1.0f - start);
    else
        AnchorAlong(*handle, Axis(), start, start + _size);
}

void Scrollbar::SetFromPointer(const PointerEvent& event, bool press) {
    RectTransform* track = ParentRectOf(handleRect.Get());
    if (!track) return;
    float p = Along(NormalizedPointIn(*track, event.position), Axis());
    if (Reversed()) p = 1.0f - p;
    const float start = _value * (1.0f - _size);
    if (press) {
        // Taken on the handle: it keeps the point it was taken at under the pointer; elsewhere it centres.
        _grabOffset = p >= start && p <= start + _size ? p - start : _size * 0.5f;
    }
    // A handle that fills the track has no travel, and the division below would be by zero.
    if (_size >= 1.0f) return;
    // Inverse of the start computed above. With size 0.2 and value 0.5, a press at 0.45 stores an
    // offset of 0.05 and leaves the value at 0.5; dragging to 0.65 gives 0.6 / 0.8 = 0.75. Set
    // limits results beyond either end.
    Set((p - _grabOffset) / (1.0f - _size), true);
}

}  // namespace engine::ui
