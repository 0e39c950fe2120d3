/*
 * OnCreate instantiates the manager object from `managers` and marks it persistent; OnStart then
 * hands over the boot steps and starts the game through the GameManager.
 */
#include "host/boot/game_starter.h"

#include "engine/core/engine.h"
#include "engine/core/world.h"
#include "host/boot/game_manager.h"
#include "host/boot/settings.h"

void GameStarter::Describe(engine::ClassBuilder<GameStarter>& c) {
    c.Name("GameStarter").Base<engine::Component>().Field("managers", &GameStarter::managers);
}

void GameStarter::OnCreate() {
    if (Initialized) {
        engine::SceneObject::Destroy(&Owner());
        return;
    }
    if (!managers) throw InvalidOperationError("GameStarter has no manager template");
    engine::SceneObject* created = managers->Instantiate();
    engine::World::Instance().Scenes().MarkPersistent(*created);
}

void GameStarter::OnStart() {
    if (Initialized) return;
    // The flag goes up before StartGame, so a starter created while the game is starting already
    // sees it.
    Initialized = true;
    if (auto* e = engine::Engine::Current()) e->SetTargetFrameRate(Settings::FrameRate);
    Managers::GameManager* manager = Managers::GameManager::Instance();
    if (bootSteps) manager->UseBootSteps(bootSteps);
    manager->StartGame();
}
