// The binding lists of a script-bound component as object templates carry them: read from a template's JSON
// through a real catalogue, handed to the instance table, and kept (with inner references moved into the copy)
// by every instance.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/template_loader.h"
#include "engine/content/text_asset.h"
#include "engine/core/engine.h"
#include "engine/core/object_template.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "host/script/lua_behaviour.h"
#include "host/script/lua_manager.h"
#include "host/script/script_registration.h"
#include "tests/host/assets/asset_test_support.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace {

using engine::SceneObject;
using engine::script::ScriptTable;
using Managers::LuaManager;

// Each instance publishes its table as the global `seen` from Init, so the test sees what Init saw.
constexpr const char kProbe[] = R"lua(
Probe = {}
function Probe.new(module) return setmetatable({}, {__index = module}) end
function Probe:Init() seen = self end
)lua";

// The root's component binds values of every template form; "helper" adapts the child's component.
constexpr const char kCard[] = R"({"name":"Card",
  "components":[{"type":"LuaManager.LuaBehaviour","fields":{
    "moduleName":"Probe",
    "luaNumbers":[{"name":"hp","value":3},{"name":"speed","value":1.5}],
    "luaBooleans":[{"name":"alive","value":true}],
    "luaStrings":[{"name":"title","value":"knight"},{"name":"","value":"skipped"}],
    "luaColors":[{"name":"tint","value":[1,0,0]}],
    "luaSceneObjects":[{"name":"icon","value":"#/Icon"},{"name":"none","value":null}],
    "luaObjectArrays":[{"name":"slots","value":["#/Icon","#/Slots/B"]}],
    "luaTexts":[{"name":"label","value":"#/Label"}],
    "luaSprites":[{"name":"art","value":"@art/icons.png"}],
    "luaObjects":[{"name":"script","value":"@Extra"},{"name":"root","value":"#"}],
    "luaContentReferences":[{"name":"address","value":"icons/star"}],
    "luaBehaviourAdapters":[{"name":"helper","value":"#/Slots/B"}]}}],
  "children":[
    {"name":"Icon"},
    {"name":"Label","components":[{"type":"Engine.TextLabel"}]},
    {"name":"Slots","children":[{"name":"B","components":[{"type":"LuaManager.LuaBehaviour"}]}]}]})";

// Each test gets a world with one LuaManager and a content folder that holds the card, its script
// and its sprite. The content folder refers to the engine, so the engine is declared before it and
// outlives it. The two raw pointers are views of scene objects that the fixture does not delete;
// they must not be used after the world is reset.
class BehaviourFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::RegisterScriptClasses();
        // The sprite's rule builds its address from the path, so the card writes "@art/icons.png".
        // The other two rules give no such pattern, and their files are reached by bare name:
        // "@Extra" for lua/Extra.lua and "Card" for ui/Card.json.
        const std::string manifest =
            assets_test::Manifest({{"lua", {assets_test::Rule("lua/*.lua", "text", {"lua"})}},
                                   {"art", {assets_test::Rule("art/icons.png", "sprite", {}, "{path}")}},
                                   {"ui", {assets_test::Rule("ui/*.json", "template", {"prefab"})}}});
        content = std::make_unique<assets_test::ContentFolder>(
            engine, manifest,
            std::vector<assets_test::SourceFile>{
                {"lua/Extra.lua", "-- extra"}, {"art/icons.png", assets_test::Png(2, 2)}, {"ui/Card.json", kCard}});
        // Init creates the runtime, so it has to come before the first use of ScriptRuntime(). The
        // Probe module is defined here, before a card is instantiated, because an instance's table
        // is made from that global.
        managers = SceneObject::Create("Managers");
        managers->AddComponent<RoutineHost>();
        manager = managers->AddComponent<LuaManager>();
        manager->Init();
        manager->ScriptRuntime()->DoString(kProbe, "Probe");
    }
    // The content folder is dropped before the world is reset; left to the member destructors, it
    // would go only after the reset.
    void TearDown() override {
        content.reset();
        engine::World::Instance().Reset();
    }

    // The load finishes over several engine steps, so the engine is pumped until the operation is
    // done. The checks here are EXPECTs because gtest's ASSERT macros work only in functions
    // returning void; a failed load can therefore come back as null, and callers assert the result
    // before using it.
    std::shared_ptr<engine::ObjectTemplate> LoadCard() {
        auto op = content->Catalog().LoadAsset<engine::ObjectTemplate>("Card");
        EXPECT_TRUE(assets_test::PumpUntil(engine, [&] { return op->IsDone(); }));
        EXPECT_TRUE(op->Succeeded()) << op->Error();
        return op->Result();
    }
    // Every Init of Probe overwrites the global, so this gives the table of the latest instance.
    // Before the first Init the result tests false.
    ScriptTable Seen() { return manager->ScriptRuntime()->GetGlobal("seen").AsTable(); }

    lifecycle_support::LogCapture log;
    engine::Engine engine;
    std::unique_ptr<assets_test::ContentFolder> content;
    SceneObject* managers = nullptr;
    LuaManager* manager = nullptr;
};

// The path starts below root and uses slashes, as in "Slots/B". A path that matches nothing gives
// null, so a caller that goes on to read a component from the result relies on the child being
// there.
SceneObject* Child(SceneObject& root, const char* path) {
    engine::Transform* t = root.GetTransform().Find(path);
    return t ? &t->Owner() : nullptr;
}

TEST_F(BehaviourFieldsTest, ATemplateLoadsTheListsAndTheTableReceivesThemBeforeInit) {
    auto card = LoadCard();
    ASSERT_TRUE(card);
    // This is the component on the template itself, which shows what the JSON reader stored before
    // any instance is made.
    const auto* source = card->Root().GetComponent<LuaBehaviour>();
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->luaNumbers.size(), 2u);
    EXPECT_FLOAT_EQ(source->luaNumbers[1].value, 1.5f);
    ASSERT_EQ(source->luaObjectArrays.size(), 1u);
    EXPECT_EQ(source->luaObjectArrays[0].value.size(), 2u);

    // No engine step lies between this call and Seen(), so the table must have been filled and
    // Init run by the time Instantiate returns.
    SceneObject* copy = card->Instantiate();
    ScriptTable seen = Seen();
    ASSERT_TRUE(seen) << "Init ran on the instance";
    EXPECT_DOUBLE_EQ(seen.Get("hp").AsNumber(), 3.0);
    EXPECT_DOUBLE_EQ(seen.Get("speed").AsNumber(), 1.5);
    EXPECT_TRUE(seen.Get("alive").AsBool());
    EXPECT_EQ(seen.Get("title").AsString(), "knight");
    EXPECT_TRUE(seen.Get("none").IsNil());
    // The value gets a local of its own because TryGet hands out a pointer; taken from a
    // temporary, it could dangle by the next line.
    const auto tintValue = seen.Get("tint");
    const auto* tint = tintValue.TryGet<engine::Color>();
    ASSERT_NE(tint, nullptr) << "the colour arrives as a colour value";
    EXPECT_FLOAT_EQ(tint->r, 1.0f);
    EXPECT_FLOAT_EQ(tint->a, 1.0f) << "three numbers give an opaque colour";
    EXPECT_EQ(seen.Get("address").AsString(), "icons/star");
    auto script = std::dynamic_pointer_cast<engine::content::TextAsset>(seen.Get("script").AsAsset());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->Text(), "-- extra");
    EXPECT_TRUE(std::dynamic_pointer_cast<engine::ui::Sprite>(seen.Get("art").AsAsset()));

    // Every object the table sees belongs to the instance, not to the template.
    EXPECT_EQ(seen.Get("root").AsObject(), copy);
    EXPECT_EQ(seen.Get("icon").AsObject(), Child(*copy, "Icon"));
    // The card's "#/Label" names an object, but the text list binds the TextLabel on it, so the
    // script receives the component and not the scene object.
    EXPECT_EQ(seen.Get("label").AsObject(), Child(*copy, "Label")->GetComponent<engine::ui::TextLabel>());
    ScriptTable slots = seen.Get("slots").AsTable();
    ASSERT_TRUE(slots);
    ASSERT_EQ(slots.Length(), 2u);
    // Script arrays count from 1, so the card's first entry, "#/Icon", is at index 1 and
    // "#/Slots/B" at 2.
    EXPECT_EQ(slots.Get(int64_t{1}).AsObject(), Child(*copy, "Icon"));
    EXPECT_EQ(slots.Get(int64_t{2}).AsObject(), Child(*copy, "Slots/B"));
    EXPECT_TRUE(seen.Get("helper").IsNil()) << "an adapter whose component has no module clears its key";
}

TEST_F(BehaviourFieldsTest, AnInstanceKeepsTheListsWithInnerReferencesMovedIntoIt) {
    auto card = LoadCard();
    ASSERT_TRUE(card);
    SceneObject& root = card->Root();
    SceneObject* copy = card->Instantiate();
    // Copying the copy shows that references move on each time: those in again must point into
    // again, not back into copy or the template. The loop below therefore compares with the
    // children of whichever object it is looking at.
    SceneObject* again = SceneObject::Instantiate(*copy);  // a copy of a live object copies the same way
    SceneObject* outside = SceneObject::Create("Outside");
    for (SceneObject* made : {copy, again}) {
        const auto* b = made->GetComponent<LuaBehaviour>();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->luaStrings.size(), 2u) << "unnamed entries are kept, only injection skips them";
        EXPECT_EQ(b->luaStrings[0].value, "knight");
        EXPECT_EQ(b->luaSceneObjects[0].value.Get(), Child(*made, "Icon"));
        // The second entry is the card's null value; it stays an empty reference through both
        // copies.
        EXPECT_FALSE(b->luaSceneObjects[1].value);
        ASSERT_EQ(b->luaObjectArrays[0].value.size(), 2u);
        EXPECT_EQ(b->luaObjectArrays[0].value[1].Get(), Child(*made, "Slots/B"));
        EXPECT_EQ(b->luaTexts[0].value.Get(), Child(*made, "Label")->GetComponent<engine::ui::TextLabel>());
        EXPECT_EQ(b->luaBehaviourAdapters[0].value.Get(), Child(*made, "Slots/B")->GetComponent<LuaBehaviour>());
        // An entry of this list holds either an asset or an object. Entry 1 was written "#", the
        // root itself, so in each copy it has to be that copy's own root; entry 0 is the "@Extra"
        // asset.
        EXPECT_EQ(b->luaObjects[1].object.Get(), made);
        EXPECT_EQ(b->luaObjects[0].asset, root.GetComponent<LuaBehaviour>()->luaObjects[0].asset)
            << "assets are shared, not copied";
        EXPECT_EQ(b->luaSprites[0].value, root.GetComponent<LuaBehaviour>()->luaSprites[0].value);
    }

    // A reference out of the copied tree stays where it pointed.
    auto* b = copy->GetComponent<LuaBehaviour>();
    // Outside is not below copy, so there is no counterpart in the new tree for this reference to
    // move to.
    b->luaSceneObjects[0].value = outside;
    SceneObject* third = SceneObject::Instantiate(*copy);
    EXPECT_EQ(third->GetComponent<LuaBehaviour>()->luaSceneObjects[0].value.Get(), outside);
}

// One broken record: fields is pasted between the braces of the component's "fields" object, and
// message is a piece of text that the resulting error must contain.
struct BadList {
    const char* fields;
    const char* message;
};

TEST_F(BehaviourFieldsTest, BadRecordsFailTheTemplateNamingTheField) {
    // Some cases differ only in why a reference fails. "#/Icon" exists but carries no TextLabel,
    // while "#/Missing" finds no object. "@Extra" resolves to a text asset, which an object list
    // cannot take, while "@nowhere" does not resolve.
    const BadList cases[] = {
        {R"("luaNumbers":{"name":"hp","value":3})", "expects a list"},
        {R"("luaNumbers":[{"name":"hp","value":"3"}])", "expects number values"},
        {R"("luaNumbers":[{"name":"hp"}])", "needs a \"value\""},
        {R"("luaNumbers":[{"name":"hp","value":3,"extra":1}])", "unknown key \"extra\""},
        {R"("luaSceneObjects":[{"name":"x","value":"#/Missing"}])", "no object at '#/Missing'"},
        {R"("luaTexts":[{"name":"x","value":"#/Icon"}])", "does not accept the object at '#/Icon'"},
        {R"("luaSceneObjects":[{"name":"x","value":"@Extra"}])", "does not accept the asset '@Extra'"},
        {R"("luaSprites":[{"name":"x","value":"@nowhere"}])", "not a loaded dependency"},
        {R"("luaObjectArrays":[{"name":"x","value":"#/Icon"}])", "each value to be a list"},
    };
    // The asset has no bytes because only its type and address matter to these cases.
    auto extra = std::make_shared<engine::content::TextAsset>("Extra", std::vector<std::byte>{});
    // Returning null for every address but "Extra" stands for an asset that was not loaded along
    // with the template.
    auto resolve = [&](std::string_view address) -> std::shared_ptr<engine::Asset> {
        return address == "Extra" ? extra : nullptr;
    };
    for (const BadList& c : cases) {
        // The child Icon is in every document so that the cases naming "#/Icon" fail over its type
        // or form and not because the object is absent.
        const std::string json = std::string(R"({"name":"T","components":[{"type":"LuaManager.LuaBehaviour",
            "fields":{)") + c.fields +
                                 R"(}}],"children":[{"name":"Icon"}]})";
        try {
            engine::content::BuildObjectTemplate(json, "bad", resolve);
            // Without this line a record that was wrongly accepted would pass unnoticed, since the
            // checks sit in the catch block.
            ADD_FAILURE() << "accepted: " << c.fields;
        } catch (const engine::content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The second check wants the field's name in the message too, so that an author can
            // find the faulty list in a large template.
            EXPECT_NE(std::string(e.what()).find("field 'lua"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
