/*
 * Keeps one Pooler per template name and moves copies between two states: idle on a Pooler's
 * stack, or handed out with a record in instantiatedObject2PoolerMapping. Preload builds the
 * pools, so it has to finish before a key can be found. Taking a copy writes its record, and
 * giving it back uses that record to find the right Pooler without the caller naming it. The
 * records hold plain pointers to Poolers, so they must not outlive objectPools.
 */
#include "host/assets/pool_manager.h"

#include "engine/content/content_catalog.h"
#include "engine/core/world.h"
#include "host/assets/resource_manager.h"
#include "host/boot/content_access.h"

namespace Managers {

using engine::SceneObject;

// The body reads originObj, not origin, since the parameter has already been moved from.
PoolManager::Pooler::Pooler(engine::Transform* root, std::shared_ptr<engine::ObjectTemplate> origin, int initialSize)
    : originObj(std::move(origin)), defaultRoot(root) {
    // A negative size has to become 0 before the cast, or it would turn into an enormous unsigned
    // count.
    freeInstances.reserve(initialSize > 0 ? static_cast<size_t>(initialSize) : 0);
    for (int i = 0; i < initialSize; ++i) {
        SceneObject* copy = SceneObject::Instantiate(originObj->Root(), nullptr, false);
        copy->SetName(originObj->Name());
        copy->SetActive(false);
        copy->GetTransform().SetParent(defaultRoot.Get(), true);
        freeInstances.emplace_back(copy);
    }
}

// Takes from the back of the stack, so the copy returned last is reused first. Only the position
// and the active flag are set here; other state a previous user changed on the copy is still
// there.
SceneObject* PoolManager::Pooler::Get(const engine::Vector3& pos) {
    SceneObject* copy = nullptr;
    // An idle copy someone destroyed behind the pool's back is simply dropped.
    while (!copy && !freeInstances.empty()) {
        copy = freeInstances.back().Get();
        freeInstances.pop_back();
    }
    // The new copy does not go on the stack now; it joins the idle ones when it is first freed.
    if (!copy) copy = originObj->Instantiate(defaultRoot.Get(), false);
    // Placed before it is activated, so that whatever runs on activation already finds it at pos.
    copy->GetTransform().SetPosition(pos);
    copy->SetActive(true);
    return copy;
}

// Does no checking of its own: freeing one object twice would put it on the stack twice and hand
// it to two callers. FreeInstantiateAsset prevents that by requiring a record.
void PoolManager::Pooler::Free(SceneObject* obj) {
    obj->GetTransform().SetParent(defaultRoot.Get(), true);
    obj->SetActive(false);
    freeInstances.emplace_back(obj);
}

void PoolManager::Describe(engine::ClassBuilder<PoolManager>& c) {
    c.Name("PoolManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return PoolManager::Instance(); })
        .Property("poolRoot", [](const PoolManager& p) { return p.poolRoot; })
        .Method("Preload", &PoolManager::Preload)
        .Method("Cleanup", &PoolManager::Cleanup)
        .Method("GetInstantiatedPoolAsset", &PoolManager::GetInstantiatedPoolAsset)
        .Method("FreeInstantiateAsset", &PoolManager::FreeInstantiateAsset)
        .Method("IsObjectInPool", &PoolManager::IsObjectInPool)
        .Method("GetUnInstantiatedComponent", &PoolManager::GetUnInstantiatedComponentOfClass);
}

// The root exists and is persistent before the first wait, so a scene change during the load does
// not take it away.
engine::Routine PoolManager::Preload() {
    SceneObject* root = SceneObject::Create("ObjectPool");
    poolRoot = root;
    engine::World::Instance().Scenes().MarkPersistent(*root);

    // Intersection means an asset must carry both labels to be pooled.
    auto handle =
        host::Content().LoadAssets({"prefab", "pool-asset"}, nullptr, engine::content::MergeMode::Intersection);
    co_await handle;
    if (handle->Succeeded()) {
        for (const auto& asset : handle->Result()) {
            auto origin = std::dynamic_pointer_cast<engine::ObjectTemplate>(asset);
            if (!origin) continue;
            if (!poolRoot) throw std::logic_error("the ObjectPool root was destroyed while the pools were loading");
            // Copied now because origin is moved into the Pooler below, while the name is still
            // needed as key and in the error text.
            const std::string name = origin->Name();
            // The copy is made before the name is checked, so a refused duplicate leaves its copy under the root,
            // where Cleanup releases it with the rest.
            auto pooler = std::make_unique<Pooler>(&poolRoot->GetTransform(), std::move(origin), 1);
            if (!objectPools.try_emplace(name, std::move(pooler)).second)
                throw std::invalid_argument("An item with the same key has already been added. Key: " + name);
        }
    }
    // A load that failed also gets here, so that Cleanup can give its handle back.
    _handle = handle;
}

// Records go first because they point into the pools that the next line destroys.
void PoolManager::Cleanup() {
    instantiatedObject2PoolerMapping.clear();
    objectPools.clear();
    if (SceneObject* root = poolRoot.Get()) {
        engine::Transform& rootTransform = root->GetTransform();
        while (rootTransform.ChildCount() > 0) {
            engine::Transform* child = rootTransform.GetChild(0);
            // Detaching is what lowers ChildCount, so taking child 0 each time reaches every child
            // and the loop ends.
            child->SetParent(nullptr, true);
            ResourceManager::Instance().ReleaseInstance(&child->Owner());
        }
        SceneObject::Destroy(root);
    }
    poolRoot.Reset();
    if (_handle && host::HasContent()) host::Content().Release(_handle);
    _handle.reset();
}

PoolManager::Pooler& PoolManager::PoolOf(std::string_view resKey) const {
    auto it = objectPools.find(resKey);
    if (it == objectPools.end()) throw std::runtime_error("Invalid Search Key: " + std::string(resKey));
    return *it->second;
}

SceneObject* PoolManager::GetInstantiatedPoolAsset(std::string_view resKey, engine::Vector3 pos) {
    Pooler& pooler = PoolOf(resKey);
    SceneObject* copy = pooler.Get(pos);
    instantiatedObject2PoolerMapping[copy->InstanceId()] = {copy, &pooler};
    return copy;
}

// A null object is treated like one without a record. The record is erased before the copy goes
// back, so a second return of the same copy throws.
void PoolManager::FreeInstantiateAsset(SceneObject* go) {
    auto it = go ? instantiatedObject2PoolerMapping.find(go->InstanceId()) : instantiatedObject2PoolerMapping.end();
    if (it == instantiatedObject2PoolerMapping.end() || it->second.object.Get() != go)
        throw std::runtime_error("No Pooler Record Found for the GameObject: " +
                                 (go ? go->Name() : std::string("null")));
    Pooler* pooler = it->second.pooler;
    instantiatedObject2PoolerMapping.erase(it);
    pooler->Free(go);
}

// True only for a copy that is handed out at the moment; an idle copy has no record and gives
// false.
bool PoolManager::IsObjectInPool(const SceneObject* go) const {
    if (!go) return false;
    auto it = instantiatedObject2PoolerMapping.find(go->InstanceId());
    return it != instantiatedObject2PoolerMapping.end() && it->second.object.Get() == go;
}

// An unknown key throws before the class name is looked at, while an unknown class gives null. The
// first component in order that is of the class, or derives from it, is returned.
engine::Component* PoolManager::GetUnInstantiatedComponentOfClass(std::string_view resKey,
                                                                  std::string_view className) const {
    const SceneObject& root = PoolOf(resKey).originObj->Root();
    const engine::ClassDescription* wanted = engine::ClassRegistry::Instance().Find(className);
    if (!wanted) return nullptr;
    for (size_t i = 0; i < root.ComponentCount(); ++i) {
        engine::Component* c = root.ComponentAt(i);
        if (!c->IsBeingDestroyed() && c->Class().IsA(*wanted)) return c;
    }
    return nullptr;
}

}  // namespace Managers
