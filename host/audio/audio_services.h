#pragma once
// How the app wires the sound service in: its class descriptions (templates and scripts) and its start and
// cleanup steps. The steps need a SoundManager on the persistent manager object, as every component
// singleton does.
#include <functional>

#include "engine/core/routine.h"

namespace host {

void RegisterAudioClasses();

struct AudioSteps {
    std::function<engine::Routine()> preload;  // SoundManager.Preload
    std::function<void()> cleanup;             // SoundManager.Cleanup
};
AudioSteps AudioBootSteps();

}  // namespace host
