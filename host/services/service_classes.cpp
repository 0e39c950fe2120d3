/*
 * Hooks the ads, purchase, analytics, notification and tracking services into the game. Class
 * descriptions are requested, one component per running service goes on the manager object, and
 * free functions forward single start and cleanup steps to those components. Each of these
 * functions finds its service through the class's own instance lookup, so no state is kept here
 * and a step takes effect only once its component is registered.
 */
#include "host/services/service_classes.h"

#include "engine/core/scene_object.h"
#include "host/services/ads_manager.h"
#include "host/services/appsflyer_manager.h"
#include "host/services/firebase_manager.h"
#include "host/services/iap_manager.h"
#include "host/services/media_record_manager.h"
#include "host/services/notifications_sender.h"

namespace host {

// ClassOf is called for its effect and the result is dropped. The list is longer than the one in
// AddServiceComponents: Product, for instance, is described here but never added as a component.
void RegisterServiceClasses() {
    engine::ClassOf<Managers::Product>();
    engine::ClassOf<Managers::IAPManager>();
    engine::ClassOf<Mobile::AdsManager>();
    engine::ClassOf<Mobile::Analytic::FirebaseManager>();
    engine::ClassOf<Mobile::Analytic::AppsFlyerManager>();
    engine::ClassOf<Mobile::GameNotification>();
    engine::ClassOf<Mobile::GameNotificationsManager>();
    engine::ClassOf<Mobile::NotificationsSender>();
    engine::ClassOf<Managers::MediaRecordManager>();
    engine::ClassOf<Managers::ScreenshotManager>();
    engine::ClassOf<Managers::AppTrackingTransparencyManager>();
}

void AddServiceComponents(engine::SceneObject& managers) {
    managers.AddComponent<Managers::IAPManager>();
    managers.AddComponent<Mobile::AdsManager>();
    managers.AddComponent<Mobile::Analytic::FirebaseManager>();
    managers.AddComponent<Mobile::Analytic::AppsFlyerManager>();
    managers.AddComponent<Mobile::NotificationsSender>();
    managers.AddComponent<Managers::AppTrackingTransparencyManager>();
}

void AdsInit() {
    // IsRegistered guards the dereference of Instance(), so a step run before the component exists
    // is a no-op.
    if (Mobile::AdsManager::IsRegistered()) Mobile::AdsManager::Instance()->Init();
}
void IapPreload() {
    if (Managers::IAPManager::IsRegistered()) Managers::IAPManager::Instance()->Preload();
}
void AppsFlyerInit() {
    if (Mobile::Analytic::AppsFlyerManager::IsRegistered()) Mobile::Analytic::AppsFlyerManager::Instance()->Init();
}
void FirebaseInit() {
    if (Mobile::Analytic::FirebaseManager::IsRegistered()) Mobile::Analytic::FirebaseManager::Instance()->Init();
}
void IapCleanup() {
    if (Managers::IAPManager::IsRegistered()) Managers::IAPManager::Instance()->Cleanup();
}
void AppsFlyerCleanup() {
    if (Mobile::Analytic::AppsFlyerManager::IsRegistered()) Mobile::Analytic::AppsFlyerManager::Instance()->Cleanup();
}

}  // namespace host
