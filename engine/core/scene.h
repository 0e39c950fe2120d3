#pragma once
// Scenes: named sets of root objects. Loading a scene (replacing or adding) takes effect at the end of the
// frame; persistent objects survive every load; the active scene changes raise an event.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/slot_list.h"

namespace engine {

class SceneObject;

// Where a root object keeps its place in its scene's list of roots.
struct RootPlace {
    static int32_t& Of(SceneObject& object);
};

class Scene {
public:
    const std::string& Name() const { return _name; }
    int32_t Handle() const { return _handle; }
    bool IsLoaded() const { return _loaded; }
    const std::vector<SceneObject*>& Roots() const { return _roots.Items(); }

private:
    friend class SceneManager;
    friend class SceneObject;
    friend class Transform;
    friend class World;
    std::string _name;
    int32_t _handle = 0;
    bool _loaded = true;
    SlotList<SceneObject, RootPlace> _roots;
};

enum class SceneLoadMode { Single, Additive };

class SceneManager {
public:
    using SceneBuilder = std::function<void(Scene&)>;
    // Scenes are passed by name and handle: the previous one may already be unloaded.
    struct SceneInfo {
        std::string name;
        int32_t handle = 0;
    };
    using ActiveSceneChanged = std::function<void(const SceneInfo& previous, const SceneInfo& next)>;

    // A scene that can be loaded by name: the builder populates it with objects.
    void Register(std::string name, SceneBuilder builder);
    // Queues a load; it happens at the end of this frame. Unknown names throw std::invalid_argument.
    std::shared_ptr<AsyncOperation> LoadScene(const std::string& name, SceneLoadMode mode = SceneLoadMode::Single);
    // Unloads at the end of this frame (its objects are destroyed).
    std::shared_ptr<AsyncOperation> UnloadScene(const std::string& name);
    // An empty scene, loaded at once; becomes active when there is none.
    Scene& CreateScene(std::string name);

    Scene* ActiveScene() const { return _active; }
    void SetActiveScene(Scene* scene);
    Scene* GetSceneByName(std::string_view name) const;
    // Loaded scenes in load order (the persistent scene last, when it holds anything).
    std::vector<Scene*> LoadedScenes() const;
    Scene& PersistentScene();

    // Moves a root object (with its hierarchy) to the persistent scene.
    void MarkPersistent(SceneObject& object);

    size_t SubscribeActiveSceneChanged(ActiveSceneChanged handler);
    void UnsubscribeActiveSceneChanged(size_t id);

    void ProcessPendingLoads();  // engine: end of frame
    void Clear();                // unloads everything at once (world reset)

private:
    struct PendingOp;
    void DoLoad(const std::string& name, SceneLoadMode mode);
    void DoUnload(Scene* scene);
    void Announce(const SceneInfo& previous, Scene* next);

    std::unordered_map<std::string, SceneBuilder> _builders;
    std::vector<std::unique_ptr<Scene>> _scenes;
    std::unique_ptr<Scene> _persistent;
    Scene* _active = nullptr;
    int32_t _nextHandle = 1;
    std::vector<std::shared_ptr<PendingOp>> _pending;
    std::vector<std::pair<size_t, ActiveSceneChanged>> _activeChanged;
    size_t _nextSubscription = 1;
};

}  // namespace engine
