#pragma once
// A value between minValue and maxValue set by pressing or dragging along the slider's rectangle (the
// handle's parent when there is a handle). The fill rectangle is stretched from the start edge to the value;
// the handle's anchors sit at the value. With wholeNumbers the value is rounded. A change raises
// onValueChanged with the new value; a value set outside the range is clamped into it.
#include "engine/ui/click_event.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class RectTransform;

enum class SliderDirection : int32_t { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

// What sliders and scrollbars share: a direction, and a value that follows the pointer from the press on
// (no drag threshold) while the control is interactable.
class DirectedControl : public Selectable,
                        public PointerDownHandler,
                        public DragHandler,
                        public InitializePotentialDragHandler {
public:
    using Direction = SliderDirection;

    static void Describe(ClassBuilder<DirectedControl>& c);
    const ClassDescription& Class() const override { return ClassOf<DirectedControl>(); }

    Direction GetDirection() const { return _direction; }
    void SetDirection(Direction d);

    void OnPointerDown(PointerEvent& event) override;
    void OnDrag(PointerEvent& event) override;
    void OnInitializePotentialDrag(PointerEvent& event) override { event.useDragThreshold = false; }

protected:
    void OnEnable() override { UpdateVisuals(); }
    virtual void UpdateVisuals() = 0;
    virtual void SetFromPointer(const PointerEvent& event, bool press) = 0;
    bool Reversed() const { return _direction == Direction::RightToLeft || _direction == Direction::TopToBottom; }
    int Axis() const { return _direction == Direction::LeftToRight || _direction == Direction::RightToLeft ? 0 : 1; }

private:
    Direction _direction = Direction::LeftToRight;
};

class Slider : public DirectedControl {
public:
    static void Describe(ClassBuilder<Slider>& c);
    const ClassDescription& Class() const override { return ClassOf<Slider>(); }

    FloatEvent onValueChanged;
    ObjectRef<RectTransform> fillRect;
    ObjectRef<RectTransform> handleRect;

    float Value() const { return _value; }
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    float MinValue() const { return _minValue; }
    float MaxValue() const { return _maxValue; }
    // Throws ValueError for a value that is not a finite number.
    void SetMinValue(float value);
    void SetMaxValue(float value);
    bool WholeNumbers() const { return _wholeNumbers; }
    void SetWholeNumbers(bool whole);
    // 0..1 between the ends; 0 when the range is empty.
    float NormalizedValue() const;
    void SetNormalizedValue(float t);

protected:
    void UpdateVisuals() override;
    void SetFromPointer(const PointerEvent& event, bool press) override;

private:
    void Set(float value, bool notify);

    float _value = 0.0f;
    float _minValue = 0.0f;
    float _maxValue = 1.0f;
    bool _wholeNumbers = false;
};

// A scroll position from 0 to 1 with a handle whose length is `size` of the track, dragged or set by the
// scroll view it serves. With numberOfSteps > 1 the value snaps to that many evenly spaced positions.
class Scrollbar : public DirectedControl {
public:
    static void Describe(ClassBuilder<Scrollbar>& c);
    const ClassDescription& Class() const override { return ClassOf<Scrollbar>(); }

    FloatEvent onValueChanged;
    ObjectRef<RectTransform> handleRect;

    float Value() const { return _value; }
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    float Size() const { return _size; }
    void SetSize(float size);
    int32_t NumberOfSteps() const { return _numberOfSteps; }
    // Throws ValueError for a negative count (0 and 1 mean no steps).
    void SetNumberOfSteps(int32_t steps);

protected:
    void UpdateVisuals() override;
    void SetFromPointer(const PointerEvent& event, bool press) override;

private:
    void Set(float value, bool notify);

    float _value = 0.0f;
    float _size = 0.2f;
    int32_t _numberOfSteps = 0;
    float _grabOffset = 0.0f;  // where on the handle the pointer took it, in track fractions
};

}  // namespace engine::ui
