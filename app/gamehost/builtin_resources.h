#pragma once
// What ships inside the executable: the first scene (with the starter) and the manager template that the
// starter instantiates once per process.
#include <memory>

#include "engine/core/object_template.h"
#include "engine/core/scene.h"

namespace gamehost {

inline constexpr const char kFirstScene[] = "Start";

// The persistent manager object: the game manager, the routine host, remote log shipping, and the
// interface root tagged "Canvas".
std::shared_ptr<engine::ObjectTemplate> MakeManagerTemplate();

// Registers the first scene: one object carrying GameStarter, which refers to `managers`.
void RegisterFirstScene(engine::SceneManager& scenes, std::shared_ptr<engine::ObjectTemplate> managers);

}  // namespace gamehost
