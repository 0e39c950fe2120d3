// Image fill and drawing flags, events and their listeners, and the descriptions templates use.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/object_template.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/event.h"
#include "engine/ui/font_asset.h"
#include "engine/ui/image.h"
#include "engine/ui/material_asset.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture.h"
#include "engine/ui/ui_classes.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

namespace {

// The base fixture supplies the engine and the screen size for tests that build scene objects. The
// event tests need neither and use plain TEST.
class WidgetsTest : public engine::ui::testing::UiTest {
protected:
    // The sprite spans an 8 x 8 texture of four-byte pixels, 256 bytes all set to 255. Only the
    // border varies, so a different drawing flag can be put down to it.
    static std::shared_ptr<Sprite> MakeSprite(SpriteBorder border) {
        auto texture = std::make_shared<Texture>("tex", 8, 8, std::vector<uint8_t>(8 * 8 * 4, 255));
        return std::make_shared<Sprite>("s", texture, Rect(0, 0, 8, 8), Vector2(0.5f, 0.5f), border);
    }
};

TEST_F(WidgetsTest, FillAmountStaysWithinZeroAndOneHoweverItIsSet) {
    auto* image = RectTransform::CreateObject("bar").Owner().AddComponent<Image>();
    // The field description is the second way to write the value, and it must apply the same
    // limits as direct assignment.
    const FieldInfo* field = ClassOf<Image>().FindField("fillAmount");
    ASSERT_NE(field, nullptr);
    // Each pair is the value written and the value expected back. NAN needs its own case because
    // comparisons with it are false, so an ordinary clamp can let it through; here it must become
    // 0.
    const std::pair<float, float> cases[] = {{-0.5f, 0}, {0, 0}, {0.25f, 0.25f}, {1, 1}, {1.5f, 1}, {NAN, 0}};
    for (auto [in, out] : cases) {
        image->fillAmount = in;
        EXPECT_FLOAT_EQ(image->fillAmount, out) << in;
        // 0.5 is not an expected result of any case, so a setter that did nothing would leave it
        // there and fail the next check.
        image->fillAmount = 0.5f;
        field->set(*image, static_cast<double>(in));  // the way templates and scripts write it
        EXPECT_FLOAT_EQ(image->fillAmount, out) << in;
        // Number fields are read back as double. The expected values 0, 0.25 and 1 are exact in
        // both float and double, so the conversion adds no error.
        EXPECT_DOUBLE_EQ(std::get<double>(field->get(*image)), out);
    }
}

TEST_F(WidgetsTest, SlicedAndFilledFlags) {
    struct Case {
        Image::Type type;
        bool spriteWithBorder;
        bool sliced, filled;
    };
    // Slicing needs both the Sliced type and a border, while filling depends on the type alone.
    const Case cases[] = {
        {Image::Type::Simple, true, false, false},  {Image::Type::Sliced, true, true, false},
        {Image::Type::Sliced, false, false, false},  // nothing to slice along: drawn whole
        {Image::Type::Filled, true, false, true},   {Image::Type::Filled, false, false, true},
    };
    auto* image = RectTransform::CreateObject("img").Owner().AddComponent<Image>();
    EXPECT_FALSE(image->HasBorder());  // no sprite at all
    for (const Case& c : cases) {
        image->type = c.type;
        // The same image is reused for each case, so both flags must follow the current type and
        // sprite, not the ones it started with.
        image->sprite = MakeSprite(c.spriteWithBorder ? SpriteBorder{2, 2, 2, 2} : SpriteBorder{});
        EXPECT_EQ(image->DrawsSliced(), c.sliced) << static_cast<int>(c.type) << c.spriteWithBorder;
        EXPECT_EQ(image->DrawsFilled(), c.filled) << static_cast<int>(c.type) << c.spriteWithBorder;
    }
}

TEST(EventTest, ListenersAreRemovedByIdOrAllAtOnce) {
    Event<int> event;
    std::vector<std::string> calls;
    ListenerId a = event.AddListener([&](int v) { calls.push_back("a" + std::to_string(v)); });
    ListenerId b = event.AddListener([&](int v) { calls.push_back("b" + std::to_string(v)); });
    ListenerId c = event.AddListener([&](int v) { calls.push_back("c" + std::to_string(v)); });
    EXPECT_NE(a, b);
    event.Invoke(1);
    EXPECT_TRUE(event.RemoveListener(b));
    EXPECT_FALSE(event.RemoveListener(b));
    // No listener has id 0, so it can stand for "none", as the starting values in the next test
    // do.
    EXPECT_FALSE(event.RemoveListener(0));
    event.Invoke(2);
    // Listeners run in the order they were added, and removing b leaves the order of a and c
    // alone.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2"}));
    EXPECT_TRUE(event.HasListener(c));
    event.RemoveAllListeners();
    EXPECT_EQ(event.ListenerCount(), 0u);
    event.Invoke(3);
    // Still five calls: Invoke(3) found no listeners and is harmless.
    EXPECT_EQ(calls.size(), 5u);
    // Ids are not reused after removal.
    EXPECT_GT(event.AddListener([](int) {}), c);
    // An empty callback is refused when added, so the mistake shows up at its source and not in a
    // later Invoke.
    EXPECT_THROW(event.AddListener(nullptr), std::invalid_argument);
}

TEST(EventTest, ChangesDuringInvokeApplyToLaterListenersAndLaterInvokes) {
    Event<> event;
    std::vector<std::string> calls;
    // Both ids are declared before the listeners because the first lambda captures them by
    // reference and reads them only when it runs, after AddListener has filled them in.
    ListenerId second = 0;
    ListenerId self = 0;
    self = event.AddListener([&] {
        calls.push_back("first");
        // The lines below still use this lambda's captures, so the event must keep the callback
        // alive until it returns, even though it is already removed.
        event.RemoveListener(self);  // itself, while running
        event.RemoveListener(second);
        event.AddListener([&] { calls.push_back("added"); });
    });
    second = event.AddListener([&] { calls.push_back("second"); });
    event.Invoke();
    // "second" was removed before its turn and must not run, and the listener added during this
    // call has to wait for the next one.
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    event.Invoke();
    // "added" appears once because the first listener removed itself and could not add another.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST_F(WidgetsTest, ButtonPressNeedsItAndItsGroupsInteractable) {
    RectTransform& panel = RectTransform::CreateObject("panel");
    auto* button = RectTransform::CreateObject("ok", &panel).Owner().AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    button->Press();
    button->interactable = false;
    button->Press();
    button->interactable = true;
    auto* group = panel.Owner().AddComponent<CanvasGroup>();
    // The group sits on the parent panel, so Press has to look up the hierarchy and not just at
    // the button's own object.
    group->interactable = false;
    button->Press();
    // The group is turned back on so that the disabled component is the only thing left to refuse
    // the last press.
    group->interactable = true;
    button->SetEnabled(false);
    button->Press();
    // Of the four presses only the first counts; each of the others has exactly one reason to be
    // refused.
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetsTest, EveryClassIsFoundByNameAndTemplatesCopyItsFields) {
    // Registration comes first because the lookups by name below depend on it.
    RegisterUiClasses();
    for (const char* name :
         {"Engine.RectTransform", "Engine.Canvas", "Engine.CanvasGroup", "Engine.Graphic", "Engine.Image",
          "Engine.TextLabel", "Engine.Selectable", "Engine.Button", "Engine.EventSystem", "Engine.Texture",
          "Engine.Sprite", "Engine.SpriteAtlas", "Engine.FontAsset", "Engine.MaterialAsset"})
        EXPECT_NE(ClassRegistry::Instance().Find(name), nullptr) << name;

    // A label set up purely by name, the way a template loader does it, then copied.
    SceneObject* root = SceneObject::CreateDetached("title", std::make_unique<RectTransform>());
    const ClassDescription* labelClass = ClassRegistry::Instance().Find("Engine.TextLabel");
    Component* label = root->AddComponent(*labelClass);
    auto font = std::make_shared<FontAsset>("Sans Bold");
    auto style = std::make_shared<MaterialAsset>("Sans Bold_glow", "text");
    style->SetColor("outline", Color::black);
    labelClass->FindField("text")->set(*label, std::string("Loading"));
    // Asset fields are written as a shared pointer to the base Asset, so the font and the material
    // are both cast before being passed.
    labelClass->FindField("font")->set(*label, std::static_pointer_cast<Asset>(font));
    labelClass->FindField("fontMaterial")->set(*label, std::static_pointer_cast<Asset>(style));
    labelClass->FindField("fontSize")->set(*label, 48.0);
    // Enum fields are written as a 64-bit integer; 4 is Alignment::Center, as the check on the
    // copy shows.
    labelClass->FindField("alignment")->set(*label, int64_t{4});
    labelClass->FindField("color")->set(*label, Color::red);
    labelClass->FindField("raycastTarget")->set(*label, false);
    auto title = ObjectTemplate::Adopt(root);

    auto* copy = title->Instantiate()->GetComponent<TextLabel>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text, "Loading");
    // Comparing shared pointers checks identity: the copy refers to the same font and material
    // objects, not to clones.
    EXPECT_EQ(copy->font, font);
    EXPECT_EQ(copy->fontMaterial, style);
    EXPECT_FLOAT_EQ(copy->fontSize, 48);
    EXPECT_EQ(copy->alignment, TextLabel::Alignment::Center);
    EXPECT_EQ(copy->color, Color::red);
    EXPECT_FALSE(copy->raycastTarget);
    EXPECT_EQ(copy->fontMaterial->GetColor("outline"), Color::black);
    // "face" was never set on this material, so the fallback passed in comes back.
    EXPECT_EQ(copy->fontMaterial->GetColor("face", Color::white), Color::white);
}

}  // namespace
