/*
 * Wires a pair of buttons to a slider and to a scrollbar, so that a click moves the control by one
 * step and a change of the control reaches a script callback. A click calls Increase or Decrease,
 * which only write a new value to the control. The callback runs from the control's own change
 * event, so dragging and clicking share one path. OnCreate makes all these connections, and for
 * UISlider it also finds the slider, so it has to run before the other calls can reach that
 * slider.
 */
#include "host/ui/step_controls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/slider.h"

namespace UI::Components {

namespace {
// More → Increase, less → Decrease, for as long as the component lives.
template <class C>
void WireStepButtons(C& component) {
    // The buttons keep these lambdas and may outlive the component, so they capture a reference
    // instead of the raw pointer. Once the component is gone, Get() gives null and the click does
    // nothing.
    engine::ObjectRef<C> self(&component);
    if (auto* more = component.btnMore.Get())
        more->onClick.AddListener([self] {
            if (auto* s = self.Get()) s->Increase();
        });
    if (auto* less = component.btnLess.Get())
        less->onClick.AddListener([self] {
            if (auto* s = self.Get()) s->Decrease();
        });
}
}  // namespace

// Defaults(10) repeats the default step count in the header, because a member pointer carries no
// default arguments. Change the two together.
void UISlider::Describe(engine::ClassBuilder<UISlider>& c) {
    c.Name("UISlider")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("btnMore", &UISlider::btnMore)
        .Field("btnLess", &UISlider::btnLess)
        .Field("arrow", &UISlider::arrow)
        .Property(
            "onValueChanged", [](const UISlider& s) { return s.onValueChanged; },
            [](UISlider& s, std::function<void()> f) { s.onValueChanged = std::move(f); })
        .Property("Value", &UISlider::Value, &UISlider::SetValue)
        .Method("InitValues", &UISlider::InitValues, engine::Defaults(10))
        .Method("SetIntegerOnly", &UISlider::SetIntegerOnly);
}

void UISlider::OnCreate() {
    _slider = Owner().GetComponent<engine::ui::Slider>();
    engine::ObjectRef<UISlider> self(this);
    if (auto* slider = _slider.Get())
        slider->onValueChanged.AddListener([self](float) {
            if (auto* s = self.Get()) s->Changed();
        });
    WireStepButtons(*this);
    // No change event has arrived yet, so the buttons take their first state from the slider's
    // present value here.
    RefreshButtons();
}

UISlider* UISlider::InitValues(float minValue, float maxValue, int32_t step) {
    // Both checks come before anything is stored, so a refused call leaves the earlier step and
    // bounds as they were.
    if (step <= 0)
        throw engine::ValueError("UISlider.InitValues on '" + Owner().Name() +
                                 "': the step count must be positive, got " + std::to_string(step));
    if (!std::isfinite(minValue) || !std::isfinite(maxValue))
        throw engine::ValueError("UISlider.InitValues on '" + Owner().Name() + "': the bounds must be finite numbers");
    // Bounds 0 and 50 with 10 steps give a step of 5.
    _stepValue = (maxValue - minValue) / static_cast<float>(step);
    if (auto* slider = _slider.Get()) {
        slider->SetMinValue(minValue);
        slider->SetMaxValue(maxValue);
    }
    // New bounds can turn the same value into an end or free it from one, so the buttons are
    // refreshed without waiting for a change event.
    RefreshButtons();
    return this;
}

UISlider* UISlider::SetIntegerOnly(bool wholeNumbers) {
    if (auto* slider = _slider.Get()) slider->SetWholeNumbers(wholeNumbers);
    return this;
}

float UISlider::Value() const {
    return _slider ? _slider->Value() : 0.0f;
}

void UISlider::SetValue(float value) {
    if (auto* slider = _slider.Get()) slider->SetValue(value);
}

void UISlider::Increase() {
    // The sum is not clamped here, unlike in UIScrollbar, so the bounds are left to the slider.
    SetValue(Value() + _stepValue);
}
void UISlider::Decrease() {
    SetValue(Value() - _stepValue);
}

void UISlider::Changed() {
    // The buttons are updated first, so the callback sees their new state and anything it sets on
    // them stays until the next refresh.
    RefreshButtons();
    if (onValueChanged) onValueChanged();
}

void UISlider::RefreshButtons() {
    auto* slider = _slider.Get();
    if (!slider) return;
    // Strict comparisons switch off "more" exactly at the maximum and "less" exactly at the
    // minimum. With equal bounds both are off.
    if (auto* more = btnMore.Get()) more->interactable = slider->Value() < slider->MaxValue();
    if (auto* less = btnLess.Get()) less->interactable = slider->Value() > slider->MinValue();
}

void UIScrollbar::Describe(engine::ClassBuilder<UIScrollbar>& c) {
    c.Name("UIScrollbar")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("btnMore", &UIScrollbar::btnMore)
        .Field("btnLess", &UIScrollbar::btnLess)
        .Field("scrollbar", &UIScrollbar::scrollbar)
        .Property(
            "onValueChanged", [](const UIScrollbar& s) { return s.onValueChanged; },
            [](UIScrollbar& s, std::function<void(float)> f) { s.onValueChanged = std::move(f); })
        .Method("SetNumberOfSteps", &UIScrollbar::SetNumberOfSteps)
        .Method("SetInitialValue", &UIScrollbar::SetInitialValue);
}

void UIScrollbar::OnCreate() {
    engine::ObjectRef<UIScrollbar> self(this);
    if (auto* bar = scrollbar.Get())
        bar->onValueChanged.AddListener([self](float v) {
            // The callback is looked up at each event, so a script may set or replace it after
            // OnCreate.
            if (auto* s = self.Get(); s && s->onValueChanged) s->onValueChanged(v);
        });
    WireStepButtons(*this);
}

void UIScrollbar::SetNumberOfSteps(int32_t steps) {
    if (auto* bar = scrollbar.Get()) bar->SetNumberOfSteps(steps);
}

void UIScrollbar::SetInitialValue(float value) {
    // NaN is replaced before the clamp because its comparisons are all false and std::clamp would
    // pass it through. So -0.2 and NaN become 0, and 1.7 becomes 1.
    if (auto* bar = scrollbar.Get()) bar->SetValue(std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f));
}

float UIScrollbar::Delta() const {
    const int32_t steps = scrollbar ? scrollbar->NumberOfSteps() : 0;
    // Five snapping steps give 0.2. A missing scrollbar counts as zero steps and gives 0.05.
    return steps > 1 ? 1.0f / static_cast<float>(steps) : 0.05f;
}

void UIScrollbar::Increase() {
    // Stops at the end instead of overshooting: 0.97 with a delta of 0.05 gives 1, not 1.02.
    if (auto* bar = scrollbar.Get()) bar->SetValue(std::min(1.0f, bar->Value() + Delta()));
}

void UIScrollbar::Decrease() {
    if (auto* bar = scrollbar.Get()) bar->SetValue(std::max(0.0f, bar->Value() - Delta()));
}

}  // namespace UI::Components
