/*
 * Gives scripts a static, name-based view of the world's SceneManager. Each operation fetches the
 * manager from the world and forwards to it, so no state is kept here and scripts pass scene names
 * rather than scene pointers. Describe binds these functions to their script names.
 */
#include "engine/core/scene_loading.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/reflection.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

namespace engine {

namespace {

SceneManager& Scenes() {
    return World::Instance().Scenes();
}

// Loads at the end of this frame, as every load does; the operation tells when it happened.
std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string name, SceneLoadMode mode) {
    return Scenes().LoadScene(name, mode);
}
// Queues the same load as LoadSceneAsync but drops the operation, so the scene is not there yet
// when this returns.
void LoadScene(std::string name, SceneLoadMode mode) {
    Scenes().LoadScene(name, mode);
}
std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string name) {
    return Scenes().UnloadScene(name);
}
std::string ActiveSceneName() {
    Scene* active = Scenes().ActiveScene();
    return active ? active->Name() : std::string();
}
// A scene that is registered or still queued but not loaded is refused, since only loaded scenes
// are searched.
void SetActiveScene(std::string name) {
    Scene* scene = Scenes().GetSceneByName(name);
    if (!scene) throw std::invalid_argument("no loaded scene is named '" + name + "'");
    Scenes().SetActiveScene(scene);
}
bool IsSceneLoaded(std::string name) {
    return Scenes().GetSceneByName(name) != nullptr;
}
// Counts the persistent scene too once it holds a root, so one loaded scene plus one persistent
// object gives 2.
int64_t SceneCount() {
    return static_cast<int64_t>(Scenes().LoadedScenes().size());
}

}  // namespace

void SceneLoading::Describe(ClassBuilder<SceneLoading>& c) {
    c.Name("SceneManager")
        .Namespace("Engine")
        .Enum<SceneLoadMode>("LoadSceneMode",
                             {{"Single", SceneLoadMode::Single}, {"Additive", SceneLoadMode::Additive}})
        .StaticMethod("LoadScene", &LoadScene, Defaults(SceneLoadMode::Single))
        .StaticMethod("LoadSceneAsync", &LoadSceneAsync, Defaults(SceneLoadMode::Single))
        .StaticMethod("UnloadSceneAsync", &UnloadSceneAsync)
        .StaticMethod("GetActiveSceneName", &ActiveSceneName)
        .StaticMethod("SetActiveScene", &SetActiveScene)
        .StaticMethod("IsSceneLoaded", &IsSceneLoaded)
        .StaticProperty("activeSceneName", &ActiveSceneName)
        .StaticProperty("sceneCount", &SceneCount);
}

}  // namespace engine
