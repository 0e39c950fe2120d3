#pragma once
// The component in the first scene that boots the process: it makes the persistent manager object once,
// sets the frame rate and asks the game manager to start. Later copies (the first scene loaded again)
// remove themselves and start nothing.
#include <memory>

#include "engine/core/component.h"
#include "engine/core/object_template.h"
#include "host/boot/boot_steps.h"

class GameStarter : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<GameStarter>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<GameStarter>(); }

    static inline bool Initialized = false;  // set once per process by the first starter's start step
    std::shared_ptr<engine::ObjectTemplate> managers;
    // The steps of the game's start and cleanup, handed to the game manager before it starts (the
    // composition root sets them beside `managers`).
    std::shared_ptr<const host::BootSteps> bootSteps;

protected:
    void OnCreate() override;
    void OnStart() override;
};
