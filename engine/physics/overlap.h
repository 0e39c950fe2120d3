#pragma once
// Exact overlap tests between placed collider shapes, for trigger detection: a sphere and a capsule are a
// point or a segment swollen by a radius; a box is a centre, three unit axes and half sizes. Touching counts
// as overlapping.
#include "engine/core/math.h"

namespace engine::physics {

struct WorldShape {
    enum class Kind : unsigned char { Round, Box };
    Kind kind = Kind::Round;
    Vector3 a, b;      // Round: the segment's ends (equal for a sphere); Box: a is the centre
    float radius = 0;  // Round
    Vector3 axis[3];   // Box
    Vector3 half;      // Box
};

bool Overlaps(const WorldShape& x, const WorldShape& y);

}  // namespace engine::physics
