#pragma once
// The numeric up/down control of the screens: a text field holding one whole number between Min and Max,
// a minus and a plus button that move it by Step, and hold-to-repeat on the buttons (after HoldStartDelay,
// one step every HoldChangeDelay; with FasterStep the hold steps grow to ten and a hundred times Step
// from 100 and 1000 on).
//
// Arithmetic is done in 64 bits and clamped, so Value + n × Step never wraps round. The buttons' states
// follow the stored (clamped) value, and a change of Min or Max re-clamps the value at once. Text that is
// not a whole number in range (a lone "-", too many digits) keeps the last valid value; ending the edit
// with such text writes the value's text back into the field.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/ui/button.h"
#include "engine/ui/click_event.h"
#include "engine/ui/event.h"

namespace engine::ui {
class InputField;
}

namespace UI::Components {

// Raised with the pointer's screen position.
class PointerActionEvent : public engine::ui::EventObject<engine::Vector2> {
public:
    static void Describe(engine::ClassBuilder<PointerActionEvent>& c);
};

class OnChangeEventInt : public engine::ui::EventObject<int32_t> {
public:
    static void Describe(engine::ClassBuilder<OnChangeEventInt>& c);
};

class SubmitEventInt : public engine::ui::EventObject<int32_t> {
public:
    static void Describe(engine::ClassBuilder<SubmitEventInt>& c);
};

// A button that also tells its listeners about pointer down, up, enter, exit and drags. Down, up, enter and
// exit are raised first and then handled as a button handles them; drags and drops are only raised.
class ButtonAdvanced : public engine::ui::Button,
                       public engine::ui::PointerDownHandler,
                       public engine::ui::PointerUpHandler,
                       public engine::ui::PointerEnterHandler,
                       public engine::ui::PointerExitHandler,
                       public engine::ui::BeginDragHandler,
                       public engine::ui::DragHandler,
                       public engine::ui::EndDragHandler,
                       public engine::ui::DropHandler {
public:
    static void Describe(engine::ClassBuilder<ButtonAdvanced>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<ButtonAdvanced>(); }

    PointerActionEvent onBeginDrag;
    PointerActionEvent onEndDrag;
    PointerActionEvent onBeginDrop;  // kept for layouts that bind it; nothing raises it
    PointerActionEvent onDrag;
    PointerActionEvent onDrop;
    PointerActionEvent onPointerDown;
    PointerActionEvent onPointerUp;
    PointerActionEvent onPointerEnter;
    PointerActionEvent onPointerExit;

    void OnPointerDown(engine::ui::PointerEvent& e) override { onPointerDown.Invoke(e.position); }
    void OnPointerUp(engine::ui::PointerEvent& e) override { onPointerUp.Invoke(e.position); }
    void OnPointerEnter(engine::ui::PointerEvent& e) override { onPointerEnter.Invoke(e.position); }
    void OnPointerExit(engine::ui::PointerEvent& e) override { onPointerExit.Invoke(e.position); }
    void OnBeginDrag(engine::ui::PointerEvent& e) override { onBeginDrag.Invoke(e.position); }
    void OnDrag(engine::ui::PointerEvent& e) override { onDrag.Invoke(e.position); }
    void OnEndDrag(engine::ui::PointerEvent& e) override { onEndDrag.Invoke(e.position); }
    void OnDrop(engine::ui::PointerEvent& e) override { onDrop.Invoke(e.position); }
};

class Spinner : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Spinner>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Spinner>(); }

    engine::ObjectRef<engine::ui::InputField> inputField;
    float HoldStartDelay = 0.5f;
    float HoldChangeDelay = 0.1f;
    OnChangeEventInt onValueChangeInt;
    SubmitEventInt onEndEditInt;
    engine::ui::ClickEvent onPlusClick;
    engine::ui::ClickEvent onMinusClick;

    int32_t Min() const { return _min; }
    void SetMin(int32_t v);
    int32_t Max() const { return _max; }
    void SetMax(int32_t v);
    int32_t Step() const { return _step; }
    void SetStep(int32_t v) { _step = v; }
    bool FasterStep() const { return _fasterStep; }
    void SetFasterStep(bool v) { _fasterStep = v; }
    bool HoldButton() const { return _holdButton; }
    void SetHoldButton(bool v) { _holdButton = v; }
    int32_t Value() const { return _value; }
    // Clamps (in 64 bits) to Min … Max, writes the text and sets the buttons' states.
    void SetValue(int64_t v);

    ButtonAdvanced* PlusButton() const { return _plusButton.Get(); }
    void SetPlusButton(ButtonAdvanced* button);
    ButtonAdvanced* MinusButton() const { return _minusButton.Get(); }
    void SetMinusButton(ButtonAdvanced* button);

    void Plus(int32_t multiplier = 1);
    void Minus(int32_t multiplier = 1);
    void OnPlusClick();
    void OnMinusClick();
    void OnPlusButtonDown();
    void OnMinusButtonDown();
    void OnPlusButtonUp() { StopHold(); }
    void OnMinusButtonUp() { StopHold(); }
    bool IsHolding() const;

    // The field's listeners (public for the tests; the layout does not bind them).
    void OnValueChanged(std::string_view text);
    void OnEndEdit(std::string_view text);

protected:
    void OnStart() override;
    void OnDisable() override { StopHold(); }

private:
    struct Wiring {
        engine::ui::ListenerId click = 0, down = 0, up = 0;
    };
    void Wire(engine::ObjectRef<ButtonAdvanced>& slot, Wiring& ids, ButtonAdvanced* button, bool plus);
    void UpdateButtonState();
    void StopHold();
    int64_t HoldIncrement() const;
    engine::Routine Hold(bool plus);
    // Parses a whole 32-bit number; an empty text is Min. False for anything else.
    bool Parse(std::string_view text, int32_t& out) const;

    int32_t _min = 0;
    int32_t _max = 100;
    int32_t _step = 1;
    int32_t _value = 0;
    bool _fasterStep = false;
    bool _holdButton = true;
    engine::ObjectRef<ButtonAdvanced> _plusButton;
    engine::ObjectRef<ButtonAdvanced> _minusButton;
    Wiring _plusWiring, _minusWiring;
    engine::RoutineHandle _hold;
    bool _fieldWired = false;
};

}  // namespace UI::Components
