#include "engine/physics/physics_world.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/trigger_handler.h"

namespace engine::physics {

namespace {

Collider* ColliderOf(const btCollisionObject* body) {
    return static_cast<Collider*>(body->getUserPointer());
}

bool OnLayers(const Collider& c, int32_t layerMask) {
    const int32_t layer = c.Owner().Layer();
    return layer >= 0 && layer < 32 && (static_cast<uint32_t>(layerMask) >> layer) & 1u;
}

constexpr float kMaxRay = 1.0e6f;  // the reach of an endless ray
constexpr float kFirstPiece = 32.0f;
constexpr float kPieceOverlap = 0.01f;

// A query's result callback that passes only colliders on the mask's layers, and triggers when asked.
template <class Callback>
struct Filtered : Callback {
    using Callback::Callback;
    int32_t mask = 0;
    bool triggers = true;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Collider* c = ColliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return c && OnLayers(*c, mask) && (triggers || !c->isTrigger);
    }
};

btVector3 Bt(Vector3 v) {
    return {v.x, v.y, v.z};
}
Vector3 Ours(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}

}  // namespace

struct PhysicsWorld::Bullet {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    Bullet() {
        // Only bodies that moved since the last step are active: the others keep their boxes.
        world.setForceUpdateAllAabbs(false);
        // Pairs of meeting boxes are never gathered (triggers ask the tree themselves), so a moved box must
        // not go looking for them either.
        broadphase.m_deferedcollide = true;
    }
};

PhysicsWorld& PhysicsWorld::Instance() {
    static PhysicsWorld* instance = new PhysicsWorld();  // lives to the end of the process, like the World
    return *instance;
}

PhysicsWorld::PhysicsWorld() : _bullet(std::make_unique<Bullet>()) {
    World::Instance().AddTickBatch(kFixedTick, this);
}

PhysicsWorld::~PhysicsWorld() {
    World::Instance().RemoveTickBatch(kFixedTick, this);
}

namespace {
void MarkMoved(btCollisionObject& body, bool moved) {
    body.setActivationState(moved ? ACTIVE_TAG : ISLAND_SLEEPING);
}
}  // namespace

void PhysicsWorld::Add(Collider& c) {
    if (c._registered) return;
    c.Place();
    MarkMoved(*c.Body(), true);
    c._serial = _nextSerial++;
    c._registered = true;
    _bullet->world.addCollisionObject(c.Body());
    _colliders.push_back(&c);
}

void PhysicsWorld::Remove(Collider& c) {
    if (!c._registered) return;
    _bullet->world.removeCollisionObject(c.Body());
    c._registered = false;
    _colliders.erase(std::find(_colliders.begin(), _colliders.end(), &c));
}

void PhysicsWorld::Replace(Collider& c) {
    if (!c.Place() || !c._registered) return;
    // Queries see it at once; the next step still counts it as moved.
    MarkMoved(*c.Body(), true);
    _bullet->world.updateSingleAabb(c.Body());
}

void PhysicsWorld::SyncTransforms() {
    for (size_t i = 0; i < _colliders.size(); ++i) Replace(*_colliders[i]);
}

bool PhysicsWorld::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int32_t layerMask,
                           bool hitTriggers) const {
    using Nearest = Filtered<btCollisionWorld::ClosestRayResultCallback>;
    if (!(maxDistance > 0)) return false;
    const float length = std::min(maxDistance, kMaxRay);
    // The tree is walked along the whole of a ray however soon it hits, so the ray goes out in lengthening
    // pieces and stops at the first piece that hits: a near hit in a crowded world costs a short walk, and
    // each piece measures its hit in its own, short, scale. A collider whose surface the ray enters within a
    // piece is hit by that piece, so none is missed at the joins (they overlap a little all the same).
    float begin = 0;
    float piece = kFirstPiece;
    while (begin < length) {
        const float end = std::min(length, begin + piece);
        const float start = begin > 0 ? begin - kPieceOverlap : 0;
        const btVector3 from = Bt(ray.GetPoint(start)), to = Bt(ray.GetPoint(end));
        Nearest nearest(from, to);
        nearest.mask = layerMask;
        nearest.triggers = hitTriggers;
        _bullet->world.rayTest(from, to, nearest);
        if (nearest.hasHit()) {
            const float distance = start + nearest.m_closestHitFraction * (end - start);
            hit.collider = ColliderOf(nearest.m_collisionObject);
            hit.distance = distance;
            hit.point = ray.GetPoint(distance);
            hit.normal = Ours(nearest.m_hitNormalWorld.normalized());
            return true;
        }
        begin = end;
        piece *= 2;
    }
    return false;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Ray& ray, float maxDistance, int32_t layerMask,
                                                 bool hitTriggers) const {
    using Every = Filtered<btCollisionWorld::AllHitsRayResultCallback>;
    std::vector<RaycastHit> hits;
    if (!(maxDistance > 0)) return hits;
    const float length = std::min(maxDistance, kMaxRay);
    Every every(Bt(ray.origin), Bt(ray.GetPoint(length)));
    every.mask = layerMask;
    every.triggers = hitTriggers;
    _bullet->world.rayTest(Bt(ray.origin), Bt(ray.GetPoint(length)), every);
    for (int i = 0; i < every.m_collisionObjects.size(); ++i) {
        RaycastHit h;
        h.collider = ColliderOf(every.m_collisionObjects[i]);
        h.distance = every.m_hitFractions[i] * length;
        h.point = ray.GetPoint(h.distance);
        h.normal = Ours(every.m_hitNormalWorld[i].normalized());
        hits.push_back(h);
    }
    std::sort(hits.begin(), hits.end(),
              [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return hits;
}

namespace {
std::vector<Collider*> Overlapping(btCollisionWorld& world, btCollisionShape& shape, const btTransform& place,
                                   int32_t layerMask, bool hitTriggers, const std::vector<Collider*>& order) {
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(place);
    struct Touching : Filtered<btCollisionWorld::ContactResultCallback> {
        std::vector<const Collider*> found;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper* b, int, int) override {
            if (cp.getDistance() > 0) return 0;
            const btCollisionObject* other =
                a->getCollisionObject()->getUserPointer() ? a->getCollisionObject() : b->getCollisionObject();
            found.push_back(ColliderOf(other));
            return 0;
        }
    } touching;
    touching.mask = layerMask;
    touching.triggers = hitTriggers;
    world.contactTest(&probe, touching);
    std::vector<Collider*> out;
    for (Collider* c : order)
        if (std::find(touching.found.begin(), touching.found.end(), c) != touching.found.end()) out.push_back(c);
    return out;
}
}  // namespace

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vector3 center, float radius, int32_t layerMask,
                                                   bool hitTriggers) const {
    if (!(radius >= 0)) return {};
    btSphereShape sphere(radius);
    return Overlapping(_bullet->world, sphere, btTransform(btQuaternion::getIdentity(), Bt(center)), layerMask,
                       hitTriggers, _colliders);
}

std::vector<Collider*> PhysicsWorld::OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion orientation,
                                                int32_t layerMask, bool hitTriggers) const {
    if (!(halfExtents.x >= 0 && halfExtents.y >= 0 && halfExtents.z >= 0)) return {};
    btBoxShape box(Bt(halfExtents));
    box.setMargin(0);
    const btQuaternion q(orientation.x, orientation.y, orientation.z, orientation.w);
    return Overlapping(_bullet->world, box, btTransform(q, Bt(center)), layerMask, hitTriggers, _colliders);
}

void PhysicsWorld::Simulate() {
    for (size_t i = 0; i < _colliders.size(); ++i) {
        Collider& c = *_colliders[i];
        const bool moved = c.Place() || c.Body()->getActivationState() == ACTIVE_TAG;
        MarkMoved(*c.Body(), moved);
    }
    _bullet->world.updateAabbs();
    // What moved has been seen; a body that does not move again rests from the next step.
    for (size_t i = 0; i < _colliders.size(); ++i) _colliders[i]->Body()->setActivationState(ISLAND_SLEEPING);

    // Each trigger asks the tree for the colliders whose boxes meet its own, and the exact shapes decide.
    // Finding every pair of meeting boxes instead would spend most of its time on pairs of solid colliders,
    // which report nothing; and Bullet's contact generation would measure how deep shapes meet, which a
    // trigger does not need.
    struct Meeting : btBroadphaseAabbCallback {
        Collider* trigger = nullptr;
        std::vector<Contact>* out = nullptr;
        bool process(const btBroadphaseProxy* proxy) override {
            Collider* other = ColliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            if (other == trigger) return true;
            // A pair of triggers is found from both sides: keep it once.
            if (other->isTrigger && other->_serial < trigger->_serial) return true;
            if (!Overlaps(trigger->Placed(), other->Placed())) return true;
            Collider* a = trigger;
            Collider* b = other;
            if (a->_serial > b->_serial) std::swap(a, b);
            out->push_back({(uint64_t(a->_serial) << 32) | b->_serial, a, b});
            return true;
        }
    } meeting;
    std::vector<Contact> now;
    meeting.out = &now;
    for (Collider* c : _colliders) {
        if (!c->isTrigger) continue;
        meeting.trigger = c;
        const btBroadphaseProxy* proxy = c->Body()->getBroadphaseHandle();
        _bullet->broadphase.aabbTest(proxy->m_aabbMin, proxy->m_aabbMax, meeting);
    }
    std::sort(now.begin(), now.end(), [](const Contact& x, const Contact& y) { return x.key < y.key; });
    now.erase(std::unique(now.begin(), now.end(), [](const Contact& x, const Contact& y) { return x.key == y.key; }),
              now.end());

    std::vector<Contact> begun, ended;
    auto older = _contacts.begin();
    auto newer = now.begin();
    while (older != _contacts.end() || newer != now.end()) {
        if (newer == now.end() || (older != _contacts.end() && older->key < newer->key))
            ended.push_back(*older++);
        else if (older == _contacts.end() || newer->key < older->key)
            begun.push_back(*newer++);
        else
            ++older, ++newer;
    }
    _contacts = std::move(now);
    Report(begun, ended);
}

namespace {
void Tell(const ObjectRef<Collider>& at, const ObjectRef<Collider>& other, bool enter) {
    Collider* self = at.Get();
    if (!self || self->IsBeingDestroyed()) return;
    SceneObject& object = self->Owner();
    if (!object.IsAlive() || object.IsBeingDestroyed()) return;
    std::vector<ObjectRef<Component>> handlers;
    for (size_t i = 0; i < object.ComponentCount(); ++i)
        if (dynamic_cast<TriggerHandler*>(object.ComponentAt(i))) handlers.emplace_back(object.ComponentAt(i));
    for (const ObjectRef<Component>& ref : handlers) {
        Component* c = ref.Get();
        if (!c || !c->IsActiveAndEnabled()) continue;
        auto* handler = dynamic_cast<TriggerHandler*>(c);
        try {
            if (enter)
                handler->OnTriggerEnter(other.Get());
            else
                handler->OnTriggerExit(other.Get());
        } catch (const std::exception& e) {
            Log::Exception(e.what(), c->Class().FullName() + (enter ? " trigger enter" : " trigger exit") +
                                         " (object '" + object.Name() + "')\n" + CurrentStackTrace(2));
        }
    }
}
}  // namespace

void PhysicsWorld::Report(const std::vector<Contact>& begun, const std::vector<Contact>& ended) {
    for (const Contact& c : ended) {
        Tell(c.a, c.b, false);
        Tell(c.b, c.a, false);
    }
    for (const Contact& c : begun) {
        Tell(c.a, c.b, true);
        Tell(c.b, c.a, true);
    }
}

}  // namespace engine::physics
