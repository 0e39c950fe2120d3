#pragma once
// The engine's maths value types in one include: vectors, quaternions, matrices and colours (their own
// headers), plus the scalar helpers scripts call, the two boxes UI and scripts test points against and the
// rays that are cast into them.
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/core/color.h"
#include "engine/core/matrix.h"
#include "engine/core/quaternion.h"
#include "engine/core/vector.h"

namespace engine {

namespace math {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Written out rather than std::clamp: min > max is defined here (min wins below, max above).
constexpr float Clamp(float value, float min, float max) {
    return value < min ? min : (value > max ? max : value);
}
constexpr int Clamp(int value, int min, int max) {
    return value < min ? min : (value > max ? max : value);
}
constexpr float Clamp01(float value) {
    return Clamp(value, 0.0f, 1.0f);
}
constexpr float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
constexpr float Lerp(float a, float b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
// Where value lies between a and b, clamped to 0..1; 0 when a == b.
constexpr float InverseLerp(float a, float b, float value) {
    return a != b ? Clamp01((value - a) / (b - a)) : 0.0f;
}
constexpr float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    t = t * t * (3.0f - 2.0f * t);
    return from + (to - from) * t;
}
// Never overshoots the target; a negative delta moves away from it.
constexpr float MoveTowards(float current, float target, float maxDelta) {
    float delta = target - current;
    if ((delta < 0.0f ? -delta : delta) <= maxDelta) return target;
    return current + (delta < 0.0f ? -maxDelta : maxDelta);
}
// Equal within a relative 1e-6, or within a few denormals near zero.
inline bool Approximately(float a, float b) {
    float scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::max(1e-6f * scale, std::numeric_limits<float>::denorm_min() * 8.0f);
}
// t wrapped into [0, length); negative t wraps from the top. A zero length gives 0.
inline float Repeat(float t, float length) {
    if (length == 0.0f) return 0.0f;
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}
// t bounced between 0 and length.
inline float PingPong(float t, float length) {
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}
// Shortest signed turn in degrees from current to target, in (-180, 180].
inline float DeltaAngle(float current, float target) {
    float delta = Repeat(target - current, 360.0f);
    return delta > 180.0f ? delta - 360.0f : delta;
}
// Like Lerp, but takes the short way round 360 degrees.
inline float LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}
inline float MoveTowardsAngle(float current, float target, float maxDelta) {
    float delta = DeltaAngle(current, target);
    if (-maxDelta < delta && delta < maxDelta) return target;
    return MoveTowards(current, current + delta, maxDelta);
}
// Critically damped follow: eases towards target taking about smoothTime seconds, never overshooting it.
// velocity carries state between calls. There is no ambient clock here, so the frame's deltaTime is explicit.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed = kInfinity);

}  // namespace math

// A 2D box: (x, y) is its minimum corner. Contains is half-open (min inclusive, max exclusive) so adjacent
// rectangles never both claim a point on their shared edge.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}
    constexpr Rect(Vector2 position, Vector2 size) : x(position.x), y(position.y), width(size.x), height(size.y) {}
    static constexpr Rect MinMaxRect(float xMin, float yMin, float xMax, float yMax) {
        return {xMin, yMin, xMax - xMin, yMax - yMin};
    }

    constexpr float xMin() const { return x; }
    constexpr float yMin() const { return y; }
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr Vector2 position() const { return {x, y}; }
    constexpr Vector2 size() const { return {width, height}; }
    constexpr Vector2 min() const { return {xMin(), yMin()}; }
    constexpr Vector2 max() const { return {xMax(), yMax()}; }
    constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }

    // Moving one edge keeps the opposite edge where it is.
    constexpr void SetMin(Vector2 min) { *this = MinMaxRect(min.x, min.y, xMax(), yMax()); }
    constexpr void SetMax(Vector2 max) { *this = MinMaxRect(x, y, max.x, max.y); }
    constexpr void SetCenter(Vector2 center) {
        x = center.x - width * 0.5f;
        y = center.y - height * 0.5f;
    }

    // allowInverse treats a negative width or height as the same box spanned the other way.
    constexpr bool Contains(Vector2 point, bool allowInverse = false) const {
        Rect r = allowInverse ? Normalized() : *this;
        return point.x >= r.xMin() && point.x < r.xMax() && point.y >= r.yMin() && point.y < r.yMax();
    }
    constexpr bool Contains(Vector3 point, bool allowInverse = false) const {
        return Contains(Vector2(point), allowInverse);
    }
    // Open on every side: rectangles that only share an edge do not overlap.
    constexpr bool Overlaps(Rect other, bool allowInverse = false) const {
        Rect a = allowInverse ? Normalized() : *this;
        Rect b = allowInverse ? other.Normalized() : other;
        return b.xMax() > a.xMin() && b.xMin() < a.xMax() && b.yMax() > a.yMin() && b.yMin() < a.yMax();
    }

    friend constexpr bool operator==(Rect, Rect) = default;

private:
    constexpr Rect Normalized() const {
        return MinMaxRect(std::min(xMin(), xMax()), std::min(yMin(), yMax()), std::max(xMin(), xMax()),
                          std::max(yMin(), yMax()));
    }
};

// A half-line. The direction is kept at unit length, so GetPoint(d) lies d units from the origin; a zero
// direction stays zero (the ray then only ever reaches its origin).
struct Ray {
    Vector3 origin;
    Vector3 direction{0.0f, 0.0f, 1.0f};

    Ray() = default;
    Ray(Vector3 origin, Vector3 direction) : origin(origin), direction(direction.normalized()) {}

    void SetDirection(Vector3 value) { direction = value.normalized(); }
    constexpr Vector3 GetPoint(float distance) const { return origin + direction * distance; }

    friend constexpr bool operator==(const Ray& a, const Ray& b) {
        return a.origin == b.origin && a.direction == b.direction;
    }
};

// The same half-line in the plane.
struct Ray2D {
    Vector2 origin;
    Vector2 direction{1.0f, 0.0f};

    Ray2D() = default;
    Ray2D(Vector2 origin, Vector2 direction) : origin(origin), direction(direction.normalized()) {}

    void SetDirection(Vector2 value) { direction = value.normalized(); }
    constexpr Vector2 GetPoint(float distance) const { return origin + direction * distance; }

    friend constexpr bool operator==(const Ray2D& a, const Ray2D& b) {
        return a.origin == b.origin && a.direction == b.direction;
    }
};

// Where a ray meets a box: `distance` along the ray to the point where it enters.
struct RayHit {
    bool hit = false;
    float distance = 0.0f;
};

// An axis-aligned 3D box kept as centre and half-size. Contains and Intersects are closed (faces count) so
// a point on the surface of a collider's bounds is inside it.
struct Bounds {
    Vector3 center;
    Vector3 extents;

    constexpr Bounds() = default;
    // Takes the full size, as callers measure boxes; stores half of it.
    constexpr Bounds(Vector3 center, Vector3 size) : center(center), extents(size * 0.5f) {}

    constexpr Vector3 size() const { return extents * 2.0f; }
    constexpr Vector3 min() const { return center - extents; }
    constexpr Vector3 max() const { return center + extents; }

    constexpr void SetMinMax(Vector3 min, Vector3 max) {
        extents = (max - min) * 0.5f;
        center = min + extents;
    }
    constexpr void Encapsulate(Vector3 point) { SetMinMax(Vector3::Min(min(), point), Vector3::Max(max(), point)); }
    constexpr void Encapsulate(const Bounds& other) {
        SetMinMax(Vector3::Min(min(), other.min()), Vector3::Max(max(), other.max()));
    }
    // Grows the size (not the extents) by amount on every axis.
    constexpr void Expand(float amount) { extents += Vector3{amount, amount, amount} * 0.5f; }
    constexpr void Expand(Vector3 amount) { extents += amount * 0.5f; }

    constexpr bool Contains(Vector3 p) const {
        Vector3 lo = min();
        Vector3 hi = max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }
    constexpr bool Intersects(const Bounds& o) const {
        Vector3 lo = min();
        Vector3 hi = max();
        Vector3 olo = o.min();
        Vector3 ohi = o.max();
        return lo.x <= ohi.x && hi.x >= olo.x && lo.y <= ohi.y && hi.y >= olo.y && lo.z <= ohi.z && hi.z >= olo.z;
    }
    // The point itself when inside, else the nearest point on the surface.
    constexpr Vector3 ClosestPoint(Vector3 p) const { return Vector3::Min(Vector3::Max(p, min()), max()); }
    constexpr float SqrDistance(Vector3 p) const { return (ClosestPoint(p) - p).sqrMagnitude(); }
    // Closed like Contains: a ray grazing a face or an edge hits. A ray that starts inside hits with a
    // distance <= 0, how far behind its origin its line enters the box; one pointing away from the box misses.
    RayHit IntersectRay(const Ray& ray) const;

    friend constexpr bool operator==(const Bounds& a, const Bounds& b) {
        return a.center == b.center && a.extents == b.extents;
    }
};

}  // namespace engine
