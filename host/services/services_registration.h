#pragma once
// The platform services' part of the game: their class descriptions, the components they need on the
// persistent manager object, and the start and cleanup steps they provide.
namespace engine {
class SceneObject;
}

namespace host {

struct BootSteps;

void RegisterServiceClasses();
// IAPManager, AdsManager, FirebaseManager, AppsFlyerManager, NotificationsSender and
// AppTrackingTransparencyManager.
void AddServiceComponents(engine::SceneObject& managers);
// AdsManager.Init, IAPManager.Preload, AppsFlyerManager.Init, FirebaseManager.Init, IAPManager.Cleanup and
// AppsFlyerManager.Cleanup; each does nothing when its component is not on the manager object.
void ProvideServiceSteps(BootSteps& steps);

}  // namespace host
