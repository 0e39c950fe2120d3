// The interaction trackers: one "ui_interact" event per click or switch to on, built from the scripts'
// common analytics data, as the events file of the simulated analytics shows it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/toggle.h"
#include "host/boot/build_configuration.h"
#include "host/services/bi_ui_interaction.h"
#include "tests/host/services/services_fixture.h"

namespace services_test {
namespace {

class UiInteractionTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        Firebase().Init();
        Frames(2);
        saved = host::BuildConfiguration::Instance().apkSetting;
        auto apk = std::make_shared<APKSetting>();
        apk->serverType = ServerType::LIVE;
        apk->opid = OPID::Android_Global;
        host::BuildConfiguration::Instance().apkSetting = apk;
        // The scripts hand out the same dictionary on every call.
        Lua(R"(
          common = Engine.Dictionary()
          common:Add("admin", false) common:Add("level", 12) common:Add("ui_name", "stale")
          app.gameManager = { GetBICommonData = function() return common end }
        )");
    }
    void TearDown() override {
        host::BuildConfiguration::Instance().apkSetting = saved;
        ServicesFixture::TearDown();
    }
    std::vector<std::string> EventLines() {
        analytics->Flush();
        std::ifstream in(dir / "analytics.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("\"ui_interact\"") != std::string::npos) lines.push_back(line);
        return lines;
    }
    std::shared_ptr<APKSetting> saved;
};

TEST_F(UiInteractionTest, EachClickSendsTheCommonDataWithoutAdminAndTheScriptsKeepTheirs) {
    engine::SceneObject* shop = engine::SceneObject::Create("ShopButton");
    auto* button = shop->AddComponent<engine::ui::Button>();
    int clicks = 0;
    auto* tracker = shop->AddComponent<UI::BI::BIBtnClick>();
    tracker->uniqueName = "shop_open";
    button->onClick.AddListener([&] { ++clicks; });
    button->Press();
    button->Press();
    EXPECT_EQ(clicks, 2);
    const auto lines = EventLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_NE(line.find(R"("params":{"level":12,"ui_name":"shop_open","opId":2,"server_type":1})"),
                  std::string::npos)
            << line;
    // A live build sent to staging reports the server it talks to.
    host::BuildConfiguration::Instance().apkSetting->SetRedirectToStaging(true);
    button->Press();
    ASSERT_EQ(EventLines().size(), 3u);
    EXPECT_NE(EventLines()[2].find(R"("opId":2,"server_type":2})"), std::string::npos) << EventLines()[2];
    // Every click found "admin" again: the scripts' own dictionary is as they made it.
    Lua(R"(assert(common.Count == 3 and common:ContainsKey("admin") and common["ui_name"] == "stale"
                  and not common:ContainsKey("opId"), "the scripts' common data was changed"))");
}

TEST_F(UiInteractionTest, NothingIsSentForAdminsMissingDataOrASwitchOff) {
    engine::SceneObject* sound = engine::SceneObject::Create("SoundToggle");
    auto* toggle = sound->AddComponent<engine::ui::Toggle>();
    sound->AddComponent<UI::BI::BIToggleOn>()->uniqueName = "sound";
    struct Case {
        const char* script;  // sets what GetBICommonData returns
        size_t events;       // after switching on and off
    };
    const Case cases[] = {
        {"common:Clear() common:Add('admin', false)", 1},
        {"common:Clear() common:Add('admin', true) common:Add('level', 3)", 0},
        {"common:Clear()", 0},
        {"common:Clear() common:Add('level', 3)", 0},
        {"common:Clear() common:Add('admin', 'no') common:Add('level', 3)", 0},
        {"common = nil", 0},
    };
    size_t total = 0;
    for (const Case& c : cases) {
        Lua(c.script);
        toggle->SetIsOn(true);
        toggle->SetIsOn(false);
        total += c.events;
        EXPECT_EQ(EventLines().size(), total) << c.script;
    }
    // A failing script never keeps the toggle's other listeners from running.
    int changes = 0;
    toggle->onValueChanged.AddListener([&](bool) { ++changes; });
    Lua("app.gameManager.GetBICommonData = function() error('broken common data') end");
    toggle->SetIsOn(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(Logged("ui_interact of 'sound' on 'SoundToggle' not sent"));
    EXPECT_EQ(EventLines().size(), total);
}

}  // namespace
}  // namespace services_test
