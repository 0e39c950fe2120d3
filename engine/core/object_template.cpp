/*
 * Ties an asset to the detached scene-object tree it copies from: the template destroys that tree
 * when it dies, yet holds it only by a weak reference, so each use first checks that the root
 * still lives.
 */
#include "engine/core/object_template.h"

#include <stdexcept>

namespace engine {

// The base is initialised before _root, so Asset gets its copy of the name before the name is
// moved from.
ObjectTemplate::ObjectTemplate(std::string name)
    : Asset(name), _root(SceneObject::CreateDetached(std::move(name))) {}

ObjectTemplate::ObjectTemplate(AdoptTag, SceneObject* root) : Asset(root->Name()), _root(root) {}

std::shared_ptr<ObjectTemplate> ObjectTemplate::Adopt(SceneObject* detachedRoot) {
    if (!detachedRoot || !detachedRoot->IsDetached())
        throw std::invalid_argument("a template's contents must be a detached scene object");
    return std::shared_ptr<ObjectTemplate>(new ObjectTemplate(AdoptTag{}, detachedRoot));
}

// A root that has already died reads as null here, which avoids a second destroy.
ObjectTemplate::~ObjectTemplate() {
    if (SceneObject* root = _root.Get()) SceneObject::DestroyImmediate(root);
}

SceneObject& ObjectTemplate::Root() const {
    SceneObject* root = _root.Get();
    if (!root) throw std::logic_error("template '" + Name() + "' has lost its contents");
    return *root;
}

SceneObject* ObjectTemplate::Instantiate(Transform* parent, bool worldPositionStays) const {
    return SceneObject::Instantiate(Root(), parent, worldPositionStays);
}

SceneObject* ObjectTemplate::Instantiate(const Vector3& position, const Quaternion& rotation,
                                         Transform* parent) const {
    return SceneObject::Instantiate(Root(), position, rotation, parent);
}

}  // namespace engine
