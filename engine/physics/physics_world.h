#pragma once
// The collision world of the scene: every active and enabled collider, kept in a bounding-volume tree
// (Bullet's collision world), with ray casts, overlap queries and trigger contacts.
//
// Placement: colliders are placed where their transforms are at each fixed step, when they are enabled or
// resized, and on SyncTransforms(); queries in between see the last placement, so a query right after
// moving an object by hand calls SyncTransforms() first.
//
// Each fixed step (after the fixed-step ticks) the world places every collider, finds the pairs of
// overlapping colliders of which at least one is a trigger, and reports the pairs that began and ended
// since the last step (trigger_handler.h). A pair whose collider is disabled or destroyed ends then too, so
// every enter is followed by one exit. Handlers may move, add, disable or destroy colliders: the changes
// count from the next step.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/tick_batch.h"

namespace engine::physics {

class Collider;

struct RaycastHit {
    Collider* collider = nullptr;
    Vector3 point;
    Vector3 normal;
    float distance = 0.0f;
};

class PhysicsWorld final : public TickBatch {
public:
    // Every layer but 2, the layer ray casts ignore.
    static constexpr int32_t kDefaultRaycastLayers = ~(1 << 2);
    static constexpr int32_t kAllLayers = -1;
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    static PhysicsWorld& Instance();
    ~PhysicsWorld();

    // The nearest collider the ray enters within maxDistance on a layer of layerMask. A ray starting inside a
    // collider does not hit that collider. Triggers count when hitTriggers.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                 int32_t layerMask = kDefaultRaycastLayers, bool hitTriggers = true) const;
    // Every collider the ray enters, nearest first.
    std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                       int32_t layerMask = kDefaultRaycastLayers, bool hitTriggers = true) const;
    // Colliders touching or inside a sphere or an oriented box (half extents), in registration order.
    std::vector<Collider*> OverlapSphere(Vector3 center, float radius, int32_t layerMask = kAllLayers,
                                         bool hitTriggers = true) const;
    std::vector<Collider*> OverlapBox(Vector3 center, Vector3 halfExtents,
                                      Quaternion orientation = Quaternion::identity, int32_t layerMask = kAllLayers,
                                      bool hitTriggers = true) const;

    // Places every collider where its transform is now.
    void SyncTransforms();
    // One fixed step of the world: placement, trigger detection, reports. The engine runs it after every
    // fixed step's ticks.
    void Simulate();

    size_t ColliderCount() const { return _colliders.size(); }
    // Overlapping pairs with a trigger as of the last step.
    size_t ContactCount() const { return _contacts.size(); }

    // Internal: colliders join while active and enabled.
    void Add(Collider& collider);
    void Remove(Collider& collider);
    void Replace(Collider& collider);  // placed again now (a size changed)

    void RunTicks() override { Simulate(); }
    const char* BatchName() const override { return "physics step"; }

private:
    PhysicsWorld();
    struct Bullet;
    struct Contact {
        uint64_t key;  // the two colliders' serials, lower first
        ObjectRef<Collider> a, b;
    };
    void Report(const std::vector<Contact>& begun, const std::vector<Contact>& ended);

    std::unique_ptr<Bullet> _bullet;
    std::vector<Collider*> _colliders;
    std::vector<Contact> _contacts;  // sorted by key
    uint32_t _nextSerial = 1;
};

}  // namespace engine::physics
