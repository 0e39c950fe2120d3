#pragma once
// The platform services as the game runs them, in one test: the manager object with the script host and
// every service manager, fresh simulated services (store ledger, events file and notification schedule in a
// temporary directory; a clock the test sets), a small Lua "app" whose service tables record every call,
// and the log captured at debug level.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/services/simulated_ads.h"
#include "engine/services/simulated_analytics.h"
#include "engine/services/simulated_attribution.h"
#include "engine/services/simulated_notifications.h"
#include "engine/services/simulated_share.h"
#include "engine/services/simulated_store.h"
#include "host/services/ads_manager.h"
#include "host/services/appsflyer_manager.h"
#include "host/services/firebase_manager.h"
#include "host/services/iap_manager.h"
#include "host/services/media_record_manager.h"
#include "host/services/music_control.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace services_test {

struct Call {
    std::string name;  // "iap.HandlePurchaseSuccess"
    std::string args;  // the arguments after the table, comma-separated (products by id)
    bool tableFirst = false;
};

struct FakeMusic : host::MusicControl {
    void PauseMusic() override { ++paused; }
    void ResumeMusic() override { ++resumed; }
    int paused = 0, resumed = 0;
};

class ServicesFixture : public ::testing::Test {
protected:
    static constexpr const char* kReceiptKey = "servicesTestReceiptKey0123456789";
    static constexpr const char* kAttributionKey = "servicesTestDevKey0123";

    void SetUp() override;
    void TearDown() override;

    // Makes the simulated services; a test may change the options first.
    virtual void InstallServices();
    void Frames(int n);
    void Lua(const std::string& chunk);
    std::vector<Call> Calls();
    std::vector<std::string> CallNames();
    void ClearCalls() { Lua("calls = {}"); }
    bool Logged(const std::string& text) const;
    std::string AllLogText() const;
    // Stops and disposes the scripts, as a game restart's cleanup does; StartScripts makes a fresh runtime
    // with the recording app.
    void RestartScripts();
    void StartScripts();

    Managers::IAPManager& Iap() { return *Managers::IAPManager::Instance(); }
    Mobile::AdsManager& Ads() { return *Mobile::AdsManager::Instance(); }
    Mobile::Analytic::FirebaseManager& Firebase() { return *Mobile::Analytic::FirebaseManager::Instance(); }
    Mobile::Analytic::AppsFlyerManager& AppsFlyer() { return *Mobile::Analytic::AppsFlyerManager::Instance(); }

    std::filesystem::path dir;
    lifecycle_support::LogCapture log;
    std::unique_ptr<engine::Engine> engine;
    int64_t now = 1'900'000'000;
    std::string backend;  // the services' back end for InstallServices; "" offline
    engine::services::SimulatedStore* store = nullptr;
    engine::services::SimulatedAdNetwork* ads = nullptr;
    engine::services::SimulatedAnalytics* analytics = nullptr;
    engine::services::SimulatedAttribution* attribution = nullptr;
    engine::services::SimulatedNotifications* notifications = nullptr;
    engine::services::SimulatedShareSheet* share = nullptr;
    FakeMusic music;
    engine::SceneObject* managers = nullptr;
};

}  // namespace services_test
