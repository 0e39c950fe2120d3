#pragma once
// A bar showing a quantity against a maximum, with an optional caption: a percentage, "value / max",
// "MAX", nothing, or what a caller's function makes of the bar.
//
// The value never goes below 0 (nor above Max unless CanExceedMax). The range caption is written in 64
// bits, so a Max beyond the 32-bit range shows as itself. With showMax the caption reads "MAX" while the
// value is at or above Max and goes back to the chosen caption once it drops below.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {
class Image;
class TextLabel;
}  // namespace engine::ui

namespace UI::Components {

enum class ProgressbarCTypes : int32_t { Text = 0, NoText = 1 };
enum class ProgressbarCTextTypes : int32_t { None = 0, Percent = 1, Range = 2 };

class UIProgressBarC : public engine::Component {
public:
    using TextFunction = std::function<std::string(UIProgressBarC*)>;

    static void Describe(engine::ClassBuilder<UIProgressBarC>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UIProgressBarC>(); }

    engine::ObjectRef<engine::ui::TextLabel> BarText;
    bool showMax = false;

    int64_t Max() const { return _max; }
    void SetMax(int64_t max);
    bool CanExceedMax() const { return _canExceedMax; }
    void SetCanExceedMax(bool can);
    float Value() const { return _value; }
    void SetValue(float value);
    engine::ui::Image* BarImage() const { return barImage.Get(); }
    void SetBarImage(engine::ui::Image* image) { barImage = image; }
    ProgressbarCTypes Type() const { return _type; }
    void SetType(ProgressbarCTypes type);
    ProgressbarCTextTypes TextType() const { return _textType; }
    void SetTextType(ProgressbarCTextTypes type);
    const TextFunction& TextFunc() const { return _textFunc; }
    void SetTextFunc(TextFunction f);

    // Caption visibility, caption choice, then the bar.
    void Refresh();

    static std::string TextNone(UIProgressBarC* bar);
    static std::string TextPercent(UIProgressBarC* bar);
    static std::string TextRange(UIProgressBarC* bar);
    static std::string TextMax(UIProgressBarC* bar);

    engine::ObjectRef<engine::ui::Image> barImage;

private:
    void UpdateVisibility();
    void ChooseTextFunction();
    void UpdateBar();
    void UpdateCaption();

    int64_t _max = 0;
    bool _canExceedMax = false;
    float _value = 0;
    ProgressbarCTypes _type = ProgressbarCTypes::Text;
    ProgressbarCTextTypes _textType = ProgressbarCTextTypes::None;
    TextFunction _textFunc = &UIProgressBarC::TextPercent;
    // The caption in use before "MAX" took over, restored when the value drops below Max.
    TextFunction _beforeMax;
};

}  // namespace UI::Components
