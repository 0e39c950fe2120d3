/*
 * Provides two, three and four component float vectors as small value types with arithmetic,
 * interpolation, angles and distances. The structs are declared first and the functions that need
 * complete types are defined below them, all inline or constexpr so that the header can be
 * included anywhere. The three types follow one pattern, and their angle and stepping code is
 * shared through the detail namespace. Tiny lengths are caught by thresholds there, so that
 * directions and angles of near-zero vectors come out as zero rather than NaN.
 */
#pragma once
// Float vectors with the conventions scripts expect from a component engine: left-handed, Y up, Z forward.
// Equality is approximate (squared distance below 1e-10) so that values which went through a rotation or a
// matrix still compare equal to the value they should be; use exact component compares where that matters.
#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

// Vector2 names Vector3 in a constructor, and Vector3 names Vector4, before either is defined.
struct Vector3;
struct Vector4;

namespace detail {
// Compared with a squared distance, so it stands for a distance of about 0.00001.
inline constexpr float kVectorEqualSqr = 1e-10f;
// Below this length a vector has no usable direction: normalizing it yields zero instead of noise.
inline constexpr float kNormalizeEpsilon = 1e-5f;
// std::acos returns radians, while the angle functions here return degrees.
inline constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

// Vectors whose lengths multiply to under 1e-15 have no usable direction: their angle is 0, not NaN.
inline float AngleFromDot(float dot, float sqrLengths) {
    // Takes the product of both squared lengths, so one square root serves for two. From (1,0) to
    // (0,2) the dot is 0 and the product 4, so the denominator is 2 and the angle acos(0), 90
    // degrees.
    float denominator = std::sqrt(sqrLengths);
    if (denominator < 1e-15f) return 0.0f;
    // Rounding can push the ratio of parallel vectors just past 1 or -1, where acos would return
    // NaN; hence the clamp.
    return std::acos(std::clamp(dot / denominator, -1.0f, 1.0f)) * kRadToDeg;
}
}  // namespace detail

// Two floats, passed and returned by value. Conversions from and to Vector3 are explicit, so a
// component is never dropped or added unnoticed.
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x, float y) : x(x), y(y) {}
    explicit constexpr Vector2(const Vector3& v);  // drops z

    // Only declared here, because the type is incomplete inside its own body; the constexpr
    // definitions follow further down.
    static const Vector2 zero, one, up, down, left, right;

    // Index 0 is x and every other value is y; there is no range check.
    constexpr float operator[](int i) const { return i == 0 ? x : y; }
    constexpr float& operator[](int i) { return i == 0 ? x : y; }

    // Needs no square root, so it is the cheaper choice when lengths are only compared, and it can
    // run at compile time.
    constexpr float sqrMagnitude() const { return x * x + y * y; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector2 normalized() const;
    void Normalize() { *this = normalized(); }

    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b);
    static constexpr Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t);
    // Holds the result between the ends: t = 1.5 gives b and t = -1 gives a. LerpUnclamped
    // extrapolates instead.
    static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) {
        return LerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
    }
    static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistanceDelta);
    static constexpr Vector2 Min(Vector2 a, Vector2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
    static constexpr Vector2 Max(Vector2 a, Vector2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    // Unsigned angle in degrees, 0..180.
    static float Angle(Vector2 from, Vector2 to) {
        return detail::AngleFromDot(Dot(from, to), from.sqrMagnitude() * to.sqrMagnitude());
    }
    // Positive when `to` is counter-clockwise from `from`.
    static float SignedAngle(Vector2 from, Vector2 to) {
        float angle = Angle(from, to);
        // The sign comes from the z component of the cross product: from (1,0) to (0,1) it is 1,
        // giving 90, and to (0,-1) it is -1, giving -90. Exactly opposite vectors have a zero
        // cross product and give +180.
        return from.x * to.y - from.y * to.x < 0.0f ? -angle : angle;
    }
};

// z defaults to 0 in the constructors, so a flat position can be written with two floats.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x, float y, float z = 0.0f) : x(x), y(y), z(z) {}
    explicit constexpr Vector3(Vector2 v, float z = 0.0f) : x(v.x), y(v.y), z(z) {}
    explicit constexpr Vector3(const Vector4& v);  // drops w

    static const Vector3 zero, one, up, down, left, right, forward, back;

    // Indices 0 and 1 are x and y; every other value is z.
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector3 normalized() const;
    void Normalize() { *this = normalized(); }

    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Left-handed: Cross(right, up) == forward.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        // Swapping the arguments flips the sign, and parallel vectors give zero. The formula is
        // the usual one; left-handedness lies in how the axes are read.
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(Vector3 a, Vector3 b);
    static constexpr Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t);
    static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) {
        return LerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
    }
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
    static constexpr Vector3 Min(Vector3 a, Vector3 b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    }
    static constexpr Vector3 Max(Vector3 a, Vector3 b) {
        return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    }
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static constexpr Vector3 Project(Vector3 v, Vector3 onNormal);
    static constexpr Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal);
    // Unsigned angle in degrees, 0..180.
    static float Angle(Vector3 from, Vector3 to) {
        return detail::AngleFromDot(Dot(from, to), from.sqrMagnitude() * to.sqrMagnitude());
    }
    // Sign taken from which side of the plane through `axis` the turn goes.
    static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
        float angle = Angle(from, to);
        // Only the direction of the axis counts, not its length: right to up is 90 about forward
        // and -90 about back. A zero dot product, as when the axis lies in the plane of the turn,
        // keeps the angle positive.
        return Dot(axis, Cross(from, to)) < 0.0f ? -angle : angle;
    }
};

// The w component takes part in lengths, dot products and equality exactly like the others, with
// no special role as a homogeneous coordinate.
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x, float y, float z, float w = 0.0f) : x(x), y(y), z(z), w(w) {}
    explicit constexpr Vector4(Vector3 v, float w = 0.0f) : x(v.x), y(v.y), z(v.z), w(w) {}

    static const Vector4 zero, one;

    // Indices 0 to 2 are x, y and z; every other value is w.
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    constexpr float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector4 normalized() const;
    void Normalize() { *this = normalized(); }

    static constexpr float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static float Distance(Vector4 a, Vector4 b);
    static constexpr Vector4 LerpUnclamped(Vector4 a, Vector4 b, float t);
    static constexpr Vector4 Lerp(Vector4 a, Vector4 b, float t) {
        return LerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
    }
    static Vector4 MoveTowards(Vector4 current, Vector4 target, float maxDistanceDelta);
    static constexpr Vector4 Min(Vector4 a, Vector4 b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)};
    }
    static constexpr Vector4 Max(Vector4 a, Vector4 b) {
        return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
    }
    static constexpr Vector4 Scale(Vector4 a, Vector4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
    // Unsigned angle in degrees, 0..180, in the plane the two vectors span.
    static float Angle(Vector4 from, Vector4 to) {
        return detail::AngleFromDot(Dot(from, to), from.sqrMagnitude() * to.sqrMagnitude());
    }
};

constexpr Vector2 operator+(Vector2 a, Vector2 b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr Vector2 operator-(Vector2 a, Vector2 b) {
    return {a.x - b.x, a.y - b.y};
}
constexpr Vector2 operator-(Vector2 a) {
    return {-a.x, -a.y};
}
constexpr Vector2 operator*(Vector2 a, float s) {
    return {a.x * s, a.y * s};
}
constexpr Vector2 operator*(float s, Vector2 a) {
    return {a.x * s, a.y * s};
}
// Multiplies component by component; this is not a dot product. Only Vector2 has the vector by
// vector forms of * and /, so the larger types go through Scale.
constexpr Vector2 operator*(Vector2 a, Vector2 b) {
    return Vector2::Scale(a, b);
}
// A finite result needs a nonzero divisor, which is why normalized and MoveTowards test the length
// before they divide.
constexpr Vector2 operator/(Vector2 a, float s) {
    return {a.x / s, a.y / s};
}
constexpr Vector2 operator/(Vector2 a, Vector2 b) {
    return {a.x / b.x, a.y / b.y};
}
// The right-hand side is a copy, so a += a reads the old value throughout.
constexpr Vector2& operator+=(Vector2& a, Vector2 b) {
    return a = a + b;
}
constexpr Vector2& operator-=(Vector2& a, Vector2 b) {
    return a = a - b;
}
constexpr Vector2& operator*=(Vector2& a, float s) {
    return a = a * s;
}
constexpr Vector2& operator/=(Vector2& a, float s) {
    return a = a / s;
}
// Not transitive: x values 0, 0.000008 and 0.000016 are equal to their neighbours, yet the first
// and last differ. That makes it unsuitable for hash keys or for grouping. A vector holding NaN is
// unequal even to itself.
constexpr bool operator==(Vector2 a, Vector2 b) {
    return (a - b).sqrMagnitude() < detail::kVectorEqualSqr;
}

constexpr Vector3 operator+(Vector3 a, Vector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vector3 operator-(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vector3 operator-(Vector3 a) {
    return {-a.x, -a.y, -a.z};
}
constexpr Vector3 operator*(Vector3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
constexpr Vector3 operator*(float s, Vector3 a) {
    return {a.x * s, a.y * s, a.z * s};
}
// Divides each component separately instead of multiplying by a reciprocal, which would round
// twice.
constexpr Vector3 operator/(Vector3 a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}
constexpr Vector3& operator+=(Vector3& a, Vector3 b) {
    return a = a + b;
}
constexpr Vector3& operator-=(Vector3& a, Vector3 b) {
    return a = a - b;
}
constexpr Vector3& operator*=(Vector3& a, float s) {
    return a = a * s;
}
constexpr Vector3& operator/=(Vector3& a, float s) {
    return a = a / s;
}
// The threshold applies to the combined distance, not to each axis, so small differences on
// several axes add up.
constexpr bool operator==(Vector3 a, Vector3 b) {
    return (a - b).sqrMagnitude() < detail::kVectorEqualSqr;
}

constexpr Vector4 operator+(Vector4 a, Vector4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Vector4 operator-(Vector4 a, Vector4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Vector4 operator-(Vector4 a) {
    return {-a.x, -a.y, -a.z, -a.w};
}
constexpr Vector4 operator*(Vector4 a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
constexpr Vector4 operator*(float s, Vector4 a) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
constexpr Vector4 operator/(Vector4 a, float s) {
    return {a.x / s, a.y / s, a.z / s, a.w / s};
}
constexpr Vector4& operator+=(Vector4& a, Vector4 b) {
    return a = a + b;
}
constexpr Vector4& operator-=(Vector4& a, Vector4 b) {
    return a = a - b;
}
constexpr Vector4& operator*=(Vector4& a, float s) {
    return a = a * s;
}
constexpr Vector4& operator/=(Vector4& a, float s) {
    return a = a / s;
}
// Two vectors that differ only in w by more than the threshold are unequal.
constexpr bool operator==(Vector4 a, Vector4 b) {
    return (a - b).sqrMagnitude() < detail::kVectorEqualSqr;
}

// Definitions below need all three types complete.
constexpr Vector2::Vector2(const Vector3& v) : x(v.x), y(v.y) {}
constexpr Vector3::Vector3(const Vector4& v) : x(v.x), y(v.y), z(v.z) {}

// These complete the static members declared in the structs. Being inline, each has one definition
// across all including files, and being constexpr, it can be used in constant expressions.
inline constexpr Vector2 Vector2::zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::one{1.0f, 1.0f};
inline constexpr Vector2 Vector2::up{0.0f, 1.0f};
inline constexpr Vector2 Vector2::down{0.0f, -1.0f};
inline constexpr Vector2 Vector2::left{-1.0f, 0.0f};
inline constexpr Vector2 Vector2::right{1.0f, 0.0f};

inline constexpr Vector3 Vector3::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::right{1.0f, 0.0f, 0.0f};
// Forward is +z, which together with right and up fixes the axis convention that Cross relies on.
inline constexpr Vector3 Vector3::forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::back{0.0f, 0.0f, -1.0f};

inline constexpr Vector4 Vector4::zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::one{1.0f, 1.0f, 1.0f, 1.0f};

// From 2 to 6, t = 0.5 gives 4 and t = 1.5 gives 8. At t = 1 rounding may leave the result a hair
// away from b.
constexpr Vector2 Vector2::LerpUnclamped(Vector2 a, Vector2 b, float t) {
    return a + (b - a) * t;
}
constexpr Vector3 Vector3::LerpUnclamped(Vector3 a, Vector3 b, float t) {
    return a + (b - a) * t;
}
constexpr Vector4 Vector4::LerpUnclamped(Vector4 a, Vector4 b, float t) {
    return a + (b - a) * t;
}

// Dividing by the squared length means onNormal need not be a unit vector: projecting (3,4,0) on
// (2,0,0) gives 6 / 4 = 1.5, times (2,0,0), which is (3,0,0).
constexpr Vector3 Vector3::Project(Vector3 v, Vector3 onNormal) {
    float sqr = onNormal.sqrMagnitude();
    // The length threshold is squared to match sqr, which saves a square root and keeps the
    // function constexpr.
    if (sqr < detail::kNormalizeEpsilon * detail::kNormalizeEpsilon) return zero;
    return onNormal * (Dot(v, onNormal) / sqr);
}
// Removes the part along the normal: (3,4,0) with normal (2,0,0) leaves (0,4,0). A normal too
// short to use projects to zero, so v comes back unchanged.
constexpr Vector3 Vector3::ProjectOnPlane(Vector3 v, Vector3 planeNormal) {
    return v - Project(v, planeNormal);
}

// The comparison is written so that a NaN length fails it too and yields zero. Callers that need a
// direction must therefore be ready for a zero vector.
inline Vector2 Vector2::normalized() const {
    float length = magnitude();
    return length > detail::kNormalizeEpsilon ? *this / length : zero;
}
inline Vector3 Vector3::normalized() const {
    float length = magnitude();
    return length > detail::kNormalizeEpsilon ? *this / length : zero;
}
inline Vector4 Vector4::normalized() const {
    float length = magnitude();
    return length > detail::kNormalizeEpsilon ? *this / length : zero;
}

inline float Vector2::Distance(Vector2 a, Vector2 b) {
    return (a - b).magnitude();
}
inline float Vector3::Distance(Vector3 a, Vector3 b) {
    return (a - b).magnitude();
}
inline float Vector4::Distance(Vector4 a, Vector4 b) {
    return (a - b).magnitude();
}

namespace detail {
// Never overshoots; a negative delta moves away from the target.
template <typename V>
V MoveTowards(V current, V target, float maxDistanceDelta) {
    // Shared by the three types; V needs only subtraction, addition, scaling by a float and
    // sqrMagnitude.
    V toTarget = target - current;
    float sqrDistance = toTarget.sqrMagnitude();
    // The zero test prevents a division by zero whatever the delta. The sign test is needed
    // because squaring loses the sign: a delta of -5 would otherwise count as 25 and snap to a
    // target 3 away.
    if (sqrDistance == 0.0f || (maxDistanceDelta >= 0.0f && sqrDistance <= maxDistanceDelta * maxDistanceDelta)) {
        return target;
    }
    // Scales the unit direction by the delta: from 0 towards 10 on one axis, a delta of 3 gives 3
    // and a delta of -3 gives -3.
    return current + toTarget / std::sqrt(sqrDistance) * maxDistanceDelta;
}
}  // namespace detail

// The detail:: prefix is required, since the bare name would find this member function again
// rather than the template.
inline Vector2 Vector2::MoveTowards(Vector2 current, Vector2 target, float maxDistanceDelta) {
    return detail::MoveTowards(current, target, maxDistanceDelta);
}
inline Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
    return detail::MoveTowards(current, target, maxDistanceDelta);
}
inline Vector4 Vector4::MoveTowards(Vector4 current, Vector4 target, float maxDistanceDelta) {
    return detail::MoveTowards(current, target, maxDistanceDelta);
}

}  // namespace engine
