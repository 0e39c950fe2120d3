#pragma once
// Localization as the composition root wires it in: the class descriptions (so templates and scripts find
// the classes by name before C++ has used them), the text source the boot screens read, and the start and
// cleanup steps.
#include <memory>

#include "host/boot/text_source.h"

namespace host {

struct BootSteps;

void RegisterLocalizationClasses();

// LocalizationManager's texts and language codes for the splash screen and the content update.
std::shared_ptr<const TextSource> MakeLocalizationTextSource();

// splashScreenPreload, localizationPreload and localizationCleanup.
void ProvideLocalizationSteps(BootSteps& steps);

}  // namespace host
