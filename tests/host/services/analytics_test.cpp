// FirebaseManager and AppsFlyerManager against the simulated clients and, for the remote configuration,
// analytics intake and attribution, the dev server on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/script/host_dictionary.h"
#include "engine/services/platform_services.h"
#include "host/services/script_reports.h"
#include "tests/host/lifecycle_support/frame_driver.h"
#include "tests/host/services/services_fixture.h"
#include "tools/devserver/dev_server.h"

namespace services_test {
namespace {

using namespace engine::services;
using engine::script::HostDictionary;

// Tests start with the simulated clients of the base fixture. Those that need a back end call
// UseDevServer before Init, so that the managers work with the replaced clients from their first
// call.
class AnalyticsTest : public ServicesFixture {
protected:
    // Analytics and attribution with the dev server as their back end.
    void UseDevServer() {
        // Port 0 lets the system pick a free port, and Start returns the one actually in use, so
        // parallel test runs do not collide.
        const int port = server.Start({.root = dir,
                                       .port = 0,
                                       .verifyKey = "devKey0123456789abcdefghijklmnop",
                                       .receiptKey = kReceiptKey,
                                       .attributionKey = kAttributionKey});
        const std::string address = "http://127.0.0.1:" + std::to_string(port);
        auto a = std::make_unique<SimulatedAnalytics>(SimulatedAnalyticsOptions{.eventsFile = dir / "analytics.jsonl",
                                                                                .intakeAddress = address,
                                                                                .remoteConfigAddress = address,
                                                                                .deviceId = "services-device",
                                                                                .flushSeconds = 0});
        // Installing hands over ownership, so the raw pointer is taken before the move. The
        // fixture's member has to be reassigned as well, or the tests would go on inspecting the
        // earlier client.
        analytics = a.get();
        InstallAnalytics(std::move(a));
        auto b = std::make_unique<SimulatedAttribution>(
            SimulatedAttributionOptions{.address = address, .deviceId = "services-device"});
        attribution = b.get();
        InstallAttribution(std::move(b));
    }
    // The two frames let the dependency check answer before a test sends anything.
    void StartFirebase() {
        Firebase().Init();
        Frames(2);
    }
    // Replies over loopback take an unknown number of frames, so this steps until the condition
    // holds instead of counting frames. Callers assert the result, because a false means the reply
    // did not come.
    bool Pump(const std::function<bool()>& done) { return lifecycle_support::StepUntil(*engine, done); }
    // Flushes first, so that events still buffered are in the file. The whole file is read on each
    // call, so the lines add up over a test.
    std::vector<std::string> EventLines() {
        analytics->Flush();
        std::ifstream in(dir / "analytics.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void TearDown() override {
        // The base goes first, while the server still listens, so that a request sent during
        // teardown does not meet a closed port.
        ServicesFixture::TearDown();
        server.Stop();
    }
    devserver::DevServer server;
};

TEST_F(AnalyticsTest, InitRunsOnceAndAFailedDependencyCheckLeavesEveryCallQuiet) {
    // Set as the default and not queued, so a repeated check would fail the same way and show up
    // as an extra call in the count below.
    analytics->DependencyOutcomes().SetDefault({DependencyStatus::UnavailableMissing});
    Lua("REMOTE_CONFIG = { daily_bonus = 50, shop_open = true }");
    StartFirebase();
    Firebase().Init();
    EXPECT_TRUE(Logged("Could not resolve all Firebase dependencies: UnavailableMissing"));
    // Taken after both Init calls, so a count of one proves that the second did not check again.
    // The three calls that follow must leave it unchanged.
    const size_t calls = analytics->Calls().size();
    EXPECT_EQ(calls, 1u) << "only the dependency check";
    Firebase().SendSimpleAnalyticsEvent("click");
    Firebase().SetUserId("player-77");
    Firebase().SetUseProperty("tier", "gold");
    EXPECT_EQ(analytics->Calls().size(), calls);
    EXPECT_EQ(Firebase().GetRemoteLong("daily_bonus"), 50) << "the scripts' defaults still answer";
    EXPECT_TRUE(Firebase().GetRemoteBoolean("shop_open"));
}

TEST_F(AnalyticsTest, AValueOfAnUnsupportedKindDropsOnlyThatParameter) {
    StartFirebase();
    // The integer, the fraction and the text are kept, while the boolean is logged and left out.
    // The event itself still goes out with three parameters, and an empty dictionary still
    // produces an event.
    Lua(R"(
      local d = Engine.Dictionary()
      d:Add("level", 7) d:Add("ratio", 0.5) d:Add("name", "shop") d:Add("sound", true)
      Mobile.Analytic.FirebaseManager.Instance:SendAnalyticsEventParameters("ui_interact", d)
      Mobile.Analytic.FirebaseManager.Instance:SendAnalyticsEventParameters("empty", Engine.Dictionary())
    )");
    EXPECT_TRUE(Logged("Incorrect Value Type => True for key sound"));
    const auto lines = EventLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"("event":"ui_interact","params":{"level":7,"ratio":0.5,"name":"shop"})"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(R"("event":"empty","params":{})"), std::string::npos) << lines[1];
}

TEST_F(AnalyticsTest, EventsReachTheIntakeInBatchesAndTheUserIdOnlyAsADigest) {
    UseDevServer();
    StartFirebase();
    for (int i = 0; i < 5; ++i) Firebase().SendAnalyticsEventInt("click", "button", i);
    Firebase().SetUserId("player-77");
    analytics->Flush();
    const auto lines = server.Backends().AnalyticsLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[4].find(R"("params":{"button":4})"), std::string::npos);
    // The local events file is checked too, since the plain id must not appear there either.
    for (const auto& line : EventLines()) EXPECT_EQ(line.find("player-77"), std::string::npos);
    EXPECT_NE(lines[5].find("userIdDigest"), std::string::npos);
}

TEST_F(AnalyticsTest, RemoteValuesComeFromTheServerOverTheScriptsDefaults) {
    UseDevServer();
    server.Backends().SetRemoteConfig({{"daily_bonus", "75"}});
    // daily_bonus is set on both sides and the server's 75 must win. welcome exists only in the
    // scripts, so its default has to survive the fetch.
    Lua("REMOTE_CONFIG = { daily_bonus = 50, welcome = 'hi' }");
    Firebase().Init();
    ASSERT_TRUE(Pump([&] { return Logged("Remote data loaded and ready (last fetch time "); }));
    EXPECT_TRUE(Logged("RemoteConfig configured and ready!"));
    EXPECT_EQ(Firebase().GetRemoteLong("daily_bonus"), 75);
    EXPECT_EQ(Firebase().GetRemoteString("welcome"), "hi");
}

TEST_F(AnalyticsTest, AThrottledFetchNamesTheEndAndActivatesNothing) {
    UseDevServer();
    // Milliseconds since the Unix epoch: 4,102,444,800 seconds is midnight UTC on the first day of
    // 2100, the time the log line below must show.
    const int64_t until = 4'102'444'800'000;  // 2100-01-01
    server.Backends().SetRemoteConfig({{"daily_bonus", "75"}}, until);
    Lua("REMOTE_CONFIG = { daily_bonus = 50 }");
    Firebase().Init();
    ASSERT_TRUE(Pump([&] { return Logged("Fetch throttled until "); }));
    EXPECT_TRUE(Logged("Fetch throttled until 2100-01-01 00:00:00"));
    EXPECT_EQ(Firebase().GetRemoteLong("daily_bonus"), 50);
    // Without an activation the server's 75 is not taken over, which is why the value above is
    // still the default of 50.
    for (const auto& c : analytics->Calls()) EXPECT_NE(c.kind, SimulatedAnalytics::CallKind::Activate);
    const size_t before = analytics->Calls().size();
    bool failed = false;
    // Asks the client directly, past the manager. The callback reports a failure within two
    // frames, and the call list grows by the fetch alone.
    CurrentAnalytics().Fetch(0, [&](FetchTaskStatus s) { failed = s == FetchTaskStatus::Failed; });
    Frames(2);
    EXPECT_TRUE(failed) << "no request while throttled";
    EXPECT_EQ(analytics->Calls().size(), before + 1);
}

TEST_F(AnalyticsTest, AttributionStartsOnceFeedsTheTokenAndForwardsConversionData) {
    UseDevServer();
    AppsFlyer().Init();
    AppsFlyer().Init();
    // The first call recorded from the scripts is the conversion report, so waiting for it also
    // waits for the server's answer to the start.
    ASSERT_TRUE(Pump([&] { return !Calls().empty(); }));
    EXPECT_EQ(attribution->CallCount(SimulatedAttribution::CallKind::Initialize), 1u);
    EXPECT_TRUE(attribution->HasDevKey());
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"af.OnConversionDataSuccess"}));
    EXPECT_TRUE(attribution->HasUninstallToken());
    EXPECT_TRUE(Logged("Update Server Uninstall Token"));
    // Two Init calls must leave a single entry at the server. The purchase event sent below then
    // becomes the second.
    ASSERT_EQ(server.Backends().Attribution().size(), 1u);
    EXPECT_EQ(server.Backends().Attribution()[0].name, "0123456789");

    Lua(R"(
      local v = Engine.Dictionary() v:Add("coins", "100")
      Mobile.Analytic.AppsFlyerManager.Instance:SendEvent("af_purchase", v)
    )");
    ASSERT_TRUE(Pump([&] { return server.Backends().Attribution().size() == 2; }));
    EXPECT_EQ(server.Backends().Attribution()[1].name, "af_purchase");
    // Read at the end, so the search covers both the start and the event. Neither the key nor the
    // messaging token may appear.
    const std::string all = AllLogText();
    EXPECT_EQ(all.find(kAttributionKey), std::string::npos);
    EXPECT_EQ(all.find("sim-messaging-token"), std::string::npos);
}

TEST_F(AnalyticsTest, LinkReportsCallTheScriptsFirstAndConversionReportsLogFirst) {
    AppsFlyer().Init();
    Frames(3);
    attribution->SetDebug(true);  // its log lines go to the engine log, where the order shows
    // The hooks run when the scripts receive the named report. They write to the same log as the
    // attribution client, so one list of lines shows the order of both.
    Lua(R"(hooks = { ["af.OnInviteLinkGenerated"] = function() LogUtil.Error("script: link") end,
                     ["af.OnConversionDataSuccess"] = function() LogUtil.Error("script: conversion") end })");
    // Drops the lines from the set-up, so that only those of the two reports below are sorted.
    log.Clear();
    AppsFlyer().onInviteLinkGenerated("https://invite.simulated.invalid/T3st?x=1");
    AppsFlyer().onConversionDataSuccess(R"({"af_status":"Organic"})");
    std::vector<std::string> order;
    // Keeps script lines and lines that begin with the attribution prefix. A prefixed line that
    // does not mention the invite link counts as the conversion log, so an additional attribution
    // line would break the expected order.
    for (const auto& line : log.Lines())
        if (line.text.find("script: ") != std::string::npos || line.text.rfind("[attribution]", 0) == 0)
            order.push_back(line.text.find("script: link") != std::string::npos            ? "script link"
                            : line.text.find("script: conversion") != std::string::npos    ? "script conversion"
                            : line.text.find("onInviteLinkGenerated") != std::string::npos ? "log link"
                                                                                           : "log conversion");
    EXPECT_EQ(order, (std::vector<std::string>{"script link", "log link", "log conversion", "script conversion"}));
}

TEST_F(AnalyticsTest, ReportsDuringARestartAreHeldForTheNewScripts) {
    AppsFlyer().Init();
    Frames(3);
    // From here until StartScripts there are no scripts to take a report. The two sent in between
    // must wait in ScriptReports, even after frames have passed.
    RestartScripts();
    AppsFlyer().Cleanup();
    AppsFlyer().onInviteLinkGenerated("https://invite.simulated.invalid/T3st");
    AppsFlyer().onConversionDataSuccess(R"({"af_status":"Organic"})");
    Frames(2);
    EXPECT_EQ(host::ScriptReports::Instance().Held(), 2u);
    StartScripts();
    // Empties the record after the new scripts have started but before the frame that delivers the
    // held reports, so only those two are counted, in the order they arrived.
    Lua("calls = {}");
    Frames(1);
    EXPECT_EQ(host::ScriptReports::Instance().Held(), 0u);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"af.OnInviteLinkGenerated", "af.OnConversionDataSuccess"}));
    for (const Call& c : Calls()) EXPECT_TRUE(c.tableFirst) << c.name;
}

}  // namespace
}  // namespace services_test
