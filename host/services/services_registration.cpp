/*
 * Ties the platform services to the boot sequence. Class descriptions are requested first-hand
 * through ClassOf, the service components go on the manager object, and a BootSteps record
 * receives one callable per start or cleanup step. Filling the record runs nothing: each callable
 * looks its service up when it is invoked. The record may therefore be filled before or after the
 * components are added, as long as they are registered by the time a step is meant to act.
 */
#include "host/services/services_registration.h"

#include "engine/core/scene_object.h"
#include "host/boot/boot_steps.h"
#include "host/services/ads_manager.h"
#include "host/services/appsflyer_manager.h"
#include "host/services/bi_ui_interaction.h"
#include "host/services/firebase_manager.h"
#include "host/services/iap_manager.h"
#include "host/services/media_record_manager.h"
#include "host/services/notifications_sender.h"

namespace host {

// Covers more than the components added below. The UI::BI classes, Product and the media and
// screenshot managers are only described here, and no instance of them is created.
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
    engine::ClassOf<UI::BI::BIUIInteractionBase>();
    engine::ClassOf<UI::BI::BIBtnClick>();
    engine::ClassOf<UI::BI::BIToggleOn>();
}

void AddServiceComponents(engine::SceneObject& managers) {
    managers.AddComponent<Managers::IAPManager>();
    managers.AddComponent<Mobile::AdsManager>();
    managers.AddComponent<Mobile::Analytic::FirebaseManager>();
    managers.AddComponent<Mobile::Analytic::AppsFlyerManager>();
    managers.AddComponent<Mobile::NotificationsSender>();
    managers.AddComponent<Managers::AppTrackingTransparencyManager>();
}

// Assigns six fields and leaves the rest of the record alone. The lambdas capture nothing, so they
// hold no pointer to a service and stay valid whatever the lifetime of the manager object.
void ProvideServiceSteps(BootSteps& steps) {
    steps.adsInit = [] {
        // Checked at call time, not when the record is filled, and needed before Instance() is
        // dereferenced.
        if (Mobile::AdsManager::IsRegistered()) Mobile::AdsManager::Instance()->Init();
    };
    steps.iapPreload = [] {
        if (Managers::IAPManager::IsRegistered()) Managers::IAPManager::Instance()->Preload();
    };
    steps.appsFlyerInit = [] {
        if (Mobile::Analytic::AppsFlyerManager::IsRegistered()) Mobile::Analytic::AppsFlyerManager::Instance()->Init();
    };
    steps.firebaseInit = [] {
        if (Mobile::Analytic::FirebaseManager::IsRegistered()) Mobile::Analytic::FirebaseManager::Instance()->Init();
    };
    steps.iapCleanup = [] {
        if (Managers::IAPManager::IsRegistered()) Managers::IAPManager::Instance()->Cleanup();
    };
    steps.appsFlyerCleanup = [] {
        if (Mobile::Analytic::AppsFlyerManager::IsRegistered())
            Mobile::Analytic::AppsFlyerManager::Instance()->Cleanup();
    };
}

}  // namespace host
