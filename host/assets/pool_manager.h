#pragma once
// Reusable scene objects for the object templates the content marks as pooled (labels "prefab" +
// "pool-asset"): Preload makes one inactive copy of each under a persistent "ObjectPool" root; callers take
// copies by the template's name and give them back instead of creating and destroying them. A pool grows by
// one copy whenever it is asked while empty, never shrinks, and keeps its copies until Cleanup.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/content/content_operations.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object_template.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "host/boot/singleton.h"

namespace Managers {

class PoolManager : public ComponentSingletonBase<PoolManager> {
public:
    // The idle copies of one template; they live under `defaultRoot`, inactive, the last one returned on top.
    class Pooler {
    public:
        Pooler(engine::Transform* defaultRoot, std::shared_ptr<engine::ObjectTemplate> origin, int initialSize = 1);

        // The top idle copy, or a new one when none is idle; placed at `pos` (world) and activated.
        engine::SceneObject* Get(const engine::Vector3& pos);
        // Back under the root, inactive, on top of the stack.
        void Free(engine::SceneObject* obj);

        const std::shared_ptr<engine::ObjectTemplate>& Origin() const { return originObj; }

        std::vector<engine::ObjectRef<engine::SceneObject>> freeInstances;
        std::shared_ptr<engine::ObjectTemplate> originObj;
        engine::ObjectRef<engine::Transform> defaultRoot;
    };

    // What the mapping remembers about a handed-out copy. Keyed by instance id, which the engine never
    // reuses, so a destroyed copy can never be mistaken for a new object at the same address.
    struct HandedOut {
        engine::ObjectRef<engine::SceneObject> object;
        Pooler* pooler = nullptr;
    };

    static void Describe(engine::ClassBuilder<PoolManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<PoolManager>(); }

    // Creates the root, loads the pooled templates and makes one copy of each. A failed bulk load leaves no
    // pools and raises nothing; a second template of a name already pooled ends the routine with an error.
    engine::Routine Preload();
    // Forgets every pool and record, releases every object still under the root, destroys the root and gives
    // the bulk load back. Copies that callers moved elsewhere stay as ordinary scene objects.
    void Cleanup();

    // Throws std::runtime_error "Invalid Search Key: <resKey>" when no pool has that name.
    engine::SceneObject* GetInstantiatedPoolAsset(std::string_view resKey, engine::Vector3 pos);
    // Throws std::runtime_error "No Pooler Record Found for the GameObject: <name>" for an object that is not
    // handed out (never taken from a pool, or returned already).
    void FreeInstantiateAsset(engine::SceneObject* go);
    bool IsObjectInPool(const engine::SceneObject* go) const;

    // The component of type T on the pool's template itself (no copy is made): changing it changes every copy
    // made afterwards. Null when the template has none; throws as GetInstantiatedPoolAsset for an unknown key.
    template <class T>
    T* GetUnInstantiatedComponent(std::string_view resKey) const {
        return PoolOf(resKey).originObj->Root().GetComponent<T>();
    }
    // The same for scripts, which name the class (full or simple name as the reflection registry knows it).
    engine::Component* GetUnInstantiatedComponentOfClass(std::string_view resKey, std::string_view className) const;

    std::map<std::string, std::unique_ptr<Pooler>, std::less<>> objectPools;
    std::unordered_map<uint64_t, HandedOut> instantiatedObject2PoolerMapping;
    engine::ObjectRef<engine::SceneObject> poolRoot;

private:
    Pooler& PoolOf(std::string_view resKey) const;

    std::shared_ptr<engine::content::ContentOperation> _handle;
};

}  // namespace Managers
