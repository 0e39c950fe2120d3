#pragma once
// The standard easing curves: each maps progress 0..1 to eased progress, 0 at 0 and 1 at 1 (Back and
// Elastic overshoot in between). Flash-style eases are not offered.
#include <cstdint>

namespace engine::tween {

enum class Ease : int32_t {
    Unset = 0,  // takes the library's default ease
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

// `overshoot` shapes Back (1.70158 is the classic amount); `amplitude` and `period` shape Elastic (0 = default).
float Evaluate(Ease ease, float t, float overshoot = 1.70158f, float amplitude = 0.0f, float period = 0.0f);

}  // namespace engine::tween
