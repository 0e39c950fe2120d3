// FontManager and LocalizedFont: fonts and materials of a language matched to the presets by name, later
// assets winning with a log line, labels receiving what their preset holds, and failed or changed loads.
#include "host/localization/font_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/text_label.h"
#include "host/localization/localization_manager.h"
#include "host/localization/localized_font.h"
#include "tests/host/localization/localization_fixture.h"

namespace localization_test {
namespace {

using engine::SceneObject;
using engine::ui::FontAsset;
using engine::ui::TextLabel;
using Localization::LocalizedFont;
using Managers::EnumName;
using Managers::FontManager;
using Managers::FontPreset;
using Managers::LocalizationManager;

FontManager& Fonts() {
    return FontManager::Instance();
}

// The language code appears in both the path and the labels. The content is plain text rather than
// a real font, so a test can recognise the bytes it gets back.
ContentFile Font(const std::string& code, const std::string& name) {
    return {"fonts/" + code + "/" + name + ".ttf", "font", {code, "font"}, "glyphs of " + name};
}
// An empty JSON object is enough for a material that loads; a test that needs a broken one passes
// its own text.
ContentFile Material(const std::string& code, const std::string& name, const std::string& json = "{}") {
    return {"fonts/" + code + "/" + name + ".mat", "material", {code, "font"}, json};
}

// The presets whose font (or style) has the given name, by member name.
std::vector<std::string> PresetsWithFont(const std::string& name) {
    // Names come out in the order in which the service's table is walked, and tests compare
    // against that order.
    std::vector<std::string> out;
    for (const auto& [preset, held] : Fonts().Fonts)
        if (held.fontAsset && held.fontAsset->Name() == name) out.emplace_back(EnumName(preset));
    return out;
}
// Joins the preset and its material into one string, such as "RarityFont_rare=RarityFont Y_rare",
// so a single comparison checks both the match and the absence of others.
std::vector<std::string> PresetsWithStyle() {
    std::vector<std::string> out;
    for (const auto& [preset, held] : Fonts().Fonts)
        if (held.style) out.push_back(std::string(EnumName(preset)) + "=" + held.style->Name());
    return out;
}

// Starts each test with the built-in settings and an English table but no content of its own.
// Tests then supply fonts and materials as files and inspect the presets that result.
class FontManagerTest : public LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        // The built-in setting and table are registered before the splash-screen preload, so they
        // are in place when it runs.
        RegisterBuiltinSetting(SettingJson());
        RegisterBuiltinTable("en", {{"ok", "OK"}});
        LocalizationManager::Instance().SplashScreenPreload();
    }

    // Returns void because the ASSERT macros leave the function with a plain return. A load must
    // end without an exception even when its content is bad, so the failure test uses this helper
    // too.
    void LoadFonts(const std::vector<ContentFile>& files) {
        UseContent(files);
        ASSERT_TRUE(RunToEnd(Fonts().LoadFont()));
        ASSERT_TRUE(Exceptions().empty());
    }

    int LinesEqualTo(const std::string& text) const {
        const auto lines = log.TextsOf(engine::LogSeverity::Information);
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    // The preset is set after the component is added. That is early enough, because the component
    // first uses it when it starts in a later frame.
    static LocalizedFont* MakeLabel(const std::string& name, FontPreset preset, TextLabel** label) {
        SceneObject* object = SceneObject::Create(name);
        *label = object->AddComponent<TextLabel>();
        auto* font = object->AddComponent<LocalizedFont>();
        font->fontPreset = preset;
        return font;
    }
};

TEST_F(FontManagerTest, AFontReachesEveryPresetThatNamesItsFamily) {
    LoadFonts({Font("en", "DefaultFont SDF"), Font("en", "RarityFont Bold")});
    // The 19 presets are the 15 DefaultFont ones and the 4 RarityFont ones counted below, so the
    // two fonts together fill the whole table.
    ASSERT_EQ(Fonts().Fonts.size(), 19u);
    const auto defaults = PresetsWithFont("DefaultFont SDF");
    const auto rarity = PresetsWithFont("RarityFont Bold");
    EXPECT_EQ(defaults.size(), 15u);
    // rfind with position 0 can only match at the start, so this checks the prefix.
    EXPECT_TRUE(std::all_of(defaults.begin(), defaults.end(),
                            [](const std::string& n) { return n.rfind("DefaultFont_", 0) == 0; }));
    EXPECT_EQ(rarity, (std::vector<std::string>{"RarityFont_common", "RarityFont_rare", "RarityFont_epic",
                                                "RarityFont_legendary"}));
    const auto& font = Fonts().Fonts.at(FontPreset::RarityFont_epic).fontAsset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font->FontData().data()), font->FontData().size()),
              "glyphs of RarityFont Bold");
    EXPECT_EQ(LinesEqualTo("Duplicated Font Asset: DefaultFont SDF"), 0);
}

TEST_F(FontManagerTest, AMaterialStylesThePresetItsNameForms) {
    // "RarityFont Bold_epic" drops the word after the space and joins the rest to RarityFont_epic.
    // In the same way "DefaultFont SDF_emphasis_outline" gives DefaultFont_emphasis.
    LoadFonts({
        Material("en", "RarityFont Bold_epic"),
        Material("en", "DefaultFont SDF_emphasis_outline"),  // only the second piece counts
        Material("en", "DefaultFont SDF_sparkle"),           // forms no preset's name
        Material("en", "Plain"),                             // no style at all
        {"fonts/en/readme.txt", "text", {"en", "font"}, "neither a font nor a material"},
    });
    // The epic material is listed first above, yet DefaultFont comes first here: the result
    // follows the presets, not the files.
    EXPECT_EQ(PresetsWithStyle(), (std::vector<std::string>{"DefaultFont_emphasis=DefaultFont SDF_emphasis_outline",
                                                            "RarityFont_epic=RarityFont Bold_epic"}));
    const auto warnings = log.TextsOf(engine::LogSeverity::Warning);
    ASSERT_EQ(warnings.size(), 1u) << "the unmatched material is ignored without a line";
    EXPECT_NE(warnings[0].find("'Plain'"), std::string::npos);
    EXPECT_TRUE(PresetsWithFont("readme").empty());
}

TEST_F(FontManagerTest, TheLaterAssetForAPresetWinsAndIsLogged) {
    LoadFonts({Font("en", "DefaultFont A"), Font("en", "DefaultFont B"), Material("en", "RarityFont X_rare"),
               Material("en", "RarityFont Y_rare")});
    // One font serves 15 presets, and the line is written once for each preset whose font is
    // replaced. It names the incoming font, unlike the style line below.
    EXPECT_EQ(LinesEqualTo("Duplicated Font Asset: DefaultFont B"), 15);
    EXPECT_EQ(PresetsWithFont("DefaultFont B").size(), 15u);
    EXPECT_TRUE(PresetsWithFont("DefaultFont A").empty());
    EXPECT_EQ(LinesEqualTo("Duplicated Style Asset: RarityFont X_rare"), 1) << "names the material it replaces";
    EXPECT_EQ(PresetsWithStyle(), (std::vector<std::string>{"RarityFont_rare=RarityFont Y_rare"}));
}

TEST_F(FontManagerTest, LabelsGetWhatTheirPresetHoldsEvenNothing) {
    auto stale = std::make_shared<FontAsset>("Stale");
    TextLabel* early = nullptr;
    LocalizedFont* earlyFont = MakeLabel("Early", FontPreset::DefaultFont_normal, &early);
    early->font = stale;
    // Cleanup removes the preset entries, so the label is handed over while its preset has none.
    Fonts().Cleanup();
    Fonts().SetFontPreset(earlyFont);
    EXPECT_EQ(early->font, stale) << "before any load a preset has no entry, and nothing changes";

    // Nothing here belongs to the DefaultFont family, so DefaultFont_normal now has an entry with
    // no font in it. Unlike a missing entry, an empty one overwrites what the label held.
    LoadFonts({Font("en", "RarityFont Bold"), Material("en", "RarityFont Bold_epic")});
    Fonts().SetFontPreset(earlyFont);
    EXPECT_EQ(early->font, nullptr) << "an empty font, not the previous one";
    EXPECT_EQ(early->fontMaterial, nullptr);

    TextLabel* epic = nullptr;
    MakeLabel("Epic", FontPreset::RarityFont_epic, &epic);
    EXPECT_EQ(epic->font, nullptr);
    Frames(2);  // the component hands itself over when it starts
    ASSERT_NE(epic->font, nullptr);
    EXPECT_EQ(epic->font->Name(), "RarityFont Bold");
    ASSERT_NE(epic->fontMaterial, nullptr);
    EXPECT_EQ(epic->fontMaterial->Name(), "RarityFont Bold_epic");
}

TEST_F(FontManagerTest, AFailedLoadLeavesEveryPresetEmpty) {
    // A number where the shader should be makes the material fail. The font in the same load is
    // sound, so its absence below shows that one failure empties the whole set.
    LoadFonts({Font("en", "DefaultFont SDF"), Material("en", "DefaultFont SDF_number", "{\"shader\": 3}")});
    // The presets keep their entries after the failure, so labels handed over now would be cleared
    // instead of left alone.
    ASSERT_EQ(Fonts().Fonts.size(), 19u);
    EXPECT_TRUE(PresetsWithFont("DefaultFont SDF").empty());
    EXPECT_TRUE(PresetsWithStyle().empty());
}

TEST_F(FontManagerTest, ALanguageChangeBringsItsFontsButLeavesLabelsAsTheyAre) {
    UseContent({
        {"text/en/t.json", "localization", {"en", "text"}, TableJson({{"ok", "OK"}})},
        {"text/cn/t.json", "localization", {"cn", "text"}, TableJson({{"ok", "确定"}})},
        Font("en", "DefaultFont Latin"),
        Font("cn", "DefaultFont CJK"),
    });
    ASSERT_TRUE(RunToEnd(LocalizationManager::Instance().Preload()));
    TextLabel* label = nullptr;
    MakeLabel("Title", FontPreset::DefaultFont_eventheader, &label);
    Frames(2);
    ASSERT_NE(label->font, nullptr);
    EXPECT_EQ(label->font->Name(), "DefaultFont Latin");

    LocalizationManager::Instance().ChangeLanguageByCode("cn");
    ASSERT_TRUE(Pump([] {
        // The language changes over several frames, so this may run before the new fonts arrive.
        // The index operator adds an empty entry if there is none, and the pointer is tested
        // before its name is read.
        const auto& held = Fonts().Fonts[FontPreset::DefaultFont_normal].fontAsset;
        return held && held->Name() == "DefaultFont CJK";
    }));
    // Only a new hand-over would change this label, and a language change does not make one.
    EXPECT_EQ(label->font->Name(), "DefaultFont Latin");
    // Only the latest load is held by the service; the label keeps its own reference to the old font.
    EXPECT_EQ(Catalog().ReferenceCount("fonts/en/DefaultFont Latin.ttf"), 0);
    EXPECT_EQ(Catalog().ReferenceCount("fonts/cn/DefaultFont CJK.ttf"), 1);
    EXPECT_TRUE(Exceptions().empty());
}

// Scripts read the presets from the class description, matching goes through kFontPresets: they must agree.
TEST(FontPresetTest, DescriptionListsTheSameMembersAsMatching) {
    const auto& enums = engine::ClassOf<FontManager>().enums;
    ASSERT_EQ(enums.size(), 1u);
    EXPECT_EQ(enums[0].name, "FontPreset");
    std::vector<std::pair<std::string, int64_t>> expected;
    // The expected list is built from the matching table, so a preset added to only one of the two
    // fails here. Comparing vectors also covers order and numeric values.
    for (const auto& [preset, name] : Managers::kFontPresets) expected.emplace_back(name, static_cast<int64_t>(preset));
    EXPECT_EQ(enums[0].members, expected);
}

}  // namespace
}  // namespace localization_test
