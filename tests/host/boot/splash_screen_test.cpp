// The splash screen's setters, the random tip's keys, the notice dialog's buttons, and the build stamp.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/engine.h"
#include "engine/ui/button.h"
#include "host/boot/build_time_stamp.h"
#include "host/boot/splash_screen.h"
#include "host/boot/version.h"

namespace {

// Texts that show which key was asked for.
class MarkedTexts final : public host::TextSource {
public:
    // Wraps the key so a label reveals what was looked up: asking for splash_tips_3 shows
    // T(splash_tips_3).
    std::string GetLocalizedText(std::string_view key) const override { return "T(" + std::string(key) + ")"; }
    std::string GetCodeByLanguage(const engine::Asset*, engine::platform::SystemLanguage) const override {
        return "xx";
    }
};

// Builds a splash screen with its labels, fill image and notice popup wired by hand, as a scene
// would do. The raw pointers refer to objects owned by the engine's world and are valid only while
// the engine member lives.
class SplashScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* o = engine::SceneObject::Create("splash");
        splash = o->AddComponent<SplashScreen>();
        splash->UseTexts(std::make_shared<MarkedTexts>());
        auto label = [](const char* name) {
            return engine::SceneObject::Create(name)->AddComponent<engine::ui::TextLabel>();
        };
        splash->progressText = label("progress");
        splash->versionText = label("version");
        splash->tipText = label("tip");
        splash->progressFill = engine::SceneObject::Create("fill")->AddComponent<engine::ui::Image>();

        auto* popupObject = engine::SceneObject::Create("popup");
        // The popup starts hidden, so finding it active after Notify proves that Notify opened it.
        popupObject->SetActive(false);
        popup = popupObject->AddComponent<GeneralPopupWindow>();
        popup->messageText = label("message");
        popup->leftBtnText = label("left caption");
        popup->rightBtnText = label("right caption");
        auto* left = engine::SceneObject::Create("left");
        leftButton = left->AddComponent<engine::ui::Button>();
        auto* right = engine::SceneObject::Create("right");
        rightButton = right->AddComponent<engine::ui::Button>();
        // The popup holds the buttons' scene objects, which it shows and hides, while the fixture
        // keeps the Button components so that tests can press them.
        popup->leftBtn = left;
        popup->rightBtn = right;
        splash->generalPopupWindow = popup;
    }
    void TearDown() override {
        // This hook is static and would outlast the fixture, so it goes back to null after each
        // test.
        SplashScreen::drawTipNumber = nullptr;
    }

    engine::Engine engine;
    SplashScreen* splash = nullptr;
    GeneralPopupWindow* popup = nullptr;
    engine::ui::Button* leftButton = nullptr;
    engine::ui::Button* rightButton = nullptr;
};

}  // namespace

TEST_F(SplashScreenTest, ProgressClampsTheBarAndSetsTheText) {
    splash->SetProgress("half", 0.5f);
    EXPECT_FLOAT_EQ(splash->progressFill->fillAmount, 0.5f);
    EXPECT_EQ(splash->progressText->text, "half");
    // A fraction above 1 is cut to a full bar: 1.7 is stored as 1.0.
    splash->SetProgress("over", 1.7f);
    EXPECT_FLOAT_EQ(splash->progressFill->fillAmount, 1.0f);
}

TEST_F(SplashScreenTest, VersionLineJoinsTheApplicationVersionAndTheServerType) {
    // The number is appended after a dot as a plain integer, so an application version of 1.0
    // would read "Version: 1.0.2".
    splash->SetVersion(2);
    EXPECT_EQ(splash->versionText->text, "Version: " + std::string(host::ApplicationVersion()) + ".2");
}

TEST_F(SplashScreenTest, RandomTipOnlyAsksForTheTenTipKeys) {
    std::set<std::string> seen;
    // With an even draw over ten keys, the chance that 500 draws miss any one of them is about 1
    // in 10^22, so the test is random but does not fail by luck in practice.
    for (int i = 0; i < 500; ++i) {
        splash->RandomTip();
        seen.insert(splash->tipText->text);
    }
    std::set<std::string> expected;
    for (int n = 1; n <= 10; ++n) expected.insert("T(splash_tips_" + std::to_string(n) + ")");
    // Comparing whole sets catches both a tip that is never drawn and a key outside 1 to 10, such
    // as 0 or 11 from an off-by-one range.
    EXPECT_EQ(seen, expected);
}

TEST_F(SplashScreenTest, NoticeButtonsRunTheirCallbackThenClose) {
    int rightPressed = 0;
    // The arguments are the message, whether the left button shows, the left and right captions,
    // then the left and right callbacks. A null callback is allowed for either button.
    splash->Notify("message", true, "quit", "retry", nullptr, [&] { ++rightPressed; });
    EXPECT_TRUE(popup->Owner().ActiveSelf());
    EXPECT_EQ(popup->messageText->text, "message");
    EXPECT_EQ(popup->leftBtnText->text, "quit");
    EXPECT_TRUE(popup->leftBtn->ActiveSelf());
    leftButton->Press();  // no left callback: only closes
    EXPECT_FALSE(popup->Owner().ActiveSelf());
    EXPECT_EQ(rightPressed, 0);

    // The same popup is reused, so Notify has to hide the left button that the previous notice had
    // shown.
    splash->Notify("again", false, "", "ok", nullptr, [&] { ++rightPressed; });
    EXPECT_FALSE(popup->leftBtn->ActiveSelf()) << "a hidden left button";
    rightButton->Press();
    EXPECT_EQ(rightPressed, 1);
    EXPECT_FALSE(popup->Owner().ActiveSelf());

    splash->Notify("none", false, "", "ok", nullptr, nullptr);
    rightButton->Press();  // a callback of none closes without error
    EXPECT_FALSE(popup->Owner().ActiveSelf());
}

// The second Notify arrives while the first button press is still being handled. If the popup
// closed itself after running the callback, it would hide the new notice, so the close must not
// undo what the callback opened.
TEST_F(SplashScreenTest, ACallbackThatNotifiesAgainKeepsTheDialogOpenForTheNextNotice) {
    int secondAnswered = 0;
    splash->Notify("first", false, "", "ok", nullptr,
                   [&] { splash->Notify("second", false, "", "ok", nullptr, [&] { ++secondAnswered; }); });
    rightButton->Press();
    EXPECT_EQ(popup->messageText->text, "second");
    EXPECT_TRUE(popup->Owner().ActiveSelf()) << "a notice shown from a button's callback stays open";
    // The same button now has to run the second notice's callback, exactly once, and close the
    // dialog because nothing reopens it.
    rightButton->Press();
    EXPECT_EQ(secondAnswered, 1);
    EXPECT_FALSE(popup->Owner().ActiveSelf());
}

TEST(BuildTimeStampComponent, WritesTheStampOnItsLabelWhenItStarts) {
    engine::Engine engine;
    auto* label = engine::SceneObject::Create("label")->AddComponent<engine::ui::TextLabel>();
    auto* stamp = engine::SceneObject::Create("stamp");
    // The object stays inactive until its label is assigned, so the component cannot start with a
    // null timeStamp. Activating it and stepping the engine then runs the start step that writes
    // the text.
    stamp->SetActive(false);
    stamp->AddComponent<BuildTimeStamp>()->timeStamp = label;
    stamp->SetActive(true);
    engine.Step(0.02);
    EXPECT_EQ(label->text, host::FormatBuildTimeStamp(host::ProgramBuildVersion()));
}
