#pragma once
// The physics queries as scripts see them (Engine.Physics): ray casts that give the hit as several results
//   local hit, point, normal, distance, collider = Engine.Physics.Raycast(ray, maxDistance, layerMask)
// (a miss gives false alone), overlaps that give lists of colliders, and the explicit placement.
#include <vector>

#include "engine/core/math.h"
#include "engine/core/reflection.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"

namespace engine::physics {

// The hit of a ray cast as its results: whether it hit, then point, normal, distance and collider.
struct RaycastResult {
    bool hit = false;
    RaycastHit info;
};

class Physics {
public:
    static void Describe(ClassBuilder<Physics>& c);

    static RaycastResult Raycast(Ray ray, float maxDistance, int32_t layerMask);
    static std::vector<Collider*> RaycastAll(Ray ray, float maxDistance, int32_t layerMask);
    static std::vector<Collider*> OverlapSphere(Vector3 center, float radius, int32_t layerMask);
    static std::vector<Collider*> OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion orientation,
                                             int32_t layerMask);
    static void SyncTransforms() { PhysicsWorld::Instance().SyncTransforms(); }
};

// Registers the collider classes and Engine.Physics.
void RegisterPhysicsClasses();

}  // namespace engine::physics

namespace engine {

template <>
struct ArgTraits<physics::RaycastResult> {
    static constexpr ParamShape shape = ParamShape::Value;
    static constexpr ValueKind kind = ValueKind::Bool;  // the first result; the others follow a hit
    static physics::RaycastResult Read(ArgumentReader&, size_t) { throw ValueError("a ray cast result is not read"); }
    static void Write(ResultWriter& w, const physics::RaycastResult& r) {
        w.WriteBool(r.hit);
        if (!r.hit) return;
        w.WriteValue(r.info.point);
        w.WriteValue(r.info.normal);
        w.WriteFloat(r.info.distance);
        w.WriteObject(r.info.collider);
    }
};

}  // namespace engine
