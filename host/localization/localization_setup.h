#pragma once
// What the app calls to wire localization in: the class descriptions (so templates and scripts find the
// classes by name before C++ has used them) and the start and cleanup steps of the boot sequence.
#include "host/boot/boot_services.h"

namespace host {

void RegisterLocalizationClasses();

// splashScreenPreload, localizedText, languageCode, localizationPreload and localizationCleanup.
void BindLocalizationServices(BootServices& services);

}  // namespace host
