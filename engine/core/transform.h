#pragma once
// Placement of a scene object in its parent's space, and the hierarchy (parent, ordered children).
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/slot_list.h"

namespace engine {

class Transform;
// Where a transform keeps its place in its parent's list of children.
struct ChildPlace {
    static int32_t& Of(Transform& child);
};

class Transform : public Component {
public:
    Transform() = default;
    static void Describe(ClassBuilder<Transform>& c);
    const ClassDescription& Class() const override { return ClassOf<Transform>(); }

    // Local placement, relative to the parent.
    const Vector3& LocalPosition() const { return _localPosition; }
    const Quaternion& LocalRotation() const { return _localRotation; }
    const Vector3& LocalScale() const { return _localScale; }
    void SetLocalPosition(const Vector3& p) { _localPosition = p; }
    void SetLocalRotation(const Quaternion& r) { _localRotation = r; }
    void SetLocalScale(const Vector3& s) { _localScale = s; }
    Vector3 LocalEulerAngles() const { return _localRotation.eulerAngles(); }
    void SetLocalEulerAngles(const Vector3& e) { _localRotation = Quaternion::Euler(e); }

    // World placement.
    Vector3 Position() const;
    Quaternion Rotation() const;
    Vector3 LossyScale() const;
    void SetPosition(const Vector3& world);
    void SetRotation(const Quaternion& world);
    Matrix4x4 LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const;
    Vector3 TransformPoint(const Vector3& local) const { return LocalToWorldMatrix().MultiplyPoint3x4(local); }
    Vector3 InverseTransformPoint(const Vector3& world) const { return WorldToLocalMatrix().MultiplyPoint3x4(world); }
    Vector3 TransformDirection(const Vector3& d) const { return Rotation() * d; }
    void Translate(const Vector3& delta) { _localPosition = _localPosition + delta; }

    // Hierarchy.
    Transform* Parent() const { return _parent; }
    // Keeps the world placement when worldPositionStays, else the local values. Null parent: a root.
    // Throws std::invalid_argument when the new parent is this transform or one of its descendants.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    size_t ChildCount() const { return _children.Size(); }
    Transform* GetChild(size_t index) const;  // throws std::out_of_range
    Transform* GetChildAt(int64_t index) const;  // the same for scripts, whose indices can be negative
    const std::vector<Transform*>& Children() const { return _children.Items(); }
    Transform* Find(std::string_view path) const;  // "a/b/c" below this transform
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    bool IsChildOf(const Transform* ancestor) const;  // true for itself too
    Transform* Root();

private:
    friend class SceneObject;
    friend class World;
    friend struct ChildPlace;

    // The hierarchy first: the teardown reads it beside the component's own fields.
    Transform* _parent = nullptr;
    SlotList<Transform, ChildPlace> _children;
    int32_t _childPlace = -1;  // in the parent's children
    Vector3 _localPosition = Vector3::zero;
    Quaternion _localRotation = Quaternion::identity;
    Vector3 _localScale = Vector3::one;
};

}  // namespace engine
