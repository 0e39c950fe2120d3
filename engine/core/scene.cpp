/*
 * Keeps the loaded scenes and decides when changes to them happen. Load and unload requests are
 * checked and queued; ProcessPendingLoads carries them out in request order and marks each
 * operation done, while creating or activating a scene and moving objects to the persistent scene
 * take effect at once. `_scenes` and `_persistent` own the scenes and `_active` only points at
 * one, so code that removes a scene has to move or clear `_active` too.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/core/world_private.h"

namespace engine {

struct SceneManager::PendingOp : AsyncOperation {
    enum Kind { Load, Unload } kind;
    std::string name;
    SceneLoadMode mode = SceneLoadMode::Single;
    bool done = false;
    bool IsDone() const override { return done; }
};

void SceneManager::Register(std::string name, SceneBuilder builder) { _builders[std::move(name)] = std::move(builder); }

// The name is checked here so that a mistake throws at the caller. DoLoad relies on it:
// `_builders[name]` would insert an empty function for an unknown name.
std::shared_ptr<AsyncOperation> SceneManager::LoadScene(const std::string& name, SceneLoadMode mode) {
    if (!_builders.contains(name)) throw std::invalid_argument("Scene '" + name + "' is not registered");
    auto op = std::make_shared<PendingOp>();
    op->kind = PendingOp::Load;
    op->name = name;
    op->mode = mode;
    _pending.push_back(op);
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadScene(const std::string& name) {
    if (!GetSceneByName(name)) throw std::invalid_argument("Scene '" + name + "' is not loaded");
    auto op = std::make_shared<PendingOp>();
    op->kind = PendingOp::Unload;
    op->name = name;
    _pending.push_back(op);
    return op;
}

Scene& SceneManager::CreateScene(std::string name) {
    auto scene = std::make_unique<Scene>();
    scene->_name = std::move(name);
    scene->_handle = _nextHandle++;
    Scene& ref = *scene;
    _scenes.push_back(std::move(scene));
    if (!_active) SetActiveScene(&ref);
    return ref;
}

void SceneManager::SetActiveScene(Scene* scene) {
    if (scene == _active) return;
    SceneInfo previous = _active ? SceneInfo{_active->_name, _active->_handle} : SceneInfo{};
    _active = scene;
    Announce(previous, scene);
}

// With no next scene, handlers get an empty name and handle 0, which no managed scene has because
// handles start at 1.
void SceneManager::Announce(const SceneInfo& previous, Scene* next) {
    SceneInfo info = next ? SceneInfo{next->_name, next->_handle} : SceneInfo{};
    auto handlers = _activeChanged;  // handlers may subscribe or unsubscribe
    for (auto& [id, h] : handlers) h(previous, info);
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
    for (auto& s : _scenes)
        if (s->_name == name) return s.get();
    return nullptr;
}

std::vector<Scene*> SceneManager::LoadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : _scenes) out.push_back(s.get());
    if (_persistent && !_persistent->_roots.Empty()) out.push_back(_persistent.get());
    return out;
}

Scene& SceneManager::PersistentScene() {
    if (!_persistent) {
        _persistent = std::make_unique<Scene>();
        _persistent->_name = "Persistent";
        _persistent->_handle = _nextHandle++;
    }
    return *_persistent;
}

// Any object of a hierarchy may be passed; its root is what moves.
void SceneManager::MarkPersistent(SceneObject& object) {
    SceneObject* root = &object.GetTransform().Root()->Owner();
    Scene& persistent = PersistentScene();
    if (root->GetScene() == &persistent) return;
    // An object stores a single root place, so it has to leave the old list before it enters the
    // new one.
    if (Scene* old = root->GetScene()) old->_roots.Remove(root);
    root->SetSceneRecursive(&persistent);
    persistent._roots.PushBack(root);
    root->RefreshActiveState();
}

size_t SceneManager::SubscribeActiveSceneChanged(ActiveSceneChanged handler) {
    size_t id = _nextSubscription++;
    _activeChanged.emplace_back(id, std::move(handler));
    return id;
}

void SceneManager::UnsubscribeActiveSceneChanged(size_t id) {
    std::erase_if(_activeChanged, [id](const auto& e) { return e.first == id; });
}

void SceneManager::DoUnload(Scene* scene) {
    auto roots = scene->Roots();
    for (SceneObject* root : roots)
        if (root->IsAlive()) detail::WorldBookkeeping::DestroyNow(root);
    auto it = std::find_if(_scenes.begin(), _scenes.end(), [scene](const auto& s) { return s.get() == scene; });
    if (it == _scenes.end()) return;
    // Keeps the scene alive past the erase, because SetActiveScene still reads its name and handle
    // as the previous scene.
    auto owned = std::move(*it);
    _scenes.erase(it);
    owned->_loaded = false;
    if (_active == scene) SetActiveScene(_scenes.empty() ? nullptr : _scenes.front().get());
}

void SceneManager::DoLoad(const std::string& name, SceneLoadMode mode) {
    if (mode == SceneLoadMode::Single) {
        SceneInfo previous = _active ? SceneInfo{_active->_name, _active->_handle} : SceneInfo{};
        std::vector<Scene*> old;
        for (auto& s : _scenes) old.push_back(s.get());
        // Unload without announcing intermediate active scenes; announce previous -> new once.
        auto handlers = std::move(_activeChanged);
        _activeChanged.clear();
        // With Menu active and Hud loaded too, loading Level would otherwise announce Menu to Hud,
        // Hud to none and none to Level; listeners get only Menu to Level.
        for (Scene* s : old) DoUnload(s);
        _active = nullptr;
        Scene& scene = CreateScene(name);
        _builders[name](scene);
        _activeChanged = std::move(handlers);
        Announce(previous, &scene);
    } else {
        // An additive load keeps an existing active scene, and the switch to the new scene while
        // its builder runs is not announced.
        Scene* keep = _active;
        Scene& scene = CreateScene(name);
        _active = &scene;  // objects the builder creates without naming a scene go here
        _builders[name](scene);
        _active = keep ? keep : &scene;
    }
}

void SceneManager::ProcessPendingLoads() {
    // Requests made by builders or handlers during this pass land in the emptied queue and wait
    // for the next call.
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto& op : pending) {
        if (op->kind == PendingOp::Load) {
            DoLoad(op->name, op->mode);
        } else if (Scene* s = GetSceneByName(op->name)) {
            DoUnload(s);
        }
        op->done = true;
    }
}

// Drops everything without events. Builders and the handle counter stay, so registered scenes can
// still be loaded and later handles do not repeat earlier ones.
void SceneManager::Clear() {
    _scenes.clear();
    _persistent.reset();
    _active = nullptr;
    _pending.clear();
    _activeChanged.clear();
}

}  // namespace engine
