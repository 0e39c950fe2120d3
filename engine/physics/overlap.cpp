/*
 * Decides whether two placed shapes meet, without working out contact points or depth. Overlaps
 * picks the test from the pair of kinds: two round shapes compare the distance between their
 * segments with the sum of the radii, two boxes go through separating axes, and a mixed pair
 * compares the segment's distance to the box with the radius. Distances stay squared, so no square
 * root is needed.
 */
#include "engine/physics/overlap.h"

#include <algorithm>
#include <cmath>

namespace engine::physics {

namespace {

using V = Vector3;

float Clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

// Squared distance between segments p1q1 and p2q2, from their closest points (clamped to both segments).
float SegmentSegment(V p1, V q1, V p2, V q2) {
    const V d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = V::Dot(d1, d1), e = V::Dot(d2, d2), f = V::Dot(d2, r);
    float s = 0, t = 0;
    constexpr float eps = 1e-12f;
    // A sphere arrives as a segment of zero length, so a or e can be zero; these branches keep it
    // out of the divisions.
    if (a <= eps && e <= eps) return V::Dot(r, r);
    if (a <= eps) {
        t = Clamp01(f / e);
    } else {
        const float c = V::Dot(d1, r);
        if (e <= eps) {
            s = Clamp01(-c / a);
        } else {
            const float b = V::Dot(d1, d2), denom = a * e - b * b;
            // Parallel segments can make denom zero; s then starts at 0 and t follows from it.
            s = denom != 0 ? Clamp01((b * f - c * e) / denom) : 0;
            t = (b * s + f) / e;
            // Clamping t moves the closest point on the second segment, so s is solved again for
            // that end.
            if (t < 0) {
                t = 0;
                s = Clamp01(-c / a);
            } else if (t > 1) {
                t = 1;
                s = Clamp01((b - c) / a);
            }
        }
    }
    const V c1 = p1 + d1 * s, c2 = p2 + d2 * t;
    return (c1 - c2).sqrMagnitude();
}

// Squared distance from a point to a box, zero inside, since only the excess beyond each half size
// counts. With half sizes of 1, a point 3 along one axis and 0.5 along another gives 2 * 2 = 4.
float PointBox(V p, const WorldShape& box) {
    const V d = p - box.a;
    float sq = 0;
    for (int i = 0; i < 3; ++i) {
        const float along = V::Dot(d, box.axis[i]);
        const float out = std::fabs(along) - box.half[i];
        if (out > 0) sq += out * out;
    }
    return sq;
}

// The distance from a point to a box is convex along a segment: a ternary search finds its least value.
float SegmentBox(V p, V q, const WorldShape& box) {
    if (p == q) return PointBox(p, box);
    float lo = 0, hi = 1;
    // Each pass keeps two thirds of the range, so about 29 passes reach 1e-5, within the cap of
    // 40.
    for (int i = 0; i < 40 && hi - lo > 1e-5f; ++i) {
        const float m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (PointBox(p + (q - p) * m1, box) <= PointBox(p + (q - p) * m2, box))
            hi = m2;
        else
            lo = m1;
    }
    return PointBox(p + (q - p) * ((lo + hi) * 0.5f), box);
}

// Separating axes of two boxes (faces of each, and the nine edge pairs).
bool BoxBox(const WorldShape& x, const WorldShape& y) {
    float r[3][3], absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = V::Dot(x.axis[i], y.axis[j]);
            // Nearly parallel edges give a cross product near zero, where rounding could show a
            // false gap; the small addition guards against that.
            absR[i][j] = std::fabs(r[i][j]) + 1e-6f;
        }
    const V d = y.a - x.a;
    const float t[3] = {V::Dot(d, x.axis[0]), V::Dot(d, x.axis[1]), V::Dot(d, x.axis[2])};
    for (int i = 0; i < 3; ++i) {
        const float ry = y.half[0] * absR[i][0] + y.half[1] * absR[i][1] + y.half[2] * absR[i][2];
        if (std::fabs(t[i]) > x.half[i] + ry) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float rx = x.half[0] * absR[0][j] + x.half[1] * absR[1][j] + x.half[2] * absR[2][j];
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > rx + y.half[j]) return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float rx = x.half[i1] * absR[i2][j] + x.half[i2] * absR[i1][j];
            const float ry = y.half[j1] * absR[i][j2] + y.half[j2] * absR[i][j1];
            // This axis is not of unit length, but both sides carry the same scale.
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > rx + ry) return false;
        }
    return true;
}

}  // namespace

bool Overlaps(const WorldShape& x, const WorldShape& y) {
    using K = WorldShape::Kind;
    if (x.kind == K::Round && y.kind == K::Round) {
        const float reach = x.radius + y.radius;
        return SegmentSegment(x.a, x.b, y.a, y.b) <= reach * reach;
    }
    if (x.kind == K::Box && y.kind == K::Box) return BoxBox(x, y);
    const WorldShape& round = x.kind == K::Round ? x : y;
    const WorldShape& box = x.kind == K::Box ? x : y;
    return SegmentBox(round.a, round.b, box) <= round.radius * round.radius;
}

}  // namespace engine::physics
