#pragma once
// "More" and "less" buttons for a slider and a scrollbar, telling the scripts of every change.
//
// UISlider steps its slider (found on the same object) by a fixed fraction of the range, InitValues'
// step-th part (a tenth of the range unit by default); its buttons grey out at the ends. A step count
// that is not positive is refused: it would make the step infinite or turn the buttons round.
// UIScrollbar steps its scrollbar's 0 … 1 position by one of its snapping steps, or by 0.05 without them
// (0 and 1 snapping steps mean none, as for the scrollbar itself); its buttons never grey out.
#include <cstdint>
#include <functional>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/event.h"

namespace engine {
class SceneObject;
}
namespace engine::ui {
class Button;
class Slider;
class Scrollbar;
}  // namespace engine::ui

namespace UI::Components {

class UISlider : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<UISlider>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UISlider>(); }

    engine::ObjectRef<engine::ui::Button> btnMore;
    engine::ObjectRef<engine::ui::Button> btnLess;
    engine::ObjectRef<engine::SceneObject> arrow;
    std::function<void()> onValueChanged;

    // Throws ValueError when step is not positive or a bound is not a finite number.
    UISlider* InitValues(float minValue, float maxValue, int32_t step = 10);
    UISlider* SetIntegerOnly(bool wholeNumbers);
    float Value() const;
    void SetValue(float value);
    float StepValue() const { return _stepValue; }
    engine::ui::Slider* GetSlider() const { return _slider.Get(); }

    void Increase();
    void Decrease();

protected:
    void OnCreate() override;

private:
    void Changed();
    void RefreshButtons();

    engine::ObjectRef<engine::ui::Slider> _slider;
    float _stepValue = 0.1f;
};

class UIScrollbar : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<UIScrollbar>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UIScrollbar>(); }

    engine::ObjectRef<engine::ui::Button> btnMore;
    engine::ObjectRef<engine::ui::Button> btnLess;
    engine::ObjectRef<engine::ui::Scrollbar> scrollbar;
    std::function<void(float)> onValueChanged;

    // Throws ValueError for a negative count.
    void SetNumberOfSteps(int32_t steps);
    void SetInitialValue(float value);
    void Increase();
    void Decrease();

protected:
    void OnCreate() override;

private:
    float Delta() const;
};

}  // namespace UI::Components
