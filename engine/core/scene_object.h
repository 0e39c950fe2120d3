#pragma once
// A scene object: a named node with a tag, a layer, an active flag, a transform and components.
// Objects live in the world's store; a scene lists its root objects. Objects made without a scene
// (CreateDetached) are template contents: they are never active in the hierarchy and their components'
// steps never run.
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/object_pool.h"
#include "engine/core/transform.h"

namespace engine {

class Scene;

class SceneObject : public Object {
public:
    // A new active object at the root of `scene` (the active scene when null).
    static SceneObject* Create(std::string name, Scene* scene = nullptr);
    // A new object in no scene, for template contents.
    static SceneObject* CreateDetached(std::string name);
    // The same with a transform of a derived kind (for example an interface rectangle).
    static SceneObject* CreateDetached(std::string name, std::unique_ptr<Transform> transform);
    static SceneObject* Create(std::string name, std::unique_ptr<Transform> transform, Scene* scene = nullptr);
    ~SceneObject() override;
    static void* operator new(std::size_t size);  // from the object pools, as components
    static void operator delete(void* p, std::size_t size) noexcept;

    static void Describe(ClassBuilder<SceneObject>& c);

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return _tag == tag; }
    int32_t Layer() const { return _layer; }
    void SetLayer(int32_t layer) { _layer = layer; }

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool active);

    Transform& GetTransform() const { return *_transform; }
    Scene* GetScene() const { return _scene; }
    bool IsDetached() const { return _scene == nullptr; }
    bool IsBeingDestroyed() const { return _destroyQueued; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Attach(std::move(owned));
        return raw;
    }
    // Adds a component of a described class; throws std::invalid_argument when it cannot be created.
    Component* AddComponent(const ClassDescription& description);

    template <class T>
    T* GetComponent() const {
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyQueued) return t;  // null: a hole
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyQueued) out.push_back(t);
        return out;
    }
    // This object and its descendants, depth first; inactive objects only when includeInactive.
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        auto all = GetComponentsInChildren<T>(includeInactive);
        return all.empty() ? nullptr : all.front();
    }
    size_t ComponentCount() const {
        SqueezeComponents();
        return _components.size();
    }

    // The same lookups by registered class name ("TextLabel", "Engine.Button", "LuaBehaviour"), for scripts:
    // a name that is no component class matches nothing.
    Component* FindComponent(std::string_view typeName) const;
    std::vector<Component*> FindComponents(std::string_view typeName) const;
    Component* FindComponentInChildren(std::string_view typeName, bool includeInactive = false) const;
    // Throws std::invalid_argument when the name is no component class that can be added.
    Component* AddComponentNamed(std::string_view typeName);
    Component* ComponentAt(size_t i) const {
        SqueezeComponents();
        return _components[i].get();
    }

    // Marks the object (or a component) for teardown at the end of the frame.
    static void Destroy(Object* target);
    // Tears down at once (with disable and destroy steps). For tests and engine shutdown.
    static void DestroyImmediate(Object* target);
    // The first active object in a loaded scene with this name, or at this "root/child/grandchild" path
    // below any active object ("/root/child": the first part is a root); null when none.
    static SceneObject* Find(std::string_view nameOrPath);
    // The first active object with this tag in a loaded scene, or null.
    static SceneObject* FindWithTag(std::string_view tag);
    static std::vector<SceneObject*> FindAllWithTag(std::string_view tag);

    // A deep copy of `original`'s hierarchy, component fields and writable properties (through each class's
    // description), as a child of `parent` (a root of the active scene when null). References between objects
    // of the copied tree point into the copy. The copy keeps the original's local placement, or its world
    // placement when worldPositionStays.
    static SceneObject* Instantiate(const SceneObject& original, Transform* parent = nullptr,
                                    bool worldPositionStays = false);
    static SceneObject* Instantiate(const SceneObject& original, const Vector3& position, const Quaternion& rotation,
                                    Transform* parent = nullptr);

private:
    friend class World;
    friend class Component;
    friend class Transform;
    friend class Scene;
    friend class SceneManager;
    friend struct CloneAccess;
    friend struct RootPlace;
    explicit SceneObject(std::string name);

    void Attach(std::unique_ptr<Component> component);
    // Frees a component torn down on its own in O(1): it leaves a hole, squeezed out when the holes are half
    // the list or the list is read by position.
    void RemoveComponent(Component* component);
    void SqueezeComponents() const;
    void RefreshActiveState();  // recompute active-in-hierarchy here and below, running steps
    void SetSceneRecursive(Scene* scene);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !_activeInHierarchy) return;
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyQueued) out.push_back(t);
        for (Transform* child : _transform->Children()) child->Owner().CollectInChildren<T>(out, includeInactive);
    }

    // What the frame and the teardown read first, near the start of the object; the name and tag after.
    bool _activeSelf = true;
    bool _activeInHierarchy = false;
    bool _destroyQueued = false;
    int32_t _layer = 0;
    int32_t _rootPlace = -1;   // in its scene's roots
    int32_t _storePlace = -1;  // in the world's store
    Scene* _scene = nullptr;
    Transform* _transform = nullptr;
    // In the order added; a removed component leaves a null hole until squeezed (see RemoveComponent).
    mutable std::vector<std::unique_ptr<Component>, PoolAllocator<std::unique_ptr<Component>>> _components;
    mutable size_t _componentHoles = 0;
    std::string _name;
    std::string _tag = "Untagged";
};

template <class T>
T* Component::GetComponent() const {
    return _owner ? _owner->GetComponent<T>() : nullptr;
}

}  // namespace engine
