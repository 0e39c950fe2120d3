/*
 * Publishes the physics queries through reflection and forwards them to the single PhysicsWorld
 * instance, which does the work. Describe binds the static methods with defaults for trailing
 * arguments, so a caller may leave out the distance, orientation or layer mask. The query methods
 * keep no state of their own.
 */
#include "engine/physics/physics.h"

namespace engine::physics {

void Physics::Describe(ClassBuilder<Physics>& c) {
    constexpr float inf = PhysicsWorld::kInfinity;
    c.Name("Physics")
        .Namespace("Engine")
        .StaticMethod("Raycast", &Physics::Raycast, Defaults(inf, PhysicsWorld::kDefaultRaycastLayers))
        .StaticMethod("RaycastAll", &Physics::RaycastAll, Defaults(inf, PhysicsWorld::kDefaultRaycastLayers))
        .StaticMethod("OverlapSphere", &Physics::OverlapSphere, Defaults(PhysicsWorld::kAllLayers))
        .StaticMethod("OverlapBox", &Physics::OverlapBox, Defaults(Quaternion::identity, PhysicsWorld::kAllLayers))
        .StaticMethod("SyncTransforms", &Physics::SyncTransforms);
}

RaycastResult Physics::Raycast(Ray ray, float maxDistance, int32_t layerMask) {
    RaycastResult r;
    // The world fills r.info only on a hit, so after a miss it still holds its initial values.
    r.hit = PhysicsWorld::Instance().Raycast(ray, r.info, maxDistance, layerMask);
    return r;
}

std::vector<Collider*> Physics::RaycastAll(Ray ray, float maxDistance, int32_t layerMask) {
    std::vector<Collider*> out;
    // The hits come sorted by distance, so the list runs from nearest to farthest.
    for (const RaycastHit& h : PhysicsWorld::Instance().RaycastAll(ray, maxDistance, layerMask))
        out.push_back(h.collider);
    return out;
}

std::vector<Collider*> Physics::OverlapSphere(Vector3 center, float radius, int32_t layerMask) {
    return PhysicsWorld::Instance().OverlapSphere(center, radius, layerMask);
}

std::vector<Collider*> Physics::OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion orientation,
                                           int32_t layerMask) {
    // A negative or NaN half extent gives an empty list; zero is accepted.
    return PhysicsWorld::Instance().OverlapBox(center, halfExtents, orientation, layerMask);
}

void RegisterPhysicsClasses() {
    ClassOf<Collider>();
    ClassOf<BoxCollider>();
    ClassOf<SphereCollider>();
    ClassOf<CapsuleCollider>();
    ClassOf<Physics>();
}

}  // namespace engine::physics
