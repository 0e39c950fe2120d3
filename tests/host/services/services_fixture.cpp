/*
 * Builds a complete service stack around each test and takes it down again. SetUp goes from the
 * ground up: an empty directory, the engine, the simulated services, the manager object with its
 * components, and last the Lua app, because each layer looks up the one below. A test then drives
 * frames and Lua chunks, while calls from the managers into the scripts pile up in the global
 * table "calls" for Calls to read back. The store, the notifications and the purchase manager read
 * time through the member now, so a test moves their clock by assigning it. Static hooks and
 * settings outlive a test, so TearDown has to undo them.
 */
#include "tests/host/services/services_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <regex>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/net/http_client.h"
#include "engine/services/platform_services.h"
#include "host/boot/boot_registration.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/script/lua_manager.h"
#include "host/script/script_registration.h"
#include "host/services/notifications_sender.h"
#include "host/services/script_reports.h"
#include "host/services/services_registration.h"

namespace services_test {

namespace fs = std::filesystem;
using namespace engine::services;

namespace {

using lifecycle_support::StripColor;

// Every function of the service tables records its call; products show by id.
constexpr const char* kScripts = R"lua(
calls = calls or {}
app = { iapManager = {}, appFlyerManager = {} }
function app.CO_Cleanup() end
function app.Exit() end
local function show(v)
  if type(v) == "userdata" then
    local ok, id = pcall(function() return v.id end)
    if ok and id then return id end
    local ok2, title = pcall(function() return v.Title end)
    if ok2 and title then return title end
  end
  return tostring(v)
end
local function record(t, prefix, names)
  for _, name in ipairs(names) do
    t[name] = function(self, ...)
      local parts = {}
      for i = 1, select("#", ...) do parts[#parts + 1] = show((select(i, ...))) end
      calls[#calls + 1] = { name = prefix .. "." .. name, args = table.concat(parts, ","), tableFirst = self == t }
      local hook = hooks and hooks[prefix .. "." .. name]
      if hook then hook(...) end
    end
  end
end
record(app.iapManager, "iap", { "AddIAPProduct", "AddSubscriptionRecord", "HandlePurchaseSuccess",
  "HandlePurchaseFail", "HandlePurchaseRefused", "HandlePurchaseDeferred", "OnIAPInitialized",
  "OnIAPInitializeFailed", "OnTransactionsRestored" })
record(app.appFlyerManager, "af", { "OnConversionDataSuccess", "OnConversionDataFail", "OnAppOpenAttribution",
  "OnAppOpenAttributionFailure", "OnInviteLinkGenerated", "OnInviteLinkGeneratedFailure",
  "OnOpenStoreLinkGenerated" })
shopItems = shopItems or { coins_100 = 1, no_ads = 2, vip = 3 }
function GetShopPaymentItems()
  local d = Engine.Dictionary()
  for _, id in ipairs({ "coins_100", "no_ads", "vip", "gems_0", "gems_4" }) do
    if shopItems[id] then d:Add(id, shopItems[id]) end
  end
  return d
end
)lua";

// The shutdown state belongs to the singleton class and not to an instance, so it carries over
// from the test before and has to be cleared before new components are added.
template <class T>
void ResetShutdown() {
    ComponentSingletonBase<T>::ResetShutdownForTests();
}

}  // namespace

void ServicesFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name together keep parallel runs and neighbouring tests apart. A
    // repeated test in one process gets the same path again, hence the removal before creating it.
    dir = fs::temp_directory_path() /
          ("host-services-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);  // the leak checks must see the debug lines
    engine = std::make_unique<engine::Engine>();
    // The shared HTTP client is stepped with the engine's frames, so requests move on only while a
    // test runs frames.
    engine->AddFrameService(&engine::net::HttpClient::Default());
    // Services and settings are in place before any manager component exists, so a component that
    // reads them on being added finds them.
    InstallServices();
    host::SetMusicControl(&music);
    Settings::AdsGameId = "1234567";
    Settings::InviteLinkTemplateId = "T3st";
    Settings::AttributionDevKey = kAttributionKey;
    Settings::AttributionAppId = "0123456789";
    Managers::IAPManager::clock = [this] { return now; };

    ResetShutdown<RoutineHost>();
    ResetShutdown<Managers::LuaManager>();
    ResetShutdown<Managers::IAPManager>();
    ResetShutdown<Mobile::AdsManager>();
    ResetShutdown<Mobile::Analytic::FirebaseManager>();
    ResetShutdown<Mobile::Analytic::AppsFlyerManager>();
    ResetShutdown<Managers::AppTrackingTransparencyManager>();
    host::RegisterBootClasses();
    host::RegisterScriptClasses();
    host::RegisterServiceClasses();
    managers = engine::SceneObject::Create("Managers");
    managers->AddComponent<RoutineHost>();
    managers->AddComponent<Managers::LuaManager>();
    host::AddServiceComponents(*managers);
    // Needs the LuaManager component added above, since it goes through LuaManager::Instance().
    StartScripts();
    engine->Step(0.02);  // start steps: the notification channels
}

void ServicesFixture::InstallServices() {
    SimulatedStoreOptions storeOptions;
    storeOptions.ledgerFile = dir / "store.db";
    storeOptions.receiptKey = kReceiptKey;
    // These ids match the Lua app's default shopItems. GetShopPaymentItems also knows gems_0 and
    // gems_4, but lists them only when a test puts them into shopItems; this store does not offer
    // them.
    storeOptions.products = {{"coins_100", "100 coins", 0.99, "USD", true},
                             {"no_ads", "No ads", 2.99, "USD", true},
                             {"vip", "VIP", 4.99, "USD", true}};
    // Reads now at each call instead of copying it, so a later change by the test takes effect at
    // once.
    storeOptions.now = [this] { return now; };
    auto storeService = std::make_unique<SimulatedStore>(storeOptions);
    auto adService = std::make_unique<SimulatedAdNetwork>();
    auto analyticsService =
        std::make_unique<SimulatedAnalytics>(SimulatedAnalyticsOptions{.eventsFile = dir / "analytics.jsonl",
                                                                       .intakeAddress = backend,
                                                                       .remoteConfigAddress = backend,
                                                                       .deviceId = "services-device",
                                                                       .flushSeconds = 0});
    auto attributionService = std::make_unique<SimulatedAttribution>(
        SimulatedAttributionOptions{.address = backend, .deviceId = "services-device"});
    auto notificationService = std::make_unique<SimulatedNotifications>(
        SimulatedNotificationOptions{.stateFile = dir / "notifications.json", .now = [this] { return now; }});
    auto shareService = std::make_unique<SimulatedShareSheet>();
    // The raw pointers are taken before the moves below empty the unique pointers. Ownership
    // passes to the platform services, so these pointers are good only until the services are
    // reset or replaced.
    store = storeService.get();
    ads = adService.get();
    analytics = analyticsService.get();
    attribution = attributionService.get();
    notifications = notificationService.get();
    share = shareService.get();
    InstallPlatformServices({std::move(storeService), std::move(adService), std::move(analyticsService),
                             std::move(attributionService), std::move(notificationService), std::move(shareService)});
}

void ServicesFixture::TearDown() {
    // An exception in a routine ends up in the log instead of in the test body, so it is turned
    // into a failure here. A test that provokes such a line fails even if its own checks pass.
    for (const auto& line : log.Of(engine::LogSeverity::Exception))
        ADD_FAILURE() << "a routine, step or completion threw: " << line.text;
    host::ScriptReports::Instance().Clear();
    // The engine goes before the services, so objects that still use a service while being
    // destroyed find it installed.
    engine.reset();
    ResetPlatformServices();
    // The music object and the clock's captured this belong to the fixture, so both hooks must be
    // released before it is destroyed.
    host::SetMusicControl(nullptr);
    Managers::IAPManager::clock = nullptr;
    Settings::AdsGameId.clear();
    Settings::InviteLinkTemplateId.clear();
    Settings::AttributionDevKey.clear();
    Settings::AttributionAppId.clear();
    engine::Time::timeScale = 1;
    LogUtil::SetLevel(LogUtil::LogLevel::Warning);
    std::error_code ec;
    // The error_code form does not throw, so a directory that cannot be removed does not fail the
    // test.
    fs::remove_all(dir, ec);
}

// Each frame passes 0.02 s, so Frames(50) is one second of engine time. The member now does not
// move with it.
void ServicesFixture::Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Step(0.02);
}

// Needs a live runtime: between RestartScripts and StartScripts there is none to call.
void ServicesFixture::Lua(const std::string& chunk) {
    Managers::LuaManager::Instance()->ScriptRuntime()->DoString(chunk, "test");
}

std::vector<Call> ServicesFixture::Calls() {
    std::vector<Call> out;
    auto calls = Managers::LuaManager::Instance()->ScriptRuntime()->GetGlobal("calls").AsTable();
    // Lua arrays count from 1, so the loop includes Length(). The result is a copy that later
    // script calls do not change.
    for (int64_t i = 1; i <= static_cast<int64_t>(calls.Length()); ++i) {
        auto call = calls.Get(i).AsTable();
        out.push_back({call.Get("name").AsString(), call.Get("args").AsString(), call.Get("tableFirst").AsBool()});
    }
    return out;
}

std::vector<std::string> ServicesFixture::CallNames() {
    std::vector<std::string> names;
    for (const auto& call : Calls()) names.push_back(call.name);
    return names;
}

// Colour codes are stripped first, since they could split the searched text. Every captured line
// counts, so a match may come from an earlier step of the test.
bool ServicesFixture::Logged(const std::string& text) const {
    return std::any_of(log.Lines().begin(), log.Lines().end(),
                       [&](const auto& line) { return StripColor(line.text).find(text) != std::string::npos; });
}

std::string ServicesFixture::AllLogText() const {
    return log.AllText();
}

void ServicesFixture::RestartScripts() {
    Managers::LuaManager& lua = *Managers::LuaManager::Instance();
    // The coroutine reads its capture from this lambda object, so the lambda must stay alive until
    // the cleanup is done; a temporary would leave it with a dangling reference.
    auto cleanup = [&lua]() -> engine::Routine { co_await lua.Cleanup(); };
    lua.StartRoutine(cleanup());
    // Cleanup runs over several frames; the loop ends as soon as the runtime is gone and gives up
    // after ten frames.
    for (int i = 0; i < 10 && lua.ScriptRuntime(); ++i) engine->Step(0.02);
    // A failed ASSERT returns from this method only; the calling test runs on.
    ASSERT_EQ(lua.ScriptRuntime(), nullptr) << "the scripts did not stop";
}

void ServicesFixture::StartScripts() {
    Managers::LuaManager::Instance()->Init();
    // A fresh runtime has no "calls" table, so the script's "calls or {}" starts an empty record.
    Lua(kScripts);
}

}  // namespace services_test
