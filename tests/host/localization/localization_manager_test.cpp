// LocalizationManager: the start-up table, the full tables from the catalogue, lookups, language codes and
// changes, and what happens when content is missing, broken or contradicts itself.
#include "host/localization/localization_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/builtin_resources.h"
#include "engine/prefs/preference_store.h"
#include "host/boot/boot_steps.h"
#include "host/boot/settings.h"
#include "host/localization/localization_loaders.h"
#include "host/localization/localization_registration.h"
#include "tests/host/localization/localization_fixture.h"

namespace localization_test {
namespace {

using Managers::LocalizationManager;

// The manager is one instance for the whole process, so its state would carry over between tests
// if TearDown did not call Cleanup.
LocalizationManager& Manager() {
    return LocalizationManager::Instance();
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class LocalizationManagerTest : public LocalizationFixture {
protected:
    void SetUp() override {
        // The base has to run first: it clears the built-in resources, and anything registered
        // before it would be lost.
        LocalizationFixture::SetUp();
        RegisterBuiltinSetting(SettingJson());
        RegisterBuiltinTable("en", {{"loading_resource", "Loading"}, {"retry", "Retry"}});
        RegisterBuiltinTable("cn", {{"loading_resource", "正在加载"}, {"retry", "重试"}});
    }

    // Two languages, each with two tables; the catalogue's setting also knows French as English.
    static std::vector<ContentFile> TwoLanguages() {
        // LanguageSetting.asset has to stay the first entry, because the test for a setting that
        // cannot load removes it with erase(files.begin()).
        return {
            {"LanguageSetting.asset", "language-setting", {"default"}, SettingJson("en", 10, {{"en", 14}})},
            {"text/en/common.json",
             "localization",
             {"en", "text", "localization"},
             TableJson({{"greeting", "Hello"}, {"loading_resource", "Loading everything"}})},
            {"text/en/shop.json", "localization", {"en", "text"}, TableJson({{"buy", "Buy"}})},
            {"text/cn/common.json",
             "localization",
             {"cn", "text"},
             TableJson({{"greeting", "你好"}, {"loading_resource", "正在加载全部"}})},
            {"text/cn/shop.json", "localization", {"cn", "text"}, TableJson({{"buy", "购买"}})},
        };
    }
};

TEST_F(LocalizationManagerTest, StartupTableAnswersUntilTheFullTablesReplaceIt) {
    UseContent(TwoLanguages());
    // This step answers at once from the built-in resources; the catalogue is already up but is
    // not used until Preload runs.
    Manager().SplashScreenPreload();
    const auto builtin = engine::BuiltinResources::Load<LanguageSetting>("LanguageSetting");
    // Compares pointers, not contents, so it proves that the very object from the registry is in
    // use. The same pointer shows later that Preload swapped it.
    EXPECT_EQ(Manager().GetLanguageSetting(), builtin);
    EXPECT_EQ(Manager().GetLocalizedText("loading_resource"), "Loading");
    EXPECT_EQ(Manager().GetLocalizedText("greeting"), "#greeting") << "full-table keys are not there yet";
    // An unknown key comes back with a '#' before it, but an empty key has a text of its own.
    EXPECT_EQ(Manager().GetLocalizedText(""), "not found:");
    EXPECT_EQ(Manager().GetLocalizedText("no_such_key"), "#no_such_key");

    ASSERT_TRUE(RunToEnd(Manager().Preload()));
    EXPECT_EQ(Manager().GetLocalizedText("greeting"), "Hello");
    EXPECT_EQ(Manager().GetLocalizedText("buy"), "Buy");
    EXPECT_EQ(Manager().GetLocalizedText("loading_resource"), "Loading everything");
    EXPECT_EQ(Manager().GetLocalizedText("retry"), "#retry") << "the full tables replace the start-up table";
    // The three are greeting and loading_resource from common.json and buy from shop.json; a
    // leftover start-up text would raise the count.
    EXPECT_EQ(Manager().TextCount(), 3u);
    ASSERT_NE(Manager().GetLanguageSetting(), builtin) << "the catalogue's copy replaces the built-in one";
    EXPECT_EQ(Manager().GetLanguageSetting()->GetCodeByLanguage(SystemLanguage::French), "en");
    // The setting's and the tables' handles went back; nothing stays loaded but what fonts would hold.
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u);
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(LocalizationManagerTest, LanguageCodeComesFromThePreferenceThenTheDeviceThenTheDefault) {
    struct Case {
        const char* name;
        std::string defaultCode;
        SystemLanguage device;
        std::optional<SystemLanguage> preference;
        std::string code;
    };
    // The setting lists only English and Simplified Chinese, so French and German are unlisted.
    // The last case shows that an unlisted preference goes straight to the default code: the
    // device language would have given "cn", yet "en" is expected.
    const std::vector<Case> cases = {
        {"listed device language", "en", SystemLanguage::ChineseSimplified, {}, "cn"},
        {"unlisted device language", "en", SystemLanguage::French, {}, "en"},
        {"unlisted, asset's own default", "cn", SystemLanguage::French, {}, "cn"},
        {"preference over device", "en", SystemLanguage::English, SystemLanguage::ChineseSimplified, "cn"},
        {"unlisted preference", "en", SystemLanguage::ChineseSimplified, SystemLanguage::German, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDeviceLanguage(c.device);
        // The store lasts for the whole test, so each round begins without a preference; a case
        // that lists none is then decided by the device language.
        engine::prefs::PreferenceStore::Default().DeleteKey(Settings::LanguageKey);
        if (c.preference) SetPreference(*c.preference);
        engine::BuiltinResources::Clear();
        RegisterBuiltinSetting(SettingJson(c.defaultCode));
        // Each table holds its own code under "which", so the text read back proves which table
        // was loaded and not just which code was chosen.
        RegisterBuiltinTable("en", {{"which", "en"}});
        RegisterBuiltinTable("cn", {{"which", "cn"}});

        Manager().SplashScreenPreload();
        EXPECT_EQ(Manager().GetCurrentLangCode(), c.code);
        EXPECT_EQ(Manager().GetLocalizedText("which"), c.code);
    }
}

TEST_F(LocalizationManagerTest, ChangingLanguageStoresThePreferenceAndReloadsLater) {
    UseContent(TwoLanguages());
    Manager().SplashScreenPreload();
    ASSERT_TRUE(RunToEnd(Manager().Preload()));
    ASSERT_EQ(Manager().GetLocalizedText("greeting"), "Hello");

    // The code is turned into a language through the setting and stored as the preference right
    // away, while the tables follow over later frames.
    Manager().ChangeLanguageByCode("cn");
    EXPECT_EQ(StoredPreference(), static_cast<int>(SystemLanguage::ChineseSimplified));
    EXPECT_EQ(Manager().GetLocalizedText("greeting"), "Hello") << "the change returns before anything loads";
    ASSERT_TRUE(Pump([] { return Manager().GetLocalizedText("greeting") == "你好"; }));
    // No frame runs between seeing the new greeting and this check, so the texts of both tables
    // must change together, never as a mixture of languages.
    EXPECT_EQ(Manager().GetLocalizedText("buy"), "购买");
    EXPECT_EQ(Manager().GetCurrentLangCode(), "cn");

    // Codes match exactly: "CN" is not listed, so the default language is stored and its tables load.
    Manager().ChangeLanguageByCode("CN");
    EXPECT_EQ(StoredPreference(), static_cast<int>(SystemLanguage::English));
    ASSERT_TRUE(Pump([] { return Manager().GetLocalizedText("greeting") == "Hello"; }));
    // Still three after two changes: each reload replaces the texts instead of adding to them.
    EXPECT_EQ(Manager().TextCount(), 3u);
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(LocalizationManagerTest, CatalogueSettingThatCannotLoadKeepsTheBuiltinCopy) {
    auto files = TwoLanguages();
    files.erase(files.begin());  // no LanguageSetting.asset
    UseContent(files);
    Manager().SplashScreenPreload();
    const auto builtin = Manager().GetLanguageSetting();
    ASSERT_TRUE(RunToEnd(Manager().Preload()));
    EXPECT_EQ(Manager().GetLanguageSetting(), builtin);
    EXPECT_TRUE(Contains(log.TextsOf(engine::LogSeverity::Warning), "LanguageSetting.asset"));
    EXPECT_EQ(Manager().GetLocalizedText("greeting"), "Hello") << "the tables still load";
}

TEST_F(LocalizationManagerTest, MissingStartupTableFallsBackToTheDefaultCode) {
    // SetUp has registered both tables, so the registry is emptied and filled again without the
    // "cn" one.
    engine::BuiltinResources::Clear();
    RegisterBuiltinSetting(SettingJson());
    RegisterBuiltinTable("en", {{"retry", "Retry"}});
    SetPreference(SystemLanguage::ChineseSimplified);

    Manager().SplashScreenPreload();
    // The fallback changes only the texts. The current code stays "cn", as the preference asks,
    // while the texts come from the "en" table.
    EXPECT_EQ(Manager().GetCurrentLangCode(), "cn");
    EXPECT_EQ(Manager().GetLocalizedText("retry"), "Retry");
    EXPECT_TRUE(Contains(log.TextsOf(engine::LogSeverity::Warning), "'cn'"));

    engine::BuiltinResources::Clear();
    RegisterBuiltinSetting(SettingJson());
    // Only the setting is registered here, so the table for "cn" and the one for the default "en"
    // are both absent and the step has to throw.
    EXPECT_THROW(Manager().SplashScreenPreload(), std::runtime_error) << "neither the code's table nor the default's";
    engine::BuiltinResources::Clear();
    EXPECT_THROW(Manager().SplashScreenPreload(), std::runtime_error) << "no built-in language setting";
}

TEST_F(LocalizationManagerTest, FailedTableLoadKeepsThePreviousTexts) {
    // The second file ends in the middle of a record. Both carry the same labels, so they belong
    // to one load and the good table must not be used alone.
    UseContent({
        {"text/en/good.json", "localization", {"en", "text"}, TableJson({{"greeting", "Hello"}})},
        {"text/en/broken.json", "localization", {"en", "text"}, "{\"data\":[{\"key\":\"half\""},
    });
    Manager().SplashScreenPreload();
    ASSERT_TRUE(RunToEnd(Manager().Preload()));
    EXPECT_EQ(Manager().GetLocalizedText("loading_resource"), "Loading");
    EXPECT_EQ(Manager().GetLocalizedText("greeting"), "#greeting") << "a partial load is not used";
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u) << "the failed handle is released too";
    // A failed load is an expected outcome, so it must not show up as a logged exception.
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(LocalizationManagerTest, DuplicateKeyEndsTheLoadWithTheTextsAddedBeforeIt) {
    // Tables are added in the order a, b. Both texts of a.json go in, then "twice" from b.json
    // collides and ends the load, so the first value stays and "after" is never reached.
    UseContent({
        {"text/en/a.json", "localization", {"en", "text"}, TableJson({{"first", "A"}, {"twice", "from a"}})},
        {"text/en/b.json", "localization", {"en", "text"}, TableJson({{"twice", "from b"}, {"after", "B"}})},
    });
    Manager().SplashScreenPreload();
    ASSERT_TRUE(RunToEnd(Manager().Preload()));
    EXPECT_TRUE(Contains(Exceptions(), "'twice'"));
    EXPECT_EQ(Manager().GetLocalizedText("first"), "A");
    EXPECT_EQ(Manager().GetLocalizedText("twice"), "from a");
    EXPECT_EQ(Manager().GetLocalizedText("after"), "#after");
    // The start-up texts are already gone when the duplicate is met, unlike after a failed load,
    // where they stay.
    EXPECT_EQ(Manager().GetLocalizedText("loading_resource"), "#loading_resource");
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u);
}

TEST_F(LocalizationManagerTest, CleanupForgetsTheTextsAndGivesTheFontsBack) {
    auto files = TwoLanguages();
    files.push_back({"fonts/en/DefaultFont SDF.ttf", "font", {"en", "font"}, "font bytes"});
    UseContent(files);
    Manager().SplashScreenPreload();
    ASSERT_TRUE(RunToEnd(Manager().Preload()));
    // The one reference is the manager's own. It keeps the font loaded after Preload has ended,
    // whereas the handles of the setting and the tables have been returned by then.
    EXPECT_EQ(Catalog().ReferenceCount("fonts/en/DefaultFont SDF.ttf"), 1) << "Preload ends with the fonts";

    Manager().Cleanup();
    EXPECT_EQ(Manager().TextCount(), 0u);
    EXPECT_EQ(Manager().GetLocalizedText("greeting"), "#greeting");
    // Cleanup has to return the font itself; the catalogue is still up here, so a reference left
    // behind would be counted.
    EXPECT_EQ(Catalog().LoadedAssetCount(), 0u);
}

TEST_F(LocalizationManagerTest, BootStepsAndTextSourceReachTheManager) {
    UseContent(TwoLanguages());
    host::BootSteps steps;
    host::ProvideLocalizationSteps(steps);
    const auto texts = host::MakeLocalizationTextSource();
    steps.splashScreenPreload();
    EXPECT_EQ(texts->GetLocalizedText("retry"), "Retry");
    // A null setting means the manager's current one, which lists ChineseSimplified as "cn".
    EXPECT_EQ(texts->GetCodeByLanguage(nullptr, SystemLanguage::ChineseSimplified), "cn");
    // This setting's default code, "xx", occurs nowhere else, so getting it for the unlisted
    // French proves that the setting passed in was asked and not the manager's.
    const auto own = host::ParseLanguageSetting(SettingJson("xx"), "own.json");
    EXPECT_EQ(texts->GetCodeByLanguage(own.get(), SystemLanguage::French), "xx") << "the splash screen's own setting";

    // The step returns a routine rather than doing the work, so it has to be run on the routine
    // host before the full texts appear.
    ASSERT_TRUE(RunToEnd(steps.localizationPreload()));
    EXPECT_EQ(texts->GetLocalizedText("greeting"), "Hello");
    // TearDown calls Cleanup once more after this, so the manager has to accept a second call with
    // nothing left to give back.
    steps.localizationCleanup();
    EXPECT_EQ(Manager().TextCount(), 0u);
}

}  // namespace
}  // namespace localization_test
