/*
 * Keeps one clamped integer in step with a text field and two buttons. Typed text goes through
 * Parse, clicks through Plus and Minus, and held buttons through the Hold routine; all of them end
 * in SetValue, which stores the number, writes the text and updates the buttons. OnStart attaches
 * the listeners and then applies the stored value. The value events are raised by the two text
 * handlers, not by SetValue, so setting a value from code or by a button does not itself raise
 * them.
 */
#include "host/ui/spinner.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/core/log.h"
#include "engine/ui/input_field.h"

namespace UI::Components {

using engine::ui::ClickEvent;
using engine::ui::PersistentCall;

void PointerActionEvent::Describe(engine::ClassBuilder<PointerActionEvent>& c) {
    c.Name("PointerActionEvent");
    DescribeCommon(c);
    c.Namespace("UI.Components");
}

void OnChangeEventInt::Describe(engine::ClassBuilder<OnChangeEventInt>& c) {
    c.Name("OnChangeEventInt");
    DescribeCommon(c);
    c.Namespace("UI.Components");
}

void SubmitEventInt::Describe(engine::ClassBuilder<SubmitEventInt>& c) {
    c.Name("SubmitEventInt");
    DescribeCommon(c);
    c.Namespace("UI.Components");
}

namespace {
// Builds a getter that hands out a pointer to the event inside the object, not a copy, so
// listeners added through it reach the real event. The getter receives a const object, hence the
// cast.
template <class T, class E>
auto EventOf(E T::*member) {
    return [member](const T& o) { return const_cast<E*>(&(o.*member)); };
}
// Returns the event's own list by reference, so what is loaded into it is what the event holds.
template <class T, class E>
auto ListenersOf(E T::*member) {
    return [member](T& o) -> std::vector<PersistentCall>& { return (o.*member).PersistentCalls(); };
}
}  // namespace

void ButtonAdvanced::Describe(engine::ClassBuilder<ButtonAdvanced>& c) {
    using B = ButtonAdvanced;
    c.Name("ButtonAdvanced").Namespace("UI.Components").Base<engine::ui::Button>();
    const std::pair<const char*, PointerActionEvent B::*> events[] = {
        {"onBeginDrag", &B::onBeginDrag},
        {"onEndDrag", &B::onEndDrag},
        {"onBeginDrop", &B::onBeginDrop},
        {"onDrag", &B::onDrag},
        {"onDrop", &B::onDrop},
        {"onPointerDown", &B::onPointerDown},
        {"onPointerUp", &B::onPointerUp},
        {"onPointerEnter", &B::onPointerEnter},
        {"onPointerExit", &B::onPointerExit},
    };
    // Each event gets two entries, for example "onDrag" for the event and "onDragListeners" for
    // its persistent calls.
    for (const auto& [name, member] : events) {
        c.Property(name, EventOf(member));
        c.RecordListOf<PersistentCall>(std::string(name) + "Listeners", ListenersOf(member));
    }
}

void Spinner::Describe(engine::ClassBuilder<Spinner>& c) {
    c.Name("Spinner")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("inputField", &Spinner::inputField)
        // The stored fields, which copies of a layout take over; scripts use the properties.
        .Field("_min", &Spinner::_min)
        .Field("_max", &Spinner::_max)
        .Field("_step", &Spinner::_step)
        .Field("_value", &Spinner::_value)
        .Field("_fasterStep", &Spinner::_fasterStep)
        .Field("_holdButton", &Spinner::_holdButton)
        .Field("_plusButton", &Spinner::_plusButton)
        .Field("_minusButton", &Spinner::_minusButton)
        .Property("Min", &Spinner::Min, &Spinner::SetMin)
        .Property("Max", &Spinner::Max, &Spinner::SetMax)
        .Property("Step", &Spinner::Step, &Spinner::SetStep)
        .Property("Value", &Spinner::Value, &Spinner::SetValue)
        .Property("FasterStep", &Spinner::FasterStep, &Spinner::SetFasterStep)
        .Property("HoldButton", &Spinner::HoldButton, &Spinner::SetHoldButton)
        .Field("HoldStartDelay", &Spinner::HoldStartDelay)
        .Field("HoldChangeDelay", &Spinner::HoldChangeDelay)
        .Property("PlusButton", &Spinner::PlusButton, &Spinner::SetPlusButton)
        .Property("MinusButton", &Spinner::MinusButton, &Spinner::SetMinusButton)
        .Property("onValueChangeInt", EventOf(&Spinner::onValueChangeInt))
        .Property("onEndEditInt", EventOf(&Spinner::onEndEditInt))
        .Property("onPlusClick", EventOf(&Spinner::onPlusClick))
        .Property("onMinusClick", EventOf(&Spinner::onMinusClick))
        .RecordListOf<PersistentCall>("onValueChangeIntListeners", ListenersOf(&Spinner::onValueChangeInt))
        .RecordListOf<PersistentCall>("onEndEditIntListeners", ListenersOf(&Spinner::onEndEditInt))
        .RecordListOf<PersistentCall>("onPlusClickListeners", ListenersOf(&Spinner::onPlusClick))
        .RecordListOf<PersistentCall>("onMinusClickListeners", ListenersOf(&Spinner::onMinusClick))
        .Method("Plus", &Spinner::Plus, engine::Defaults(1))
        .Method("Minus", &Spinner::Minus, engine::Defaults(1))
        .Method("OnPlusClick", &Spinner::OnPlusClick)
        .Method("OnMinusClick", &Spinner::OnMinusClick)
        .Method("OnPlusButtonDown", &Spinner::OnPlusButtonDown)
        .Method("OnMinusButtonDown", &Spinner::OnMinusButtonDown)
        .Method("OnPlusButtonUp", &Spinner::OnPlusButtonUp)
        .Method("OnMinusButtonUp", &Spinner::OnMinusButtonUp);
}

void Spinner::SetMin(int32_t v) {
    _min = v;
    SetValue(_value);
}

void Spinner::SetMax(int32_t v) {
    _max = v;
    SetValue(_value);
}

// Relies on Min not exceeding Max. Takes 64 bits so that callers can pass an unclamped sum: with
// Max 100, 105 becomes 100.
void Spinner::SetValue(int64_t v) {
    if (v < _min)
        v = _min;
    else if (v > _max)
        v = _max;
    // Stored before the text is written: if SetText makes the field report a change,
    // OnValueChanged finds the number equal to _value and stops there, without an event or a loop.
    _value = static_cast<int32_t>(v);
    if (auto* field = inputField.Get()) field->SetText(std::to_string(_value));
    UpdateButtonState();
}

// A button is switched off at its own limit: with Min 0 and Value 0, minus is off and plus stays
// on while Max is above 0.
void Spinner::UpdateButtonState() {
    if (auto* minus = _minusButton.Get()) minus->interactable = _min < _value;
    if (auto* plus = _plusButton.Get()) plus->interactable = _value < _max;
}

// Moves the three listeners from the old button to the new one. The old ids must be removed before
// they are overwritten. OnStart passes the button already in the slot, so without the removal one
// click could step twice. A null button just empties the slot.
void Spinner::Wire(engine::ObjectRef<ButtonAdvanced>& slot, Wiring& ids, ButtonAdvanced* button, bool plus) {
    if (auto* old = slot.Get()) {
        old->onClick.RemoveListener(ids.click);
        old->onPointerDown.RemoveListener(ids.down);
        old->onPointerUp.RemoveListener(ids.up);
    }
    ids = {};
    slot = button;
    if (!button) return;
    engine::ObjectRef<Spinner> self(this);
    ids.click = button->onClick.AddListener([self, plus] {
        if (auto* s = self.Get()) plus ? s->OnPlusClick() : s->OnMinusClick();
    });
    ids.down = button->onPointerDown.AddListener([self, plus](engine::Vector2) {
        if (auto* s = self.Get()) plus ? s->OnPlusButtonDown() : s->OnMinusButtonDown();
    });
    ids.up = button->onPointerUp.AddListener([self](engine::Vector2) {
        if (auto* s = self.Get()) s->StopHold();
    });
}

void Spinner::SetPlusButton(ButtonAdvanced* button) {
    Wire(_plusButton, _plusWiring, button, true);
}
void Spinner::SetMinusButton(ButtonAdvanced* button) {
    Wire(_minusButton, _minusWiring, button, false);
}

void Spinner::Plus(int32_t multiplier) {
    // Both factors are 32-bit, so the product is at most 2^62 in size and the sum still fits in 64
    // bits.
    SetValue(int64_t{_value} + int64_t{multiplier} * _step);
}
void Spinner::Minus(int32_t multiplier) {
    SetValue(int64_t{_value} - int64_t{multiplier} * _step);
}

void Spinner::OnPlusClick() {
    // Steps first, so that listeners of the click read the new value.
    Plus();
    onPlusClick.Invoke();
}

void Spinner::OnMinusClick() {
    Minus();
    onMinusClick.Invoke();
}

void Spinner::OnPlusButtonDown() {
    if (!_holdButton) return;
    // Both buttons share one handle. Starting a second run without stopping the first would leave
    // that one stepping with nothing to stop it by.
    StopHold();
    _hold = StartRoutine(Hold(true));
}

void Spinner::OnMinusButtonDown() {
    if (!_holdButton) return;
    StopHold();
    _hold = StartRoutine(Hold(false));
}

void Spinner::StopHold() {
    if (_hold.Valid() && !_hold.IsDone()) StopRoutine(_hold);
    _hold = {};
}

bool Spinner::IsHolding() const {
    return _hold.Valid() && !_hold.IsDone();
}

// With Step 1, holding plus from 98 gives 99, 100, 110; holding minus from 1000 gives 900, then
// 890. Values below 100, negative ones included, use the plain step.
int64_t Spinner::HoldIncrement() const {
    if (!_fasterStep || _value < 100) return _step;
    return int64_t{_step} * (_value >= 1000 ? 100 : 10);
}

engine::Routine Spinner::Hold(bool plus) {
    // Releasing the button within this delay stops the routine before its first step, so a short
    // press changes the value only through its click.
    co_await engine::WaitSeconds{HoldStartDelay};
    // Limits and value are read again after each wait, so a change made during the hold counts. At
    // the limit the routine ends by itself, and IsHolding turns false even if the button is still
    // down.
    while (plus ? _value < _max : _value > _min) {
        const int64_t step = HoldIncrement();
        SetValue(plus ? _value + step : _value - step);
        co_await engine::WaitSeconds{HoldChangeDelay};
    }
}

bool Spinner::Parse(std::string_view text, int32_t& out) const {
    if (text.empty()) {
        out = _min;
        return true;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // Requiring ptr to reach the end rejects "12a", although out then already holds 12; callers
    // must ignore out on false. Min and Max are not checked here, that is left to SetValue.
    return ec == std::errc{} && ptr == end;
}

void Spinner::OnValueChanged(std::string_view text) {
    int32_t parsed = 0;
    if (!Parse(text, parsed)) return;  // still typing ("-") or out of range: the last valid value stays
    // Same number, perhaps spelled differently: with value 7, "007" is rewritten to "7", and with
    // Min and value 0 an empty field becomes "0". Writing only when the text differs keeps the
    // rewrite from triggering itself again.
    if (parsed == _value) {
        const std::string canonical = std::to_string(parsed);
        if (text != canonical)
            if (auto* field = inputField.Get()) field->SetText(canonical);
        return;
    }
    SetValue(parsed);
    // Sends the clamped value, not the typed one: 150 with Max 100 reports 100.
    onValueChangeInt.Invoke(_value);
}

void Spinner::OnEndEdit(std::string_view text) {
    int32_t parsed = 0;
    if (!Parse(text, parsed)) {
        engine::Log::Error("Spinner '" + Owner().Name() + "': \"" + std::string(text) +
                           "\" is not a whole number; the value stays " + std::to_string(_value));
        // Puts the stored number back into the field; onEndEditInt is not raised for rejected
        // text.
        SetValue(_value);
        return;
    }
    SetValue(parsed);
    // Raised for each accepted edit, also when the number is the same as before.
    onEndEditInt.Invoke(_value);
}

void Spinner::OnStart() {
    // No ids are kept for the field's listeners, so the flag is what prevents a second set if this
    // runs again; the buttons need none because Wire removes the old ones.
    if (auto* field = inputField.Get(); field && !_fieldWired) {
        _fieldWired = true;
        engine::ObjectRef<Spinner> self(this);
        field->onValueChanged.AddListener([self](std::string text) {
            if (auto* s = self.Get()) s->OnValueChanged(text);
        });
        field->onEndEdit.AddListener([self](std::string text) {
            if (auto* s = self.Get()) s->OnEndEdit(text);
        });
    }
    SetPlusButton(_plusButton.Get());
    SetMinusButton(_minusButton.Get());
    // Values loaded straight into the stored fields have bypassed the setters, so this clamps them
    // and fills in the text and button states.
    SetValue(_value);
}

}  // namespace UI::Components
