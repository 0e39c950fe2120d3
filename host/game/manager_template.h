#pragma once
// The objects the game boots from: the first scene (with the starter) and the manager template that the
// starter instantiates once per process.
#include <memory>

#include "engine/core/object_template.h"
#include "engine/core/scene.h"
#include "host/boot/boot_steps.h"

namespace host {

inline constexpr const char kFirstScene[] = "Start";

// The persistent manager object: the game manager, the routine host, remote log shipping, the pools, login
// and the identity providers, the script host, and the interface root tagged "Canvas" with the splash screen.
std::shared_ptr<engine::ObjectTemplate> MakeManagerTemplate();

// Registers the first scene: one object carrying GameStarter, which refers to `managers` and hands `steps`
// to the game manager before it starts.
void RegisterFirstScene(engine::SceneManager& scenes, std::shared_ptr<engine::ObjectTemplate> managers,
                        std::shared_ptr<const BootSteps> steps);

}  // namespace host
