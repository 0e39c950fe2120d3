#pragma once
// The composition root: which subsystem provides which step of the start and cleanup routines. The order
// of the steps is GameManager's; this file only says who provides each one.
#include <memory>
#include <string_view>
#include <vector>

#include "host/boot/boot_steps.h"

namespace host {

// The steps of the full game, every subsystem of this build providing its own. Also hands the localized
// texts to the content update (the splash screen gets them from the game manager).
std::shared_ptr<BootSteps> AssembleBootSteps();

// The steps whose subsystem this build does not have yet, by name (BootStep::Name). The full build provides
// every other step; the game assembly test checks both halves.
const std::vector<std::string_view>& StepsNotYetProvided();

}  // namespace host
