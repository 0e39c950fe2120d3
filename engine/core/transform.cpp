/*
 * Computes world placement from local values and maintains the parent and child links. Only local
 * position, rotation and scale are stored; each world read walks up the parents, so moving a
 * parent moves its descendants with nothing to update. A transform with a parent is listed in that
 * parent's children, and a root in its scene's roots. SetParent moves it between these lists and
 * then has the owner refresh its active state.
 */
#include "engine/core/transform.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace engine {

// Defined here because Transform is still incomplete where the header declares ChildPlace.
int32_t& ChildPlace::Of(Transform& child) {
    return child._childPlace;
}

// The script name GetChild is bound to GetChildAt, so a negative index reaches the range check
// with its sign.
void Transform::Describe(ClassBuilder<Transform>& c) {
    c.Name("Transform")
        .Namespace("Engine")
        .Base<Component>()
        .Field("localPosition", &Transform::_localPosition)
        .Field("localRotation", &Transform::_localRotation)
        .Field("localScale", &Transform::_localScale)
        .Property("position", &Transform::Position, &Transform::SetPosition)
        .Derived()
        .Property("rotation", &Transform::Rotation, &Transform::SetRotation)
        .Derived()
        .Property("localEulerAngles", &Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles)
        .Derived()
        .Property(
            "eulerAngles", [](const Transform& t) { return t.Rotation().eulerAngles(); },
            [](Transform& t, const Vector3& e) { t.SetRotation(Quaternion::Euler(e)); })
        .Derived()
        .Property("lossyScale", &Transform::LossyScale)
        .Property("childCount", [](const Transform& t) { return static_cast<int64_t>(t.ChildCount()); })
        .Property("parent", &Transform::Parent, [](Transform& t, Transform* parent) { t.SetParent(parent); })
        .Derived()
        .Property("root", [](const Transform& t) { return const_cast<Transform&>(t).Root(); })
        .Method("SetParent", &Transform::SetParent, Defaults(true))
        .Method("Find", &Transform::Find)
        .Method("GetChild", &Transform::GetChildAt)
        .Method("GetSiblingIndex", &Transform::SiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("IsChildOf", &Transform::IsChildOf)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("Translate", &Transform::Translate);
}

Transform* Transform::GetChildAt(int64_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= _children.Size())
        throw std::out_of_range("child index " + std::to_string(index) + " is out of range: '" + Owner().Name() +
                                "' has " + std::to_string(_children.Size()) + " child(ren)");
    return _children.At(static_cast<size_t>(index));
}

// The parent's matrix stands on the left, so a point passes through the local placement first and
// the root's last.
Matrix4x4 Transform::LocalToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(_localPosition, _localRotation, _localScale);
    return _parent ? _parent->LocalToWorldMatrix() * local : local;
}

Matrix4x4 Transform::WorldToLocalMatrix() const { return LocalToWorldMatrix().inverse(); }

// With a parent at (10,0,0) scaled by 2, a local position of (1,0,0) gives (12,0,0).
Vector3 Transform::Position() const {
    return _parent ? _parent->LocalToWorldMatrix().MultiplyPoint3x4(_localPosition) : _localPosition;
}

Quaternion Transform::Rotation() const { return _parent ? _parent->Rotation() * _localRotation : _localRotation; }

Vector3 Transform::LossyScale() const { return LocalToWorldMatrix().lossyScale(); }

// Only the parent's matrix is inverted: this transform's own rotation and scale do not affect
// where it sits.
void Transform::SetPosition(const Vector3& world) {
    _localPosition = _parent ? _parent->WorldToLocalMatrix().MultiplyPoint3x4(world) : world;
}

// Solves world = parent * local for local; quaternion products do not commute, so the inverse must
// stay on the left.
void Transform::SetRotation(const Quaternion& world) {
    _localRotation = _parent ? Quaternion::Inverse(_parent->Rotation()) * world : world;
}

Transform* Transform::GetChild(size_t index) const {
    if (index >= _children.Size()) throw std::out_of_range("Transform child out of bounds");
    return _children.At(index);
}

// Each round matches one path part against direct children and takes the first of that name,
// without going back to try a later namesake. An empty path returns this transform, and "a/" finds
// the same child as "a".
Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* child : at->Children())
            if (child->Owner().Name() == part) { next = child; break; }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(at);
}

// A detached root reports 0. A root not found in its scene's list reports the list's size, the
// index it would get if appended.
int Transform::SiblingIndex() const {
    if (_parent) return _parent->_children.IndexOf(this);
    Scene* scene = Owner().GetScene();
    if (!scene) return 0;
    const int index = scene->_roots.IndexOf(&Owner());
    return index < 0 ? static_cast<int>(scene->_roots.Size()) : index;
}

// Move clamps the index to the list; a detached root has no list, so nothing happens.
void Transform::SetSiblingIndex(int index) {
    if (_parent) {
        _parent->_children.Move(this, index);
    } else if (Scene* scene = Owner().GetScene()) {
        scene->_roots.Move(&Owner(), index);
    }
}

// Any index past the end works here, since Move clamps it to the last place.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// A null ancestor gives false, because the walk stops before comparing null.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->_parent)
        if (t == ancestor) return true;
    return false;
}

Transform* Transform::Root() {
    Transform* t = this;
    while (t->_parent) t = t->_parent;
    return t;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == _parent) return;
    // IsChildOf is also true for the transform itself, so one test covers both cases, and it
    // throws before any link has changed.
    if (parent && parent->IsChildOf(this))
        throw std::invalid_argument("cannot parent '" + Owner().Name() + "' under itself or its own descendant");
    Vector3 worldPos;
    Quaternion worldRot;
    Vector3 worldScale;
    // Must be read while the old parent is still linked, since these values are computed through
    // it.
    if (worldPositionStays) {
        worldPos = Position();
        worldRot = Rotation();
        worldScale = LossyScale();
    }
    SceneObject& self = Owner();
    // Leave the old place.
    if (_parent) {
        // Removal has to come before PushBack: a transform remembers a single child place, and
        // joining the new list would overwrite the one needed to find it in the old.
        _parent->_children.Remove(this);
    } else if (Scene* scene = self.GetScene()) {
        scene->_roots.Remove(&self);
    }
    _parent = parent;
    // Join the new one; a child takes its parent's scene (or detachment).
    if (parent) {
        parent->_children.PushBack(this);
        // The scene changes only after the object has left the old scene's roots, which are looked
        // up through the old scene.
        if (self.GetScene() != parent->Owner().GetScene()) self.SetSceneRecursive(parent->Owner().GetScene());
    } else if (Scene* scene = self.GetScene()) {
        // A former child becomes the last root of the scene it is already in.
        scene->_roots.PushBack(&self);
    }
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        Vector3 parentScale = parent ? parent->LossyScale() : Vector3::one;
        // Divides out the new parent's scale per axis: world 6 under a parent scale of 2 becomes
        // local 3. An axis where the parent's scale is 0 keeps the world value instead of dividing
        // by zero.
        auto safeDiv = [](float a, float b) { return b == 0 ? a : a / b; };
        _localScale = Vector3(safeDiv(worldScale.x, parentScale.x), safeDiv(worldScale.y, parentScale.y),
                              safeDiv(worldScale.z, parentScale.z));
    }
    // Comes last, so that steps run by the refresh see the final parent, scene and placement. An
    // object that is detached and has no parent skips it.
    if (!self.IsDetached() || parent) self.RefreshActiveState();
}

}  // namespace engine
