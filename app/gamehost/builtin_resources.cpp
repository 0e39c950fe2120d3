/*
 * Builds in code what would otherwise be loaded as content: a detached manager template, and a
 * first-scene builder that puts a starter holding that template into the scene.
 */
#include "app/gamehost/builtin_resources.h"

#include "host/boot/game_manager.h"
#include "host/boot/game_starter.h"
#include "host/boot/log_output_handler.h"
#include "host/boot/singleton.h"

namespace gamehost {

std::shared_ptr<engine::ObjectTemplate> MakeManagerTemplate() {
    auto managers = std::make_shared<engine::ObjectTemplate>("Managers");
    engine::SceneObject& root = managers->Root();
    root.AddComponent<Managers::GameManager>();
    root.AddComponent<RoutineHost>();
    root.AddComponent<LogOutputHandler>();
    engine::SceneObject* canvas = engine::SceneObject::CreateDetached("Canvas");
    canvas->SetTag("Canvas");
    canvas->GetTransform().SetParent(&root.GetTransform(), false);
    return managers;
}

void RegisterFirstScene(engine::SceneManager& scenes, std::shared_ptr<engine::ObjectTemplate> managers) {
    // The lambda captures the shared pointer by value, so the template stays alive as long as the
    // registered builder does, even after the caller drops its own reference.
    scenes.Register(kFirstScene, [managers](engine::Scene& scene) {
        engine::SceneObject* starterObject = engine::SceneObject::Create("GameStarter", &scene);
        // Set the reference before the object is active: the starter acts in its creation step.
        starterObject->SetActive(false);
        starterObject->AddComponent<GameStarter>()->managers = managers;
        starterObject->SetActive(true);
    });
}

}  // namespace gamehost
