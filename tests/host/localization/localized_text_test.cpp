// LocalizedText: keys with and without format arguments, static texts on the first frame, the label it
// writes to, and plain texts that no lookup touches.
#include "host/localization/localized_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/text_label.h"
#include "host/localization/localization_manager.h"
#include "tests/host/localization/localization_fixture.h"

namespace localization_test {
namespace {

using engine::SceneObject;
using engine::ui::TextLabel;
using Localization::LocalizedText;
using Managers::LocalizationManager;

// The built-in setting and the English table are registered before SplashScreenPreload, so a test
// can look up these three keys straight after set-up, without running a frame.
class LocalizedTextTest : public LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        RegisterBuiltinSetting(SettingJson());
        RegisterBuiltinTable("en", {{"plain", "Just text"}, {"gems", "You have {0} gems"}, {"size", "{0} / {1} MB"}});
        LocalizationManager::Instance().SplashScreenPreload();
    }

    // An object with a label and the component on it.
    static LocalizedText* MakeText(const std::string& name, TextLabel** label = nullptr) {
        // The label goes on before LocalizedText because the component takes its object's own
        // label when it is created. Returned pointers belong to the scene, so tests do not delete
        // them.
        SceneObject* object = SceneObject::Create(name);
        TextLabel* own = object->AddComponent<TextLabel>();
        if (label) *label = own;
        return object->AddComponent<LocalizedText>();
    }
};

TEST_F(LocalizedTextTest, SetTextIdFormatsOnlyWhenGivenParameters) {
    struct Case {
        std::string key;
        std::optional<std::vector<std::string>> param;
        std::string shown;
    };
    // No parameters and an empty list are different cases: nullopt leaves "{0}" as it stands in
    // the table, while a given list is filled in. An unknown key shows as "#" plus the key, even
    // when parameters come with it.
    const std::vector<Case> cases = {
        {"gems", std::vector<std::string>{"5"}, "You have 5 gems"},
        {"gems", std::nullopt, "You have {0} gems"},
        {"size", std::vector<std::string>{"1.50", "20.00"}, "1.50 / 20.00 MB"},
        {"plain", std::vector<std::string>{}, "Just text"},
        {"missing", std::vector<std::string>{"x"}, "#missing"},
    };
    TextLabel* label = nullptr;
    LocalizedText* text = MakeText("Label", &label);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " -> " + c.shown);
        // One component runs through all the cases, so each call must also replace the parameters
        // of the one before. After "gems" with "5", the same key with nullopt has to show "{0}"
        // again.
        text->SetTextId(c.key, c.param);
        EXPECT_EQ(label->text, c.shown);
        EXPECT_EQ(text->textId, c.key);
        EXPECT_EQ(text->Params(), c.param);
    }
    // A text with more placeholders than parameters is a fault of the caller, not something to show.
    EXPECT_THROW(text->SetTextId("size", std::vector<std::string>{"1"}), std::invalid_argument);
}

TEST_F(LocalizedTextTest, StaticTextShowsOnItsFirstFrameOthersWaitForSetTextId) {
    TextLabel* staticLabel = nullptr;
    LocalizedText* fixed = MakeText("Static", &staticLabel);
    // The fields are set after creation but before a frame has run. The empty label checked below
    // shows that adding the component writes nothing by itself.
    fixed->staticText = true;
    fixed->textId = "plain";
    TextLabel* otherLabel = nullptr;
    LocalizedText* other = MakeText("NotStatic", &otherLabel);
    other->textId = "plain";

    EXPECT_EQ(staticLabel->text, "");
    Frames(2);
    EXPECT_EQ(staticLabel->text, "Just text");
    EXPECT_EQ(otherLabel->text, "") << "a non-static text shows nothing until SetTextId";
    EXPECT_EQ(fixed->targetText.Get(), staticLabel) << "creation takes the object's own label";
}

TEST_F(LocalizedTextTest, WritesToItsTargetLabelAndNeedsOne) {
    TextLabel* elsewhere = SceneObject::Create("Elsewhere")->AddComponent<TextLabel>();
    LocalizedText* text = SceneObject::Create("NoLabel")->AddComponent<LocalizedText>();
    // This object has no label of its own, so the target is set by hand before the first lookup.
    text->targetText = elsewhere;
    text->SetTextId("plain");
    EXPECT_EQ(elsewhere->text, "Just text");

    LocalizedText* orphan = SceneObject::Create("Orphan")->AddComponent<LocalizedText>();
    orphan->RefreshText();  // no key: nothing to do, so no label needed
    // A missing label becomes an error as soon as there is a key to show, unlike the refresh
    // without a key above.
    EXPECT_THROW(orphan->SetTextId("plain"), std::logic_error);
}

TEST_F(LocalizedTextTest, TextsOnScreenStayAsTheyAreThroughALanguageChange) {
    // Both languages carry the same key, so a refresh after the change would visibly alter the
    // keyed label.
    UseContent({
        {"text/en/t.json", "localization", {"en", "text"}, TableJson({{"plain", "Just text"}})},
        {"text/cn/t.json", "localization", {"cn", "text"}, TableJson({{"plain", "纯文本"}})},
    });
    TextLabel* plainLabel = nullptr;
    LocalizedText* plain = MakeText("Plain", &plainLabel);
    plain->SetTextId("plain");
    plain->SetPlainText("Typed by the player");
    EXPECT_EQ(plainLabel->text, "Typed by the player");
    EXPECT_EQ(plain->textId, "plain") << "the key stays for a later SetTextId";
    TextLabel* keyedLabel = nullptr;
    MakeText("Keyed", &keyedLabel)->SetTextId("plain");

    LocalizationManager::Instance().ChangeLanguageByCode("cn");
    // The change takes effect over later frames. Waiting for the Chinese lookup and then running
    // two more frames gives a refresh the chance to happen, so the unchanged labels mean
    // something.
    ASSERT_TRUE(Pump([] { return LocalizationManager::Instance().GetLocalizedText("plain") == "纯文本"; }));
    Frames(2);
    EXPECT_EQ(plainLabel->text, "Typed by the player");
    EXPECT_EQ(keyedLabel->text, "Just text") << "no refresh without SetTextId";
}

}  // namespace
}  // namespace localization_test
