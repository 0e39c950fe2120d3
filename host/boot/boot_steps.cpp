/*
 * Reports which boot steps no subsystem has provided, by the operation names the steps carry, so
 * that the game manager can log them.
 */
#include "host/boot/boot_steps.h"

namespace host {

// A step added to BootSteps must be added to the list below too; this catches one that is not.
constexpr size_t kStepCount = 32;
// Holds because each BootStep has the same size whatever its signature; a new member that is not a
// step has to enter this sum as well.
static_assert(sizeof(BootSteps) == sizeof(std::shared_ptr<const TextSource>) + kStepCount * sizeof(BootSteps::Call),
              "BootSteps gained or lost a step: update kStepCount and the list in Unprovided()");

std::vector<std::string_view> BootSteps::Unprovided() const {
    std::vector<std::string_view> missing;
    if (!texts) missing.push_back("LocalizationManager.GetLocalizedText");
    // The fold visits the arguments from left to right, so the result keeps the order they are
    // listed in.
    auto check = [&missing](const auto&... steps) { ((steps ? void() : missing.push_back(steps.Name())), ...); };
    check(splashScreenPreload, randomTip, setProgress, startPatch, adsInit, luaInit, resourcePreload, poolPreload,
          soundPreload, localizationPreload, luaPreload, iapPreload, inputInit, appsFlyerInit, firebaseInit, openWindow,
          removeInterfaceListeners, killTweens, scriptCollect, downloadableCleanup, inputCleanup, resourceCleanup,
          poolCleanup, soundCleanup, localizationCleanup, loginCleanup, iapCleanup, appsFlyerCleanup, luaCleanup,
          clearCache, markContentGood, rollBackContent);
    return missing;
}

}  // namespace host
