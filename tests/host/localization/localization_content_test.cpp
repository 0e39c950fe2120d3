// The content of localization: the language setting's lookups, the JSON forms and their errors, the four
// content types through a real catalogue, and the start-up texts the app ships in resources/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/core/builtin_resources.h"
#include "engine/core/engine.h"
#include "engine/script/script_runtime.h"
#include "engine/script/script_value.h"
#include "engine/ui/font_asset.h"
#include "engine/ui/material_asset.h"
#include "host/boot/text_format.h"
#include "host/localization/builtin_localization.h"
#include "host/localization/language_setting.h"
#include "host/localization/localization_container.h"
#include "host/localization/localization_loaders.h"
#include "tests/host/localization/localization_fixture.h"

namespace localization_test {
namespace {

using engine::content::ContentError;
using engine::platform::SystemLanguage;
using Localization::KeyPairValue;
using Localization::LocalizationContainer;

// Runs a parse and hands back the text of the ContentError it throws, so a test can search the
// message. When nothing is thrown the result is "no error", which contains none of the fragments
// the tests look for, so a parse that wrongly succeeds fails the search. Exceptions of other types
// pass through to the test.
std::string ErrorOf(const std::function<void()>& parse) {
    try {
        parse();
    } catch (const ContentError& e) {
        return e.what();
    }
    return "no error";
}

TEST(LanguageSettingTest, FirstMatchingEntryWinsAndCodesMatchExactly) {
    LanguageSetting setting;
    setting.defaultCode = "en";
    setting.defaultLanguage = SystemLanguage::English;
    // Both "cn" and ChineseTraditional are listed twice, so list order decides each direction.
    // ChineseTraditional meets the second entry before the third and gives "cn", not "tw"; looking
    // up "cn" stops at the first entry and gives ChineseSimplified.
    setting.supportedLanguages = {{"cn", SystemLanguage::ChineseSimplified},
                                  {"cn", SystemLanguage::ChineseTraditional},
                                  {"tw", SystemLanguage::ChineseTraditional},
                                  {"en", SystemLanguage::English}};
    EXPECT_EQ(setting.GetCodeByLanguage(SystemLanguage::ChineseTraditional), "cn");
    EXPECT_EQ(setting.GetCodeByLanguage(SystemLanguage::French), "en");
    EXPECT_EQ(setting.GetLanguageByCode("tw"), SystemLanguage::ChineseTraditional);
    EXPECT_EQ(setting.GetLanguageByCode("cn"), SystemLanguage::ChineseSimplified);
    // A code in the wrong case and an empty code match no entry, so both give defaultLanguage.
    EXPECT_EQ(setting.GetLanguageByCode("CN"), SystemLanguage::English);
    EXPECT_EQ(setting.GetLanguageByCode(""), SystemLanguage::English);
}

// Scripts see the supported languages as an array of {languageCode, systemLanguage} tables, and may set them.
TEST(LanguageSettingTest, ScriptsSeeAndSetTheSupportedLanguagesAsTables) {
    engine::Engine engine;
    engine::script::ScriptRuntime runtime;
    runtime.RegisterClass<LanguageSetting>();
    auto setting = std::make_shared<LanguageSetting>();
    setting->supportedLanguages = {{"cn", SystemLanguage::ChineseSimplified}, {"en", SystemLanguage::English}};
    // The script gets the same object the test holds, which is why assignments made in Lua below
    // can be checked through the C++ pointer.
    runtime.SetGlobal("s", engine::script::ScriptValue(setting));
    runtime.SetGlobal("french", static_cast<int64_t>(SystemLanguage::French));
    const std::string cn = std::to_string(static_cast<int>(SystemLanguage::ChineseSimplified));
    // The script joins the list length, both codes, a space and the first language's number. With
    // two entries and ChineseSimplified as 40 that is "2cnen 40"; the number shows that scripts
    // see the enum as an integer.
    EXPECT_EQ(runtime
                  .DoString("local l = s.supportedLanguages return #l .. l[1].languageCode .. l[2].languageCode .. "
                            "' ' .. l[1].systemLanguage")
                  .at(0)
                  .AsString(),
              "2cnen " + cn);

    // Assigning the property replaces the whole list instead of adding to it. The second table
    // leaves systemLanguage out to show that a missing field takes the default of LanguageMap.
    runtime.DoString("s.supportedLanguages = {{languageCode = 'fr', systemLanguage = french}, {languageCode = 'xx'}}");
    EXPECT_EQ(setting->GetCodeByLanguage(SystemLanguage::French), "fr");
    ASSERT_EQ(setting->supportedLanguages.size(), 2u);
    EXPECT_EQ(setting->supportedLanguages[1].systemLanguage, SystemLanguage::English) << "left out: the default";
    // A misspelt key must raise a script error rather than be dropped; ADD_FAILURE is reached only
    // when the assignment goes through.
    try {
        runtime.DoString("s.supportedLanguages = {{code = 'de'}}");
        ADD_FAILURE() << "a key naming no field is taken";
    } catch (const engine::script::ScriptError& e) {
        EXPECT_NE(e.Message().find("no key but the fields of LanguageMap (languageCode, systemLanguage) expected, got "
                                   "string at element 1, key 'code'"),
                  std::string::npos)
            << e.Message();
    }
    // The refused assignment had one element, so a size of two shows that the earlier list was
    // left untouched.
    EXPECT_EQ(setting->supportedLanguages.size(), 2u);
}

TEST(LocalizationContainerTest, ProcessKeepsTheKeyPairRecordsInOrder) {
    // The table starts with a record of its own, so the comparison below also proves that Process
    // replaces the old data instead of appending to it.
    LocalizationContainer table("t", {{"old", "gone"}});
    // Only the two KeyPairValue elements may survive. The string, the number and the empty any
    // stand for rows of other kinds, which are skipped without an error and without disturbing the
    // order.
    const std::vector<std::any> raw = {KeyPairValue{"a", "1"}, std::string("a header row"), 42, KeyPairValue{"b", "2"},
                                       std::any{}};
    table.Process(raw);
    EXPECT_EQ(table.data, (std::vector<KeyPairValue>{{"a", "1"}, {"b", "2"}}));
}

TEST(LocalizationJsonTest, ReadsEveryMemberOfEachForm) {
    // Languages are written in JSON as the enum's numbers: 40 has to come back as
    // ChineseSimplified and 6 as Chinese, so renumbering the enum would break existing files.
    auto setting = host::ParseLanguageSetting(
        R"({"defaultCode":"cn","defaultLanguage":40,"supportedLanguages":[{"languageCode":"cn","systemLanguage":6}]})",
        "s.json");
    EXPECT_EQ(setting->defaultCode, "cn");
    EXPECT_EQ(setting->defaultLanguage, SystemLanguage::ChineseSimplified);
    ASSERT_EQ(setting->supportedLanguages.size(), 1u);
    EXPECT_EQ(setting->supportedLanguages[0].systemLanguage, SystemLanguage::Chinese);
    // Every member is optional: an empty object is valid and keeps the defaults, "en" and English.
    auto defaults = host::ParseLanguageSetting("{}", "empty.json");
    EXPECT_EQ(defaults->defaultCode, "en");
    EXPECT_EQ(defaults->defaultLanguage, SystemLanguage::English);

    // The third argument becomes the material's name; the second is the file name used in error
    // messages. The two colours cover both accepted forms, a hex string with alpha and a list of
    // numbers, and "glow" checks that an integer is taken as a float.
    auto material = host::ParseMaterial(
        R"({"shader":"text/outline","floats":{"outlineWidth":0.25,"glow":1},"colors":{"face":"#FF000080","outline":[0,0.5,1]}})",
        "m.json", "RarityFont Bold_epic");
    EXPECT_EQ(material->Name(), "RarityFont Bold_epic");
    EXPECT_EQ(material->Shader(), "text/outline");
    EXPECT_FLOAT_EQ(material->GetFloat("outlineWidth"), 0.25f);
    EXPECT_FLOAT_EQ(material->GetFloat("glow"), 1.0f);
    EXPECT_FLOAT_EQ(material->GetColor("face").r, 1.0f);
    // The alpha byte 80 is 128 of 255, about 0.502, hence the tolerance around 0.5.
    EXPECT_NEAR(material->GetColor("face").a, 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(material->GetColor("outline").b, 1.0f);
    EXPECT_FLOAT_EQ(material->GetColor("outline").a, 1.0f) << "three numbers are opaque";
}

TEST(LocalizationJsonTest, ErrorsNameTheFileAndTheLine) {
    // The error member is a fragment the message must contain, not the whole message, so wording
    // after the fragment may change freely.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> parse;
        std::string json;
        std::string error;
    };
    // Each wrapper fixes the file name that the expected messages start with and drops the parsed
    // result, as only the error matters here.
    auto setting = [](const std::string& j) { host::ParseLanguageSetting(j, "setting.json"); };
    auto table = [](const std::string& j) { host::ParseLocalizationContainer(j, "table.json"); };
    auto material = [](const std::string& j) { host::ParseMaterial(j, "style.mat", "m"); };
    const std::vector<Case> cases = {
        {"not JSON", table, "{\"data\":[", "table.json:1:"},
        {"no data list", table, "{\n\"rows\":[]}", "table.json:1: a localization table needs a 'data' list"},
        {"entry without value", table, "{\"data\":[\n{\"key\":\"k\"}]}", "table.json:2: a table entry needs"},
        {"number as text", table, "{\"data\":[{\"key\":\"k\",\n\"value\":3}]}", "table.json:2: value must be"},
        {"language out of range", setting, "{\n\"defaultLanguage\":44}", "setting.json:2: defaultLanguage must be"},
        {"language by name", setting,
         "{\"supportedLanguages\":[{\"languageCode\":\"en\",\"systemLanguage\":\"English\"}]}",
         "setting.json:1: systemLanguage must be"},
        {"unknown member", setting, "{\"defaultcode\":\"en\"}", "unknown member 'defaultcode'"},
        {"bad colour", material, "{\"colors\":{\n\"face\":\"#GG0000\"}}", "style.mat:2: colour 'face'"},
        {"short colour", material, "{\"colors\":{\"face\":[1,0]}}", "list of 3 or 4 numbers"},
        {"not an object", material, "[1,2]", "style.mat:1: the file must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOf([&] { c.parse(c.json); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(LocalizationJsonTest, AddressStemIsTheFileNameWithoutItsLastExtension) {
    EXPECT_EQ(host::AddressStem("fonts/en/DefaultFont SDF.ttf"), "DefaultFont SDF");
    EXPECT_EQ(host::AddressStem("LanguageSetting.asset"), "LanguageSetting");
    EXPECT_EQ(host::AddressStem("RarityFont Bold_epic"), "RarityFont Bold_epic");
    // The dot in the folder name plays no part, and a dot that opens the file name does not start
    // an extension, so the name stays whole instead of becoming empty.
    EXPECT_EQ(host::AddressStem("a/b.c/.hidden"), ".hidden");
}

class LocalizationLoadersTest : public LocalizationFixture {};

TEST_F(LocalizationLoadersTest, EachContentTypeLoadsThroughTheCatalogue) {
    // One entry for each of the four content types and one table whose key is a number. The broken
    // table has to pass the content build unnoticed, since its error is expected from the load.
    UseContent({
        {"LanguageSetting.asset", "language-setting", {"default"}, SettingJson("en", 10, {{"en", 14}})},
        {"text/en/common.json", "localization", {"en", "text"}, TableJson({{"a", "1"}, {"b", "{0} MB"}})},
        {"fonts/en/DefaultFont SDF.ttf", "font", {"en", "font"}, std::string("\0\1ttf", 5)},
        {"fonts/en/DefaultFont SDF_number.mat", "material", {"en", "font"}, R"({"shader":"text/plain"})"},
        {"text/en/broken.json", "localization", {"broken"}, R"({"data":[{"key":1,"value":"v"}]})"},
    });
    // The loads are started together and return operations that finish during later frames, so no
    // result may be read before the Pump below has seen all of them done.
    auto setting = Catalog().LoadAsset<LanguageSetting>("LanguageSetting.asset");
    auto table = Catalog().LoadAsset<LocalizationContainer>("text/en/common.json");
    auto font = Catalog().LoadAsset<engine::ui::FontAsset>("fonts/en/DefaultFont SDF.ttf");
    auto material = Catalog().LoadAsset<engine::ui::MaterialAsset>("fonts/en/DefaultFont SDF_number.mat");
    auto broken = Catalog().LoadAsset<LocalizationContainer>("text/en/broken.json");
    // A failed load counts as done too; without that the broken table would keep the wait from
    // ending in success.
    ASSERT_TRUE(Pump([&] {
        return setting->IsDone() && table->IsDone() && font->IsDone() && material->IsDone() && broken->IsDone();
    }));

    ASSERT_TRUE(setting->Succeeded()) << setting->Error();
    EXPECT_EQ(setting->Result()->GetCodeByLanguage(SystemLanguage::French), "en");
    ASSERT_TRUE(table->Succeeded()) << table->Error();
    EXPECT_EQ(table->Result()->data, (std::vector<KeyPairValue>{{"a", "1"}, {"b", "{0} MB"}}));
    ASSERT_TRUE(font->Succeeded()) << font->Error();
    EXPECT_EQ(font->Result()->Name(), "DefaultFont SDF");
    // The font's five bytes begin with a zero. The length is therefore passed to the string
    // explicitly, because a string built from the bare literal would end at that zero and be
    // empty.
    EXPECT_EQ(font->Result()->FontData().size(), 5u);
    ASSERT_TRUE(material->Succeeded()) << material->Error();
    EXPECT_EQ(material->Result()->Name(), "DefaultFont SDF_number");
    EXPECT_EQ(material->Result()->Shader(), "text/plain");
    EXPECT_FALSE(broken->Succeeded());
    EXPECT_NE(broken->Error().find("text/en/broken.json:1: key must be"), std::string::npos) << broken->Error();

    // The operations have different result types, so they are collected as their common base to
    // share one loop. The failed one is released like the others before the count is expected to
    // reach zero.
    for (const auto& op :
         std::vector<std::shared_ptr<engine::content::ContentOperation>>{setting, table, font, material, broken})
        Catalog().Release(op);
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u);
}

// What the app ships beside the executable: every text shown before the full tables load, in both languages.
TEST(ShippedStartupTextsTest, HoldEveryEarlyKeyInBothLanguages) {
    // The registry is static and shared by the tests of this process, so it is emptied before and
    // after the test to keep entries from leaking either way.
    engine::BuiltinResources::Clear();
    const auto paths = host::RegisterBuiltinLocalization(GH_TEST_SOURCE_DIR "/app/gamehost/resources");
    // Resources are known by their path below the folder, without extension. The order is checked
    // as well: the setting first, then the tables with cn before en.
    EXPECT_EQ(paths, (std::vector<std::string>{"LanguageSetting", "cn/data/splash_common", "en/data/splash_common"}));

    auto setting = engine::BuiltinResources::Load<LanguageSetting>("LanguageSetting");
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->GetCodeByLanguage(SystemLanguage::English), "en");
    EXPECT_EQ(setting->GetCodeByLanguage(SystemLanguage::ChineseSimplified), "cn");
    // Chinese and ChineseSimplified are separate enum values, so each has to lead to "cn" by
    // itself; Korean shows the fallback to "en".
    EXPECT_EQ(setting->GetCodeByLanguage(SystemLanguage::Chinese), "cn");
    EXPECT_EQ(setting->GetCodeByLanguage(SystemLanguage::Korean), "en");
    // Looking up a code takes the first matching entry, so the shipped setting has to list "cn"
    // with ChineseSimplified before it lists "cn" with Chinese.
    EXPECT_EQ(setting->GetLanguageByCode("cn"), SystemLanguage::ChineseSimplified);

    std::vector<std::string> keys = {"loading_resource",
                                     "maintenance_msg",
                                     "network_error",
                                     "quit",
                                     "retry",
                                     "apk_low",
                                     "download",
                                     "update_apk",
                                     "check_apk_version",
                                     "apk_corrupted",
                                     "patch_complete",
                                     "patch_confirmation",
                                     "patch_size",
                                     "patch_size_kb",
                                     "relaunch_msg",
                                     "ok"};
    // Adds splash_tips_1 to splash_tips_10, which brings the 16 fixed keys to 26.
    for (int i = 1; i <= 10; ++i) keys.push_back("splash_tips_" + std::to_string(i));
    for (const std::string code : {"en", "cn"}) {
        SCOPED_TRACE(code);
        auto table = engine::BuiltinResources::Load<LocalizationContainer>(code + "/data/splash_common");
        ASSERT_NE(table, nullptr);
        // Copying the records into a map exposes repeated keys: emplace reports false when the key
        // is already there.
        std::map<std::string, std::string> texts;
        for (const KeyPairValue& pair : table->data)
            EXPECT_TRUE(texts.emplace(pair.key, pair.value).second) << "twice: " << pair.key;
        for (const std::string& key : keys) {
            // This check has to come first and stop the test, since operator[] below would quietly
            // insert an empty text for a missing key.
            ASSERT_TRUE(texts.count(key)) << key;
            EXPECT_FALSE(texts[key].empty()) << key;
            // The Simplified Chinese table is written in Chinese, not copied from the English one.
            if (code == "cn") {
                // In UTF-8 the bytes of Chinese characters are 0x80 or higher and those of ASCII
                // are lower, so one high byte is enough. The cast is needed because a signed char
                // would hold such a byte as a negative number.
                EXPECT_TRUE(std::any_of(texts[key].begin(), texts[key].end(), [](char c) {
                    return static_cast<unsigned char>(c) >= 0x80;
                })) << key;
            }
        }
        // The download texts are formats the content update fills with a double and a text.
        EXPECT_NE(host::FormatText(texts["patch_confirmation"], 12.5).find("12.50 MB"), std::string::npos);
        // The first argument is a number the text itself formats with two decimals, 3.0 to "3.00";
        // the second arrives as finished text and is inserted as it is.
        EXPECT_NE(host::FormatText(texts["patch_size"], 3.0, "12.50").find("3.00 / 12.50 MB"), std::string::npos);
        // A set keeps equal texts once, so a tip copied under a second key would bring the size
        // below ten.
        std::set<std::string> tips;
        for (int i = 1; i <= 10; ++i) tips.insert(texts["splash_tips_" + std::to_string(i)]);
        EXPECT_EQ(tips.size(), 10u) << "ten different tips";
    }
    engine::BuiltinResources::Clear();
}

TEST(BuiltinLocalizationTest, ABrokenFileRegistersNothing) {
    lifecycle_support::LogCapture quiet;
    // The process id keeps test processes running side by side out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("builtin-localization-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "en" / "data");
    std::ofstream(dir / "LanguageSetting.json") << SettingJson();
    std::ofstream(dir / "en" / "data" / "splash_common.json") << "{\"data\":[\n{\"key\":\"k\"}]}";
    engine::BuiltinResources::Clear();

    const std::string error = ErrorOf([&] { host::RegisterBuiltinLocalization(dir); });
    EXPECT_NE(error.find("splash_common.json:2:"), std::string::npos) << error;
    // The valid setting must not be registered either: one bad file leaves the registry as it was,
    // with no half-registered set.
    EXPECT_FALSE(engine::BuiltinResources::Contains("LanguageSetting"));
    // A folder that does not exist is no error and simply registers nothing.
    EXPECT_TRUE(host::RegisterBuiltinLocalization(dir / "missing").empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace localization_test
