/*
 * Publishes scalar maths to scripts as static members of one class. Describe hands a ClassBuilder
 * the constants and function pointers. Behind them sit file-local functions that call the standard
 * library, forward to the math namespace or work on 64-bit integers, and a few math functions are
 * registered directly. The functions keep no state between calls, so they may be called in any
 * order.
 */
#include "engine/core/math_util.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/math.h"
#include "engine/core/reflection.h"

namespace engine {

namespace {

float Abs(float v) {
    return std::fabs(v);
}
int64_t AbsInt(int64_t v) {
    return v < 0 ? -v : v;
}
float Min(float a, float b) {
    // With a NaN on either side the comparison is false and b comes back, so the result depends on
    // argument order; Max behaves the same way.
    return a < b ? a : b;
}
int64_t MinInt(int64_t a, int64_t b) {
    return a < b ? a : b;
}
float Max(float a, float b) {
    return a > b ? a : b;
}
int64_t MaxInt(int64_t a, int64_t b) {
    return a > b ? a : b;
}
float Clamp(float v, float lo, float hi) {
    return math::Clamp(v, lo, hi);
}
// If lo > hi, a value below lo gives lo and any other value above hi gives hi, matching
// math::Clamp.
int64_t ClampInt(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// Zero counts as positive, so the result is never 0.
float Sign(float v) {
    return v >= 0 ? 1.0f : -1.0f;
}
float Floor(float v) {
    return std::floor(v);
}
float Ceil(float v) {
    return std::ceil(v);
}
// Halves go to the even neighbour, so 0.5 and 1.5 round apart rather than both up.
float Round(float v) {
    return std::nearbyint(v);
}
int64_t ToInt(double v) {
    // Casting NaN, an infinity or an out-of-range double to int64_t is undefined, so these throw
    // first. The limits sit just inside the int64_t range of about ±9.22e18.
    if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) throw std::invalid_argument("the number has no integer value");
    return static_cast<int64_t>(v);
}
// The rounding happens before ToInt, whose cast would otherwise drop the fraction towards zero:
// -1.5 must give -2 here, not -1.
int64_t FloorToInt(float v) {
    return ToInt(std::floor(v));
}
int64_t CeilToInt(float v) {
    return ToInt(std::ceil(v));
}
int64_t RoundToInt(float v) {
    return ToInt(std::nearbyint(v));
}
float Sqrt(float v) {
    return std::sqrt(v);
}
float Pow(float v, float p) {
    return std::pow(v, p);
}
float Exp(float v) {
    return std::exp(v);
}
float Log(float v) {
    return std::log(v);
}
// Change of base: LogBase(8, 2) is ln 8 / ln 2, about 3.
float LogBase(float v, float base) {
    return std::log(v) / std::log(base);
}
float Log10(float v) {
    return std::log10(v);
}
// Angles are in radians here and in the other trigonometric functions; scripts holding degrees
// multiply by Deg2Rad first.
float Sin(float v) {
    return std::sin(v);
}
float Cos(float v) {
    return std::cos(v);
}
float Tan(float v) {
    return std::tan(v);
}
float Asin(float v) {
    return std::asin(v);
}
float Acos(float v) {
    return std::acos(v);
}
float Atan(float v) {
    return std::atan(v);
}
// Takes y before x and uses both signs to pick the quadrant, so x may be 0.
float Atan2(float y, float x) {
    return std::atan2(y, x);
}
// A power of two has a single set bit, which v - 1 clears: 8 & 7 is 0, but 6 & 5 is 4. The v > 0
// test keeps out zero, which would pass the bit test.
bool IsPowerOfTwo(int64_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}
// Smallest power of two not below v: 5 gives 8, 8 stays 8, and anything up to 1 gives 1. Doubling
// stops at 2^62, as one more shift would leave the positive int64_t range, so a larger v also
// gives 2^62.
int64_t NextPowerOfTwo(int64_t v) {
    int64_t p = 1;
    while (p < v && p < (int64_t{1} << 62)) p <<= 1;
    return p;
}
int64_t ClosestPowerOfTwo(int64_t v) {
    if (v <= 1) return 1;
    const int64_t up = NextPowerOfTwo(v);
    const int64_t down = up >> 1;
    // Ties go up: 6 is 2 away from both 4 and 8 and gives 8, while 5 gives 4.
    return v - down < up - v ? down : up;
}
float Lerp(float a, float b, float t) {
    return math::Lerp(a, b, t);
}
float LerpUnclamped(float a, float b, float t) {
    return math::LerpUnclamped(a, b, t);
}
float InverseLerp(float a, float b, float v) {
    return math::InverseLerp(a, b, v);
}
float SmoothStep(float a, float b, float t) {
    return math::SmoothStep(a, b, t);
}
// c is the current value, t the target and d the largest step: (0, 10, 3) gives 3 and (9, 10, 3)
// gives 10.
float MoveTowards(float c, float t, float d) {
    return math::MoveTowards(c, t, d);
}
float Clamp01(float v) {
    return math::Clamp01(v);
}

}  // namespace

void MathUtil::Describe(ClassBuilder<MathUtil>& c) {
    // Static storage lets the lambdas below read these without capturing them. kEpsilon is the
    // smallest positive denormal, not the gap between 1 and the next float.
    static const float kPi = math::kPi, kDeg2Rad = math::kDeg2Rad, kRad2Deg = math::kRad2Deg,
                       kInfinity = math::kInfinity, kEpsilon = std::numeric_limits<float>::denorm_min();
    c.Name("MathUtil")
        .Namespace("Engine")
        .StaticProperty("PI", [] { return kPi; })
        .StaticProperty("Deg2Rad", [] { return kDeg2Rad; })
        .StaticProperty("Rad2Deg", [] { return kRad2Deg; })
        .StaticProperty("Infinity", [] { return kInfinity; })
        .StaticProperty("NegativeInfinity", [] { return -kInfinity; })
        .StaticProperty("Epsilon", [] { return kEpsilon; })
        // Integer forms first: an integer argument picks them, so Max(2, 3) stays an integer.
        .StaticMethod("Abs", &AbsInt)
        .StaticMethod("Abs", &Abs)
        .StaticMethod("Min", &MinInt)
        .StaticMethod("Min", &Min)
        .StaticMethod("Max", &MaxInt)
        .StaticMethod("Max", &Max)
        .StaticMethod("Clamp", &ClampInt)
        .StaticMethod("Clamp", &Clamp)
        .StaticMethod("Clamp01", &Clamp01)
        .StaticMethod("Sign", &Sign)
        .StaticMethod("Floor", &Floor)
        .StaticMethod("Ceil", &Ceil)
        .StaticMethod("Round", &Round)
        .StaticMethod("FloorToInt", &FloorToInt)
        .StaticMethod("CeilToInt", &CeilToInt)
        .StaticMethod("RoundToInt", &RoundToInt)
        .StaticMethod("Sqrt", &Sqrt)
        .StaticMethod("Pow", &Pow)
        .StaticMethod("Exp", &Exp)
        .StaticMethod("Log", &Log)
        .StaticMethod("Log", &LogBase)
        .StaticMethod("Log10", &Log10)
        .StaticMethod("Sin", &Sin)
        .StaticMethod("Cos", &Cos)
        .StaticMethod("Tan", &Tan)
        .StaticMethod("Asin", &Asin)
        .StaticMethod("Acos", &Acos)
        .StaticMethod("Atan", &Atan)
        .StaticMethod("Atan2", &Atan2)
        .StaticMethod("IsPowerOfTwo", &IsPowerOfTwo)
        .StaticMethod("NextPowerOfTwo", &NextPowerOfTwo)
        .StaticMethod("ClosestPowerOfTwo", &ClosestPowerOfTwo)
        .StaticMethod("Lerp", &Lerp)
        .StaticMethod("LerpUnclamped", &LerpUnclamped)
        .StaticMethod("InverseLerp", &InverseLerp)
        .StaticMethod("SmoothStep", &SmoothStep)
        .StaticMethod("MoveTowards", &MoveTowards)
        .StaticMethod("Approximately", &math::Approximately)
        .StaticMethod("Repeat", &math::Repeat)
        .StaticMethod("PingPong", &math::PingPong)
        .StaticMethod("DeltaAngle", &math::DeltaAngle)
        .StaticMethod("LerpAngle", &math::LerpAngle)
        .StaticMethod("MoveTowardsAngle", &math::MoveTowardsAngle);
}

}  // namespace engine
