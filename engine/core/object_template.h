#pragma once
// An object template: a scene-object tree kept outside every scene, copied by instantiation.
// Its components are never created, enabled or ticked; instantiated copies are.
#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace engine {

class ObjectTemplate : public Asset {
public:
    // An empty template whose root object has the given name.
    explicit ObjectTemplate(std::string name);
    // Takes a detached tree (made with SceneObject::CreateDetached) as the template's contents.
    static std::shared_ptr<ObjectTemplate> Adopt(SceneObject* detachedRoot);
    ~ObjectTemplate() override;

    // The template's root; throws std::logic_error once the world has been reset under it.
    SceneObject& Root() const;

    SceneObject* Instantiate(Transform* parent = nullptr, bool worldPositionStays = false) const;
    SceneObject* Instantiate(const Vector3& position, const Quaternion& rotation, Transform* parent = nullptr) const;

private:
    struct AdoptTag {};
    ObjectTemplate(AdoptTag, SceneObject* root);
    ObjectRef<SceneObject> _root;
};

}  // namespace engine
