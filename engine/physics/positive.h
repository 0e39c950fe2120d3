#pragma once
// Sizes that must be greater than zero (collider extents, radii). They travel as plain floats and vectors,
// but reading one from a template, a script or a copy refuses zero, negative and non-finite values, so a
// bad size is caught where it is given and names its field.
#include <cmath>
#include <string>

#include "engine/core/math.h"
#include "engine/core/reflection.h"

namespace engine::physics {

template <class T>
struct Positive {
    T value{};
    constexpr operator const T&() const { return value; }
};

inline bool IsPositive(float v) {
    return std::isfinite(v) && v > 0.0f;
}
inline bool IsPositive(const Vector3& v) {
    return IsPositive(v.x) && IsPositive(v.y) && IsPositive(v.z);
}

// Throws ValueError unless every component is positive.
float CheckedPositive(float v);
Vector3 CheckedPositive(const Vector3& v);

}  // namespace engine::physics

namespace engine {

template <class T>
struct ValueTraits<physics::Positive<T>> {
    static constexpr ValueKind kind = ValueTraits<T>::kind;
    static Value To(const physics::Positive<T>& v) { return ValueTraits<T>::To(v.value); }
    static physics::Positive<T> From(const Value& v) {
        return physics::Positive<T>{physics::CheckedPositive(ValueTraits<T>::From(v))};
    }
};

}  // namespace engine
