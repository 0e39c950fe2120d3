#pragma once
// How the app wires the platform services in: their class descriptions, the components they need on the
// persistent manager object, and their steps of the start and cleanup routines (each a no-op until its
// component is on the manager object).
namespace engine {
class SceneObject;
}

namespace host {

void RegisterServiceClasses();
// IAPManager, AdsManager, FirebaseManager, AppsFlyerManager, NotificationsSender and
// AppTrackingTransparencyManager.
void AddServiceComponents(engine::SceneObject& managers);

// Start steps, in the start routine's order, and the cleanup steps.
void AdsInit();           // AdsManager.Init
void IapPreload();        // IAPManager.Preload
void AppsFlyerInit();     // AppsFlyerManager.Init
void FirebaseInit();      // FirebaseManager.Init
void IapCleanup();        // IAPManager.Cleanup
void AppsFlyerCleanup();  // AppsFlyerManager.Cleanup

}  // namespace host
