#pragma once
// Ray casts offered to the scripts. The plane cast answers the distance along the ray, and 0 for a miss;
// since 0 is also the answer for a ray that starts on the plane, RaycastPlane tells the two apart.
#include "engine/core/math.h"
#include "engine/core/reflection.h"

namespace Common {

// The plane of points p with dot(normal, p) + distance = 0; the normal is kept at unit length.
struct Plane {
    engine::Vector3 normal{0.0f, 1.0f, 0.0f};
    float distance = 0.0f;

    Plane() = default;
    Plane(engine::Vector3 inNormal, engine::Vector3 inPoint);
};

struct PlaneHit {
    bool hit = false;
    float distance = 0.0f;
};

class RaycastUtil {
public:
    static void Describe(engine::ClassBuilder<RaycastUtil>& c);
    // Where the ray meets the plane going forwards; a ray parallel to the plane misses (even one lying in it).
    static PlaneHit RaycastPlane(const Plane& plane, const engine::Ray& ray);
    // The distance, 0 on a miss.
    static float Raycast(const Plane& plane, const engine::Ray& ray);
    // For scripts: the plane through `inPoint` with normal `inNormal`.
    static float RaycastThrough(engine::Vector3 inNormal, engine::Vector3 inPoint, engine::Ray ray);
    static bool RaycastHits(engine::Vector3 inNormal, engine::Vector3 inPoint, engine::Ray ray);
};

}  // namespace Common
