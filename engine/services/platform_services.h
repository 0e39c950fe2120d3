#pragma once
// The store, ads, analytics, attribution, local notifications, share sheet and recorder of this process.
// The app installs the simulated set configured by platform.json at start-up; tests install their own, one
// service at a time. Until one is installed, the first use makes the simulated service with its defaults
// (in memory, offline).
#include <filesystem>
#include <memory>
#include <string>

#include "engine/services/ads.h"
#include "engine/services/analytics.h"
#include "engine/services/attribution.h"
#include "engine/services/notifications.h"
#include "engine/services/recorder.h"
#include "engine/services/share.h"
#include "engine/services/store.h"

namespace engine::services {

struct PlatformServices {
    std::unique_ptr<Store> store;
    std::unique_ptr<AdNetwork> ads;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<AttributionService> attribution;
    std::unique_ptr<NotificationManager> notifications;
    std::unique_ptr<ShareSheet> share;
};

struct SimulatedServiceOptions {
    std::string deviceId;
    std::filesystem::path dataDir;  // the store's ledger, the events file, the notification schedule
    std::string receiptKey;         // signs store receipts; never logged
    std::string backendAddress;     // the dev server standing in for the services' back ends; "" offline
};

// Sections of platform.json, each optional; O is an outcome object or an array of them (used once each):
//   "store":        {"receiptKey", "subscriptionSeconds",
//                    "products": [{"id", "title", "price", "currency", "available"}],
//                    "initialize": {"result": "success"|"unavailable"|"noProducts"|"appNotKnown", "frames"},
//                    "purchase": O = {"result": "success"|"cancel"|"failed"|"deferred", "reason", "description",
//                                     "approve", "frames", "approvalFrames"},
//                    "restore": {"result": "success"|"failed", "frames"}}
//   "ads":          {"initialize": {"result": "success"|"failed", "error", "message", "frames"},
//                    "load": {"result": "loaded"|"noFill"|"failed", "error", "message", "frames"},
//                    "show": {"result": "rewarded"|"closed"|"failed"|"stuck", "error", "message", "frames"}}
//   "analytics":    {"dependencies": "Available"|"UnavailableMissing"|..., "intake", "remoteConfig",
//                    "batchSize"}
//   "attribution":  {"address", "conversionData" (object), "appOpen" (object), "inviteFails"}
//   "share":        {"result": "shared"|"cancelled"|"failed", "error", "frames"} (or an array)
// Addresses default to the options' back end. Throws std::runtime_error naming the file and the member.
PlatformServices MakeSimulatedPlatformServices(const std::filesystem::path& platformJson,
                                               const SimulatedServiceOptions& options);
// Installs each service of `services` that is set.
void InstallPlatformServices(PlatformServices services);

Store& CurrentStore();
AdNetwork& CurrentAdNetwork();
AnalyticsService& CurrentAnalytics();
AttributionService& CurrentAttribution();
NotificationManager& CurrentNotifications();
ShareSheet& CurrentShareSheet();
GifRecorder& CurrentRecorder();
void InstallStore(std::unique_ptr<Store> store);
void InstallAdNetwork(std::unique_ptr<AdNetwork> ads);
void InstallAnalytics(std::unique_ptr<AnalyticsService> analytics);
void InstallAttribution(std::unique_ptr<AttributionService> attribution);
void InstallNotifications(std::unique_ptr<NotificationManager> notifications);
void InstallShareSheet(std::unique_ptr<ShareSheet> share);
// Forgets every installed service (the next use makes a default one).
void ResetPlatformServices();

}  // namespace engine::services
