#pragma once
// A float that always lies in 0..1: fill amounts, group alphas, match factors. The clamp lives in the type
// so that every way in (code, templates through reflection, scripts) obeys it; NaN becomes 0.
#include "engine/core/reflection.h"

namespace engine::ui {

class Fraction {
public:
    constexpr Fraction() = default;
    // Implicit on purpose: `image.fillAmount = 1.5f` reads naturally and stores 1.
    constexpr Fraction(float value) : _value(value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f) {}
    constexpr operator float() const { return _value; }

private:
    float _value = 0.0f;
};

}  // namespace engine::ui

namespace engine {

template <>
struct ValueTraits<ui::Fraction> {
    static constexpr ValueKind kind = ValueKind::Float;
    static Value To(ui::Fraction v) { return static_cast<double>(static_cast<float>(v)); }
    static ui::Fraction From(const Value& v) { return ui::Fraction(static_cast<float>(ValueToDouble(v))); }
};

}  // namespace engine
