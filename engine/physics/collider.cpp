/*
 * Keeps a Bullet collision object and a WorldShape in step with a scene object's transform.
 * Enabling a collider adds it to the physics world and disabling removes it. Place compares the
 * transform, center and size values with those of the last placement and rebuilds only what
 * changed. The box, sphere and capsule supply ShapeParams (values to compare), MakeShape (the
 * Bullet shape) and ShapeAt (the same shape in world space); the last two must agree on the size.
 */
#include "engine/physics/collider.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_world.h"

namespace engine::physics {

namespace {
// Cuts the six decimals of std::to_string: 0.5 prints as "0.5" rather than "0.500000", and 2 as
// "2" once the bare point is gone too.
std::string Number(float v) {
    std::string s = std::to_string(v);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
Vector3 Abs(Vector3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}
// Bullet rounds convex shapes by a margin; keep it small against the shape so small colliders keep their size.
void FitMargin(btCollisionShape& shape, float smallestHalfSize) {
    // A tenth of the smallest half size, held between 0.0001 and 0.04: a half size of 0.1 gives
    // 0.01, and 0.5 would give 0.05 but is cut to 0.04.
    shape.setMargin(std::min(0.04f, std::max(smallestHalfSize * 0.1f, 1e-4f)));
}
}  // namespace

// Returns the value so that setters can check and assign in one step; when it throws, the old size
// is still in place.
float CheckedPositive(float v) {
    if (!IsPositive(v)) throw ValueError("must be greater than zero, got " + Number(v));
    return v;
}
Vector3 CheckedPositive(const Vector3& v) {
    if (!IsPositive(v))
        throw ValueError("every component must be greater than zero, got (" + Number(v.x) + ", " + Number(v.y) + ", " +
                         Number(v.z) + ")");
    return v;
}

Collider::Collider() = default;
Collider::~Collider() {
    // Keeps the world from holding a pointer to a destroyed collider.
    if (_registered) PhysicsWorld::Instance().Remove(*this);
}

// Center can be a plain field because Place compares it with the last placed value. Place does not
// look at isTrigger.
void Collider::Describe(ClassBuilder<Collider>& c) {
    c.Name("Collider")
        .Namespace("Engine")
        .Base<Component>()
        .Field("isTrigger", &Collider::isTrigger)
        .Field("center", &Collider::center)
        .Property("bounds", &Collider::GetBounds);
}

void Collider::OnEnable() {
    PhysicsWorld::Instance().Add(*this);
}
void Collider::OnDisable() {
    PhysicsWorld::Instance().Remove(*this);
}

void Collider::SizeChanged() {
    // Outside the world nothing needs doing: the next Place sees that ShapeParams differ and
    // rebuilds the shape.
    if (_registered) PhysicsWorld::Instance().Replace(*this);
}

// Returns true when the shape was rebuilt or the placement changed, and false when the body is
// still up to date.
bool Collider::Place() {
    if (!_body) {
        _body = std::make_unique<btCollisionObject>();
        _body->setUserPointer(this);
    }
    const Transform& t = GetTransform();
    const Vector4 params = ShapeParams();
    // A root object that kept its placement and size is skipped without building matrices: most of a
    // level stands still.
    if (!t.Parent() && _shape && t.LocalPosition() == _rootPosition && t.LocalRotation() == _rootRotation &&
        t.LocalScale() == _rootScale && center == _placedCenter && params == _shapeParams)
        return false;
    // NaN equals nothing, so an object that later loses its parent cannot pass the test above by
    // having the same local values as before.
    _rootPosition = t.Parent() ? Vector3(NAN, NAN, NAN) : t.LocalPosition();
    _rootRotation = t.LocalRotation();
    _rootScale = t.LocalScale();
    _placedCenter = center;
    Vector3 scale, p;
    Quaternion q;
    if (!t.Parent()) {
        scale = Abs(t.LocalScale());
        q = t.LocalRotation();
        // The signed scale mirrors the center while the size uses the absolute one: scale (-2, 1,
        // 1) with center (1, 0, 0) and no rotation shifts the shape by -2 along x, and its size
        // factor is 2.
        p = t.LocalPosition() + q * Vector3::Scale(center, t.LocalScale());
    } else {
        // One world matrix gives the placement and the scale.
        const Matrix4x4 world = t.LocalToWorldMatrix();
        scale = Abs(world.lossyScale());
        p = world.MultiplyPoint3x4(center);
        q = t.Rotation();
    }
    bool moved = false;
    if (!_shape || scale != _shapeScale || params != _shapeParams) {
        // A zero scale makes no shape: keep a tiny one so the collider stays in the world, hitting nothing
        // in practice.
        const Vector3 usable = Vector3::Max(scale, Vector3(1e-6f, 1e-6f, 1e-6f));
        _shape = MakeShape(usable);
        _body->setCollisionShape(_shape.get());
        // Stores the scale before the lower limit is applied; storing the limited one would make a
        // zero scale look changed, and rebuild the shape, on each call.
        _shapeScale = scale;
        _shapeParams = params;
        moved = true;
    }
    if (moved || p != _placedAt || q != _placedRotation) {
        _body->setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
        // The world shape contains the size, so it is recomputed after a rebuild even if the
        // collider stayed in place.
        _worldShape = ShapeAt(p, q, Vector3::Max(scale, Vector3(1e-6f, 1e-6f, 1e-6f)));
        _placedAt = p;
        _placedRotation = q;
        moved = true;
    }
    return moved;
}

// Reflects the last Place, not transform changes made since. Before the first one it is an empty
// box at the object's position.
Bounds Collider::GetBounds() const {
    if (!_body || !_shape) return Bounds(GetTransform().Position(), Vector3::zero);
    btVector3 lo, hi;
    _shape->getAabb(_body->getWorldTransform(), lo, hi);
    Bounds b;
    b.SetMinMax({lo.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), hi.z()});
    return b;
}

void BoxCollider::Describe(ClassBuilder<BoxCollider>& c) {
    c.Name("BoxCollider").Namespace("Engine").Base<Collider>().Field("size", &BoxCollider::size);
}
void BoxCollider::SetSize(Vector3 s) {
    size.value = CheckedPositive(s);
    SizeChanged();
}
WorldShape BoxCollider::ShapeAt(Vector3 position, Quaternion rotation, Vector3 scale) const {
    WorldShape w;
    w.kind = WorldShape::Kind::Box;
    w.a = position;
    w.axis[0] = rotation * Vector3::right;
    w.axis[1] = rotation * Vector3::up;
    w.axis[2] = rotation * Vector3::forward;
    // Size (1, 2, 1) at scale (2, 1, 1) gives half sizes (1, 1, 0.5). The axes stay unit length,
    // as the scale is contained here.
    w.half = Vector3::Scale(size.value, scale) * 0.5f;
    return w;
}
// Each value that shapes the collider must be in here, or Place will miss a change to it.
Vector4 BoxCollider::ShapeParams() const {
    return {size.value.x, size.value.y, size.value.z, 0};
}
std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(Vector3 scale) const {
    const Vector3 half = Vector3::Scale(size.value, scale) * 0.5f;
    auto shape = std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z));
    FitMargin(*shape, std::min({half.x, half.y, half.z}));
    return shape;
}

void SphereCollider::Describe(ClassBuilder<SphereCollider>& c) {
    c.Name("SphereCollider").Namespace("Engine").Base<Collider>().Field("radius", &SphereCollider::radius);
}
void SphereCollider::SetRadius(float r) {
    radius.value = CheckedPositive(r);
    SizeChanged();
}
// Both ends lie at the center, a segment of length zero, so rotation has no effect. Radius 0.5 at
// scale (1, 3, 2) gives 1.5.
WorldShape SphereCollider::ShapeAt(Vector3 position, Quaternion, Vector3 scale) const {
    WorldShape w;
    w.a = w.b = position;
    w.radius = radius.value * std::max({scale.x, scale.y, scale.z});
    return w;
}
Vector4 SphereCollider::ShapeParams() const {
    return {radius.value, 0, 0, 0};
}
std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(Vector3 scale) const {
    // A sphere stays round: the largest scale wins.
    return std::make_unique<btSphereShape>(radius.value * std::max({scale.x, scale.y, scale.z}));
}

void CapsuleCollider::Describe(ClassBuilder<CapsuleCollider>& c) {
    c.Name("CapsuleCollider")
        .Namespace("Engine")
        .Base<Collider>()
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height)
        .Property("direction", &CapsuleCollider::Direction, &CapsuleCollider::SetDirection);
}
void CapsuleCollider::SetRadius(float r) {
    radius.value = CheckedPositive(r);
    SizeChanged();
}
void CapsuleCollider::SetHeight(float h) {
    height.value = CheckedPositive(h);
    SizeChanged();
}
void CapsuleCollider::SetDirection(int32_t axis) {
    // The axis is used as an index into vectors, so a bad value is refused here; ShapeAt and
    // MakeShape also clamp it.
    if (axis < 0 || axis > 2)
        throw std::invalid_argument("direction must be 0 (x), 1 (y) or 2 (z), got " + std::to_string(axis));
    direction = axis;
    SizeChanged();
}
WorldShape CapsuleCollider::ShapeAt(Vector3 position, Quaternion rotation, Vector3 scale) const {
    const int axis = std::clamp(direction, 0, 2);
    float across = 0;
    for (int i = 0; i < 3; ++i)
        if (i != axis) across = std::max(across, scale[i]);
    WorldShape w;
    w.radius = radius.value * across;
    const float halfBetween = std::max(0.0f, height.value * scale[axis] * 0.5f - w.radius);
    Vector3 along = Vector3::zero;
    along[axis] = 1;
    const Vector3 d = rotation * along * halfBetween;
    w.a = position - d;
    w.b = position + d;
    return w;
}
Vector4 CapsuleCollider::ShapeParams() const {
    return {radius.value, height.value, static_cast<float>(direction), 0};
}
std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape(Vector3 scale) const {
    const int axis = std::clamp(direction, 0, 2);
    float across = 0;
    for (int i = 0; i < 3; ++i)
        if (i != axis) across = std::max(across, scale[i]);
    const float r = radius.value * across;
    const float h = height.value * scale[axis];
    const float between = std::max(0.0f, h - 2 * r);  // the straight part between the caps
    // Too short for a straight part, so it becomes a sphere: r 0.5 and h 0.8 give radius 0.5, as
    // in ShapeAt.
    if (between <= 0) return std::make_unique<btSphereShape>(std::max(r, h * 0.5f));
    // Bullet takes the distance between the cap centers, not the full height: r 0.5 and h 2 pass
    // 1. Its plain capsule stands along y, the default case.
    switch (axis) {
        case 0:
            return std::make_unique<btCapsuleShapeX>(r, between);
        case 2:
            return std::make_unique<btCapsuleShapeZ>(r, between);
        default:
            return std::make_unique<btCapsuleShape>(r, between);
    }
}

}  // namespace engine::physics
