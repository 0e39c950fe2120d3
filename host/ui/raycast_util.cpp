/*
 * Intersects a ray with an infinite plane. RaycastPlane does the arithmetic, and the other casts
 * build a plane or reduce its result to a distance or a flag.
 */
#include "host/ui/raycast_util.h"

#include <cmath>

namespace Common {

Plane::Plane(engine::Vector3 inNormal, engine::Vector3 inPoint)
    : normal(inNormal.normalized()), distance(-engine::Vector3::Dot(normal, inPoint)) {}

void RaycastUtil::Describe(engine::ClassBuilder<RaycastUtil>& c) {
    c.Name("RaycastUtil")
        .Namespace("Common")
        .StaticMethod("Raycast", &RaycastUtil::RaycastThrough)
        .StaticMethod("RaycastHits", &RaycastUtil::RaycastHits);
}

PlaneHit RaycastUtil::RaycastPlane(const Plane& plane, const engine::Ray& ray) {
    const float along = engine::Vector3::Dot(ray.direction, plane.normal);
    // For the plane y = 2 facing up, distance is -2; a ray from y = 5 straight down has along = -1
    // and toPlane = -3, so it hits at 3.
    const float toPlane = -engine::Vector3::Dot(ray.origin, plane.normal) - plane.distance;
    if (std::abs(along) < 1e-6f) return {};
    const float d = toPlane / along;
    if (d < 0.0f) return {};
    return {true, d};
}

float RaycastUtil::Raycast(const Plane& plane, const engine::Ray& ray) {
    return RaycastPlane(plane, ray).distance;
}

float RaycastUtil::RaycastThrough(engine::Vector3 inNormal, engine::Vector3 inPoint, engine::Ray ray) {
    return Raycast(Plane(inNormal, inPoint), ray);
}

bool RaycastUtil::RaycastHits(engine::Vector3 inNormal, engine::Vector3 inPoint, engine::Ray ray) {
    return RaycastPlane(Plane(inNormal, inPoint), ray).hit;
}

}  // namespace Common
