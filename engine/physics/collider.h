#pragma once
// Colliders: a shape on a scene object, placed by its transform (position, rotation and scale) with a
// local centre offset. A trigger collider reports contacts (trigger_handler.h) but blocks nothing; a solid
// one is what ray casts, overlaps and the pointer hit. Colliders take part while active and enabled; they
// are on their scene object's layer. Sizes must be positive: a zero, negative or non-finite size is refused
// where it is given (a template naming its field, a script call, a setter).
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/physics/overlap.h"
#include "engine/physics/positive.h"

class btCollisionObject;
class btCollisionShape;

namespace engine::physics {

class PhysicsWorld;

class Collider : public Component {
public:
    Collider();
    ~Collider() override;
    static void Describe(ClassBuilder<Collider>& c);
    const ClassDescription& Class() const override { return ClassOf<Collider>(); }

    bool IsTrigger() const { return isTrigger; }
    void SetIsTrigger(bool trigger) { isTrigger = trigger; }
    Vector3 Center() const { return center; }
    void SetCenter(Vector3 c) { center = c; }

    // World-space box around the shape as last placed (by a fixed step, a sync or enabling).
    Bounds GetBounds() const;

    bool isTrigger = false;
    Vector3 center = Vector3::zero;

    // Internal, for the physics world.
    btCollisionObject* Body() const { return _body.get(); }
    // Copies the transform into the body, rebuilding the shape when its size changed; returns whether the
    // body moved or changed.
    bool Place();
    const WorldShape& Placed() const { return _worldShape; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    // The shape in world units for the object's (absolute) scale.
    virtual std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const = 0;
    // The placed shape for the exact overlap tests of trigger detection.
    virtual WorldShape ShapeAt(Vector3 position, Quaternion rotation, Vector3 scale) const = 0;
    // The size fields, so a change made through any path (a field write included) rebuilds the shape.
    virtual Vector4 ShapeParams() const = 0;
    // Called when a size changes, so an enabled collider is placed again at once.
    void SizeChanged();

private:
    friend class PhysicsWorld;
    std::unique_ptr<btCollisionObject> _body;
    std::unique_ptr<btCollisionShape> _shape;
    Vector3 _shapeScale{-1, -1, -1};
    Vector4 _shapeParams{-1, -1, -1, -1};
    Vector3 _placedAt{NAN, NAN, NAN};
    Quaternion _placedRotation{NAN, NAN, NAN, NAN};
    Vector3 _rootPosition{NAN, NAN, NAN};  // the local placement last seen, for objects at the root
    Quaternion _rootRotation{NAN, NAN, NAN, NAN};
    Vector3 _rootScale{NAN, NAN, NAN};
    Vector3 _placedCenter{NAN, NAN, NAN};
    WorldShape _worldShape;
    bool _registered = false;
    uint32_t _serial = 0;  // order of registration, for a stable report order
};

class BoxCollider : public Collider {
public:
    static void Describe(ClassBuilder<BoxCollider>& c);
    const ClassDescription& Class() const override { return ClassOf<BoxCollider>(); }
    Vector3 Size() const { return size; }
    void SetSize(Vector3 s);

    Positive<Vector3> size{Vector3::one};

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const override;
    WorldShape ShapeAt(Vector3 position, Quaternion rotation, Vector3 scale) const override;
    Vector4 ShapeParams() const override;
};

class SphereCollider : public Collider {
public:
    static void Describe(ClassBuilder<SphereCollider>& c);
    const ClassDescription& Class() const override { return ClassOf<SphereCollider>(); }
    float Radius() const { return radius; }
    void SetRadius(float r);

    Positive<float> radius{0.5f};

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const override;
    WorldShape ShapeAt(Vector3 position, Quaternion rotation, Vector3 scale) const override;
    Vector4 ShapeParams() const override;
};

// A capsule along one local axis (direction 0 = x, 1 = y, 2 = z); `height` is end to end, caps included,
// so a height below twice the radius gives a sphere.
class CapsuleCollider : public Collider {
public:
    static void Describe(ClassBuilder<CapsuleCollider>& c);
    const ClassDescription& Class() const override { return ClassOf<CapsuleCollider>(); }
    float Radius() const { return radius; }
    void SetRadius(float r);
    float Height() const { return height; }
    void SetHeight(float h);
    int32_t Direction() const { return direction; }
    void SetDirection(int32_t axis);  // throws std::invalid_argument outside 0..2

    Positive<float> radius{0.5f};
    Positive<float> height{2.0f};
    int32_t direction = 1;

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const override;
    WorldShape ShapeAt(Vector3 position, Quaternion rotation, Vector3 scale) const override;
    Vector4 ShapeParams() const override;
};

}  // namespace engine::physics
