/*
 * Turns a value and a maximum into a bar length and a caption. The setters store their field and
 * pass it on: changes to the numbers go through UpdateBar, which sizes the image and then calls
 * UpdateCaption, while the type setters touch the label's visibility or the choice of text
 * function. The caption comes from whatever function _textFunc holds, and _beforeMax keeps the
 * displaced one while "MAX" is shown. Max has to be set before Value unless CanExceedMax is on,
 * because SetValue clamps against the maximum of that moment, which starts at 0.
 */
#include "host/ui/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/scene_object.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_label.h"
#include "host/ui/ui_extensions.h"

namespace UI::Components {

void UIProgressBarC::Describe(engine::ClassBuilder<UIProgressBarC>& c) {
    using P = UIProgressBarC;
    c.Name("UIProgressBarC")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        // The stored fields, which copies of a layout take over; scripts use the properties.
        .Field("_max", &P::_max)
        .Field("_canExceedMax", &P::_canExceedMax)
        .Field("_value", &P::_value)
        .Field("barImage", &P::barImage)
        .Field("type", &P::_type)
        .Field("textType", &P::_textType)
        .Property("Max", &P::Max, &P::SetMax)
        .Property("CanExceedMax", &P::CanExceedMax, &P::SetCanExceedMax)
        .Property("Value", &P::Value, &P::SetValue)
        .Property("BarImage", &P::BarImage, &P::SetBarImage)
        .Property("Type", &P::Type, &P::SetType)
        .Property("TextType", &P::TextType, &P::SetTextType)
        .Field("BarText", &P::BarText)
        .Field("showMax", &P::showMax)
        .Method("SetTextFunc", &P::SetTextFunc)
        .Method("Refresh", &P::Refresh)
        .StaticMethod("TextNone", &P::TextNone)
        .StaticMethod("TextPercent", &P::TextPercent)
        .StaticMethod("TextRange", &P::TextRange)
        .StaticMethod("TextMax", &P::TextMax)
        .Enum<ProgressbarCTypes>("ProgressbarCTypes",
                                 {{"Text", ProgressbarCTypes::Text}, {"NoText", ProgressbarCTypes::NoText}})
        .Enum<ProgressbarCTextTypes>("ProgressbarCTextTypes", {{"None", ProgressbarCTextTypes::None},
                                                               {"Percent", ProgressbarCTextTypes::Percent},
                                                               {"Range", ProgressbarCTextTypes::Range}});
}

void UIProgressBarC::SetMax(int64_t max) {
    _max = max;
    UpdateBar();
}

void UIProgressBarC::SetCanExceedMax(bool can) {
    _canExceedMax = can;
    UpdateBar();
}

void UIProgressBarC::SetValue(float value) {
    // NaN needs its own test because it compares false with everything and would pass both range
    // checks.
    if (std::isnan(value) || value < 0) value = 0;
    // With Max 100, a value of 130 is stored as 100, or as 130 when CanExceedMax is on. The inner
    // max keeps a negative Max from producing a negative value.
    if (!_canExceedMax && value > static_cast<float>(_max)) value = static_cast<float>(std::max<int64_t>(_max, 0));
    _value = value;
    UpdateBar();
}

void UIProgressBarC::SetType(ProgressbarCTypes type) {
    _type = type;
    UpdateVisibility();
}

void UIProgressBarC::SetTextType(ProgressbarCTextTypes type) {
    _textType = type;
    ChooseTextFunction();
}

void UIProgressBarC::SetTextFunc(TextFunction f) {
    _textFunc = f ? std::move(f) : TextFunction(&UIProgressBarC::TextNone);
    // Forgetting the saved function makes the new one count: UpdateCaption then puts "MAX" over it
    // again if the bar is still full, and saves the new function for the way back.
    _beforeMax = {};
    UpdateCaption();
}

// Brings the label and the bar in line with fields that were filled without the setters. The text
// function is chosen before UpdateBar, which writes the caption with it.
void UIProgressBarC::Refresh() {
    UpdateVisibility();
    ChooseTextFunction();
    UpdateBar();
}

void UIProgressBarC::UpdateVisibility() {
    // The label's whole object is switched, so anything else on that object goes with it.
    if (auto* label = BarText.Get()) label->Owner().SetActive(_type == ProgressbarCTypes::Text);
}

void UIProgressBarC::ChooseTextFunction() {
    switch (_textType) {
        case ProgressbarCTextTypes::None:
            _textFunc = &UIProgressBarC::TextNone;
            break;
        case ProgressbarCTextTypes::Percent:
            _textFunc = &UIProgressBarC::TextPercent;
            break;
        case ProgressbarCTextTypes::Range:
            _textFunc = &UIProgressBarC::TextRange;
            break;
        default:
            // An unknown text type keeps the current function and any saved one.
            return;
    }
    // A function saved earlier would otherwise replace this choice as soon as the value dropped
    // below Max.
    _beforeMax = {};
}

void UIProgressBarC::UpdateBar() {
    // Prevents a division by zero; the image and the caption both stay as they are.
    if (_max < 1) return;
    if (auto* image = barImage.Get()) {
        // The division is done in double and capped at 1, so 150 of 100 still draws a full bar.
        const float r = std::min(static_cast<float>(_value / static_cast<double>(_max)), 1.0f);
        if (image->DrawsSliced()) {
            auto* rect = dynamic_cast<engine::ui::RectTransform*>(&image->GetTransform());
            // The right inset is the empty share of the parent's width: 30 of 120 gives r = 0.25,
            // and in a parent 400 wide the inset is 300.
            if (rect) Common::MLFExtension::SetRight(rect, (1 - r) * rect->ParentRect().width);
        } else if (image->DrawsFilled()) {
            image->fillAmount = r;
        }
    }
    UpdateCaption();
}

void UIProgressBarC::UpdateCaption() {
    const bool atMax = _max >= 1 && static_cast<double>(_value) >= static_cast<double>(_max);
    // An empty _beforeMax means "MAX" is not in place yet. The test stops a second update at the
    // maximum from saving TextMax as the function to return to. With Max 100 and percent text, 100
    // shows "MAX" and a later 80 restores TextPercent and shows "80%".
    if (showMax && atMax && !_beforeMax) {
        _beforeMax = std::move(_textFunc);
        _textFunc = &UIProgressBarC::TextMax;
    } else if (_beforeMax && !atMax) {
        _textFunc = std::move(_beforeMax);
        _beforeMax = {};
    }
    std::string caption = _textFunc ? _textFunc(this) : std::string();
    if (auto* label = BarText.Get()) label->text = std::move(caption);
}

namespace {
// A whole number for a caption: truncated toward zero and held within 64 bits, so a value past the maximum
// (or infinite) reads as the largest number rather than wrapping round.
int64_t WholeForCaption(double v) {
    constexpr double kLimit = 9223372036854775807.0;  // rounds up to 2^63, the first value out of range
    // Casting NaN or an out-of-range double to an integer is undefined behaviour, so those cases
    // are answered before the cast.
    if (std::isnan(v)) return 0;
    if (v >= kLimit) return std::numeric_limits<int64_t>::max();
    if (v <= -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}
}  // namespace

std::string UIProgressBarC::TextNone(UIProgressBarC*) {
    return {};
}

std::string UIProgressBarC::TextPercent(UIProgressBarC* bar) {
    if (!bar || bar->_max < 1) return "0%";
    // Rounding down keeps "100%" for a bar that is really full: 299 of 300 is 99.67 and reads
    // "99%".
    return std::to_string(WholeForCaption(std::floor(bar->_value * 100.0 / static_cast<double>(bar->_max)))) + "%";
}

std::string UIProgressBarC::TextRange(UIProgressBarC* bar) {
    if (!bar) return "0 / 0";
    // The value loses its fraction here, so 7.9 of 10 reads "7 / 10".
    return std::to_string(WholeForCaption(bar->_value)) + " / " + std::to_string(bar->_max);
}

std::string UIProgressBarC::TextMax(UIProgressBarC*) {
    return "MAX";
}

}  // namespace UI::Components
