// Local notifications (channels, the sender's defaults, delivery while running and while away) and sharing
// and recording (localized texts with parameters, outcomes in the log, the recorded GIF).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <map>

#include "engine/core/application.h"
#include "engine/services/platform_services.h"
#include "host/script/lua_manager.h"
#include "host/services/media_record_manager.h"
#include "host/services/notifications_sender.h"
#include "tests/host/services/services_fixture.h"

namespace services_test {
namespace {

using namespace engine::services;

// These tests steer the simulated notification service through two handles: the sender component
// on the manager object, and the fixture's own pointer for looking at the schedule.
class NotificationsTest : public ServicesFixture {
protected:
    Mobile::NotificationsSender& Sender() { return *managers->GetComponent<Mobile::NotificationsSender>(); }
};

// The list comparison covers order as well as content: the ids come out alphabetically, so
// news_channel2 stands before reminder_channel1 despite its number.
TEST_F(NotificationsTest, TheSenderFilesUnderTheGameChannelAndLeavesAnUnsetBadgeUnset) {
    std::vector<std::string> channels;
    for (const auto& c : notifications->Channels()) channels.push_back(c.id + "/" + c.name);
    EXPECT_EQ(channels, (std::vector<std::string>{"game_channel0/Default Game Channel", "news_channel2/News Channel",
                                                  "reminder_channel1/Reminder Channel"}));
    // An empty channel argument lands in game_channel0, and an absent badge must stay absent;
    // turned into 0 it would be a real badge value.
    ASSERT_TRUE(Sender().SendNotification("Hi", "Come back", now + 60, std::nullopt, true, ""));
    ASSERT_TRUE(Sender().SendNotification("News", "Patch", now + 60, 3, false, "news_channel2"));
    // An unknown channel is refused with false and leaves nothing in the schedule, which is why
    // the count below is 2 and not 3.
    EXPECT_FALSE(Sender().SendNotification("Bad", "Channel", now + 60, std::nullopt, false, "no_channel"));
    // Both accepted notifications are due in the same second, so the indexes below depend on equal
    // times keeping the order of sending.
    const auto pending = notifications->Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].group, "game_channel0");
    EXPECT_FALSE(pending[0].badgeNumber.has_value());
    EXPECT_TRUE(pending[0].reschedule);
    EXPECT_EQ(pending[1].badgeNumber, 3);
}

TEST_F(NotificationsTest, DueNotificationsReachTheScriptsWhileRunningAndAreListedAtTheNextStartOtherwise) {
    // TestSendNotification counts from the system clock, so the simulated clock has to start there
    // too. Left at the fixture's 1'900'000'000, it could be far past the test notification's time
    // and make it due in the first frame.
    now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Lua(R"(
      delivered = {}
      local m = Mobile.GameNotificationsManager.Instance
      m:SetDeliveredCallback(function(n) delivered[#delivered + 1] = n.Title .. "@" .. n.Group end)
      local n = m:CreateNotification()
      n.Title = "Daily reward" n.Body = "Your coins wait" n.DeliveryTime = Mobile.GameNotificationsManager.Now + 5
      scheduled = m:ScheduleNotification(n)
    )");
    Sender().TestSendNotification();  // ten seconds ahead, by the system clock
    EXPECT_EQ(notifications->Pending().size(), 2u);
    // The simulated clock stands still during these frames, so with 5 and 10 seconds to go neither
    // notification may reach the callback.
    Frames(2);
    EXPECT_TRUE(Managers::LuaManager::Instance()->ScriptRuntime()->GetGlobal("delivered").AsTable().Length() == 0);

    // The game ends; the device's clock moves on; the next start finds both in the tray.
    const int64_t later =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        11;
    // The running service steps aside before a second one opens the same state file; the fixture's
    // notifications pointer is not used after this.
    InstallNotifications(nullptr);
    // The schedule has to come from the file alone. If the test notification was sent at T it is
    // due at T+10, and this clock reads at least T+11, so both are overdue.
    SimulatedNotifications next({dir / "notifications.json", [later] { return later; }});
    const auto away = next.TakeDeliveredWhileAway();
    // The order is by due time: the script's notification at 5 seconds comes before the sender's
    // at 10.
    ASSERT_EQ(away.size(), 2u);
    EXPECT_EQ(away[0].title, "Daily reward");
    EXPECT_EQ(away[1].title, "Test Title");
    EXPECT_EQ(away[1].body, "Test Description");
    EXPECT_EQ(away[1].group, "game_channel0");
    EXPECT_TRUE(next.Pending().empty());
}

TEST_F(NotificationsTest, ANotificationDueWhileRunningIsDeliveredToTheScriptsInThatFrame) {
    Lua(R"(
      delivered = {}
      local m = Mobile.GameNotificationsManager.Instance
      m:SetDeliveredCallback(function(n) delivered[#delivered + 1] = n.Title end)
    )");
    ASSERT_TRUE(Sender().SendNotification("Soon", "b", now + 30));
    // One frame runs before the due time, then the clock lands exactly on it: a delivery time
    // equal to now already counts as due, and a single frame carries it to the script.
    Frames(1);
    now += 30;
    Frames(1);
    auto delivered = Managers::LuaManager::Instance()->ScriptRuntime()->GetGlobal("delivered").AsTable();
    ASSERT_EQ(delivered.Length(), 1u);
    EXPECT_EQ(delivered.Get(1).AsString(), "Soon");
    EXPECT_EQ(notifications->Delivered().size(), 1u);
    Sender().CancelAllNotifications();
    EXPECT_TRUE(notifications->Pending().empty());
}

// The text lookup is a static hook that outlives a test, so this class sets it for each test and
// takes it away again.
class ShareTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        engine::Application::persistentDataPath = dir.string();
        // An unknown key comes back as "#key", so a text that was not found shows up plainly in
        // what was shared.
        Managers::MediaRecordManager::textLookup = [this](std::string_view key) {
            auto it = texts.find(std::string(key));
            return it != texts.end() ? it->second : "#" + std::string(key);
        };
    }
    void TearDown() override {
        // The hook captures this test and reads its map, so it must go before the test object
        // does.
        Managers::MediaRecordManager::textLookup = nullptr;
        ServicesFixture::TearDown();
    }
    std::map<std::string, std::string> texts;
    Managers::MediaRecordManager& Media() { return Managers::MediaRecordManager::Instance(); }
    // Reduces each share to one string: its first text, or its first file when it carries no text.
    // A share with neither makes at(0) throw.
    std::vector<std::string> Shared() {
        std::vector<std::string> out;
        for (const auto& p : share->Shares()) out.push_back(p.texts.empty() ? p.files.at(0) : p.texts.at(0));
        return out;
    }
};

TEST_F(ShareTest, SharedTextsAreLocalizedFilledAndTheirOutcomeLogged) {
    texts["invite_text"] = "Join me in {0}!";
    // Outcomes are used up in the order of the shares that reach the sheet, so the invitation is
    // Shared and the missing key Cancelled.
    share->Outcomes().Queue({ShareResult::Shared});
    share->Outcomes().Queue({ShareResult::Cancelled});
    // Three parameter cases: a list fills {0}, nil shares the text as it is, and an empty list
    // still goes through filling, fails on {0} and shares nothing.
    Lua(R"(
      local m = Managers.MediaRecordManager.Instance
      m:ShareLink("invite_text", { "the arena" })
      m:ShareLink("missing_key", nil)
      m:ShareLink("invite_text", {})
    )");
    Frames(4);
    EXPECT_EQ(Shared(), (std::vector<std::string>{"Join me in the arena!", "#missing_key"}));
    EXPECT_TRUE(Logged("Successfully shared items: True"));
    EXPECT_TRUE(Logged("Successfully shared items: False"));
    EXPECT_TRUE(Logged("ShareLink: the text of \"invite_text\" does not fit its 0 parameter(s)"))
        << "an empty list fills nothing: {0} has no value";
}

TEST_F(ShareTest, AFormatIndexPastTheParametersIsAnErrorLineAndAFailedShareIsLogged) {
    texts["two"] = "{0} and {1}";
    // With one parameter only index 0 exists, so {1} cannot be filled. The error must end in the
    // log inside ShareText and nothing may reach the sheet.
    EXPECT_NO_THROW(Media().ShareText("two", std::vector<std::string>{"one"}));
    EXPECT_TRUE(Logged("ShareLink: the text of \"two\" does not fit its 1 parameter(s)"));
    EXPECT_TRUE(share->Shares().empty());
    share->Outcomes().Queue({ShareResult::Failed, "the sheet crashed"});
    // Both indexes now have values, so the share gets as far as the sheet and meets the queued
    // failure, whose message the log repeats.
    Media().ShareText("two", std::vector<std::string>{"one", "two"});
    Frames(3);
    EXPECT_TRUE(Logged("Share failed: the sheet crashed"));
    Media().ShareGif();  // nothing recorded
    EXPECT_TRUE(Logged("ShareGif: nothing has been recorded yet"));
}

TEST_F(ShareTest, ARecordingBecomesAnAnimatedGifOf640By480ThatCanBeShared) {
    Media().StartRecording();
    EXPECT_TRUE(Logged("StartRecording: this build has no frame source to record from"));
    // The source is deliberately not 640 by 480: the GIF's size must not follow the size of the
    // frames.
    auto source = std::make_shared<TestFrameSource>(320, 200);
    Managers::MediaRecordManager::SetFrameSource(source);
    Media().StartRecording();
    // 24 frames give 24 / 6 = 4 captures, the number expected from the source and again as images
    // in the file.
    Frames(6 * 4);  // a capture every sixth frame
    Media().StopRecording();
    // The source is held statically and would leak into later tests. The test's own shared pointer
    // keeps it readable for the count below.
    Managers::MediaRecordManager::SetFrameSource(nullptr);
    ASSERT_FALSE(Media().lastRecordedGifPath.empty());
    EXPECT_EQ(source->Captured(), 4);

    int error = 0;
    GifFileType* gif = DGifOpenFileName(Media().lastRecordedGifPath.c_str(), &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    // Opening reads only the header; the images and their extension blocks are there after the
    // slurp, so it must come before the checks on them.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 640);
    EXPECT_EQ(gif->SHeight, 480);
    EXPECT_EQ(gif->ImageCount, 4);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
    // GIF delays are in hundredths of a second, so 10 shows each image for 0.1 s.
    EXPECT_EQ(gcb.DelayTime, 10);
    DGifCloseFile(gif, &error);

    Media().ShareGif();
    Frames(3);
    EXPECT_EQ(Shared(), (std::vector<std::string>{Media().lastRecordedGifPath}));
    EXPECT_TRUE(Logged("Successfully shared items: True"));
}

}  // namespace
}  // namespace services_test
