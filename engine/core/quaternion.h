#pragma once
// Unit quaternions for rotations. Conventions follow what scripts written for a component engine assume:
// left-handed, Y up, Z forward; Euler angles in degrees are applied Z first, then X, then Y (so
// Euler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward)); a * b applies b first.
#include <cmath>

#include "engine/core/vector.h"

namespace engine {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    static const Quaternion identity;

    // Degrees, each in [0, 360). At the poles (x = 90 or 270) the whole turn about Y is reported in y, z = 0.
    Vector3 eulerAngles() const;
    Quaternion normalized() const { return Normalize(*this); }
    void Normalize() { *this = Normalize(*this); }
    // Angle in degrees (0..360) and unit axis; identity gives 0 about right.
    void ToAngleAxis(float& angle, Vector3& axis) const;

    static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Inverse of any non-zero quaternion; for unit ones this is the conjugate.
    static Quaternion Inverse(Quaternion q);
    // A zero quaternion normalizes to identity: it carries no rotation to preserve.
    static Quaternion Normalize(Quaternion q);
    // Smallest angle in degrees (0..180) between the two rotations.
    static float Angle(Quaternion a, Quaternion b);
    static Quaternion AngleAxis(float degrees, Vector3 axis);
    static Quaternion Euler(float x, float y, float z);
    static Quaternion Euler(Vector3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
    // Rotation that turns forward (+Z) to `forward` with its +Y as close to `up` as possible.
    // A zero forward gives identity; an up parallel to forward falls back to the shortest turn from +Z.
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up);
    static Quaternion FromToRotation(Vector3 from, Vector3 to);
    // Both interpolate along the shorter arc; Lerp is the cheaper normalized blend with the same ends.
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t);
    // Turns at most maxDegreesDelta towards `to`; never overshoots.
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);
};

inline constexpr Quaternion Quaternion::identity{0.0f, 0.0f, 0.0f, 1.0f};

constexpr Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rotates v by q (q assumed unit): v + 2w(u x v) + 2u x (u x v) with u the vector part.
constexpr Vector3 operator*(Quaternion q, Vector3 v) {
    Vector3 u{q.x, q.y, q.z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * q.w + Vector3::Cross(u, t);
}

constexpr Quaternion& operator*=(Quaternion& a, Quaternion b) {
    return a = a * b;
}

// q and -q are the same rotation, so both compare equal.
constexpr bool operator==(Quaternion a, Quaternion b) {
    float dot = Quaternion::Dot(a, b);
    return (dot < 0.0f ? -dot : dot) > 1.0f - 1e-6f;
}

}  // namespace engine
