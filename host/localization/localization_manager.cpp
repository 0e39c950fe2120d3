/*
 * Holds one map from text key to text and fills it twice: at once from a table built into the
 * application, then from the catalogue's tables for the current language, after which the fonts
 * load. Each stage settles the language setting first, because the code that picks the tables is
 * worked out from it. Lookups read whatever the map holds at that moment. A language change stores
 * the preference and runs the second stage again as a routine.
 */
#include "host/localization/localization_manager.h"

#include <stdexcept>

#include "engine/content/content_catalog.h"
#include "engine/core/builtin_resources.h"
#include "host/boot/content_access.h"
#include "host/boot/game_utils.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/localization/font_manager.h"

namespace Managers {
namespace {

using Localization::LocalizationContainer;

constexpr const char kBuiltinSettingPath[] = "LanguageSetting";
constexpr const char kCatalogSettingAddress[] = "LanguageSetting.asset";
// Appended to a language code: "en" gives "en/data/splash_common".
constexpr const char kStartupTableSuffix[] = "/data/splash_common";

}  // namespace

void LocalizationManager::Describe(engine::ClassBuilder<LocalizationManager>& c) {
    c.Name("LocalizationManager")
        .Namespace("Managers")
        .StaticProperty("Instance", [] { return &Instance(); })
        .Property("LanguageSetting", &LocalizationManager::GetLanguageSetting)
        .Method("SplashScreenPreload", &LocalizationManager::SplashScreenPreload)
        .Method("Preload", &LocalizationManager::Preload)
        .Method("Cleanup", &LocalizationManager::Cleanup)
        .Method("GetLocalizedText", &LocalizationManager::GetLocalizedText)
        .Method("GetCurrentLangCode", &LocalizationManager::GetCurrentLangCode)
        .Method("ChangeLanguageByEnum", &LocalizationManager::ChangeLanguageByEnum)
        .Method("ChangeLanguageByCode", &LocalizationManager::ChangeLanguageByCode);
}

void LocalizationManager::SplashScreenPreload() {
    auto setting = engine::BuiltinResources::Load<LanguageSetting>(kBuiltinSettingPath);
    if (!setting) throw std::runtime_error("the built-in resource 'LanguageSetting' is missing");
    _languageSetting = std::move(setting);

    // Taken only after the new setting is stored: GetCurrentLangCode reads it through Setting(),
    // which would otherwise answer from the defaults or an older setting.
    const std::string code = GetCurrentLangCode();
    // AddPairs refuses a key the map already holds, so a repeated call needs an empty map.
    _localizationData.clear();
    auto table = engine::BuiltinResources::Load<LocalizationContainer>(code + kStartupTableSuffix);
    if (!table) {
        // A second load is tried only if the default differs from the code that just failed: "fr"
        // with default "en" tries "en/data/splash_common", while "en" with default "en" goes
        // straight to the throw.
        const std::string& fallback = _languageSetting->defaultCode;
        if (fallback != code)
            table = engine::BuiltinResources::Load<LocalizationContainer>(fallback + kStartupTableSuffix);
        if (!table)
            throw std::runtime_error("no built-in start-up table '" + code + kStartupTableSuffix +
                                     "', nor one for the default code '" + fallback + "'");
        LogUtil::Warning("No built-in start-up table for the language code '" + code + "'; using the default '" +
                         fallback + "'");
    }
    AddPairs(_localizationData, *table);
}

engine::Routine LocalizationManager::Preload() {
    auto settingLoad = host::Content().LoadAsset<LanguageSetting>(kCatalogSettingAddress);
    co_await settingLoad;
    if (auto setting = settingLoad->Result()) {
        _languageSetting = std::move(setting);
    } else {
        LogUtil::Warning("LanguageSetting.asset did not load, the built-in language setting stays: " +
                         settingLoad->Error());
    }
    // Released only after the result or the error text has been read; the setting lives on through
    // the shared pointer.
    host::Content().Release(settingLoad);

    // Worked out after the catalogue's setting is in place, since that may give the same language
    // a different code than the built-in one.
    const std::string code = GetCurrentLangCode();
    auto tables =
        host::Content().LoadAssets({code, Settings::TextLabel}, nullptr, engine::content::MergeMode::Intersection);
    co_await tables;
    // A failed load keeps the texts there are; a successful one replaces them all before anyone reads again.
    if (tables->Succeeded()) {
        // There is no co_await between the clear and the last pair, so no other routine runs while
        // the map is half filled. A repeated key makes AddPairs throw; the handle is then released
        // here, because the exception skips the release below.
        try {
            _localizationData.clear();
            // Assets that carry both labels but are not text tables are passed over.
            for (const auto& asset : tables->Result())
                if (const auto* table = dynamic_cast<const LocalizationContainer*>(asset.get()))
                    AddPairs(_localizationData, *table);
        } catch (...) {
            host::Content().Release(tables);
            throw;
        }
    }
    host::Content().Release(tables);

    // Reached after a failed table load as well, so the fonts still follow the language.
    co_await FontManager::Instance().LoadFont();
}

void LocalizationManager::Cleanup() {
    _localizationData.clear();
    FontManager::Instance().Cleanup();
}

std::string LocalizationManager::GetLocalizedText(std::string_view textId) const {
    if (textId.empty()) return "not found:";
    // KeyHash and std::equal_to<> are transparent, so the search takes the string_view without
    // building a std::string.
    if (auto it = _localizationData.find(textId); it != _localizationData.end()) return it->second;
    return "#" + std::string(textId);
}

std::string LocalizationManager::GetCurrentLangCode() const {
    return Setting().GetCodeByLanguage(Common::GameUtils::Instance().GetSystemOrPreferredLanguage());
}

void LocalizationManager::ChangeLanguageByEnum(SystemLanguage newLang) {
    // Must come before Preload starts, which derives its language code from the preference.
    Common::GameUtils::Instance().SetPreferredLanguage(newLang);
    // None while the application quits: nothing is left to show the language in.
    if (RoutineHost* host = RoutineHost::Instance()) host->StartRoutine(Preload());
}

void LocalizationManager::ChangeLanguageByCode(std::string_view langCode) {
    ChangeLanguageByEnum(Setting().GetLanguageByCode(langCode));
}

const LanguageSetting& LocalizationManager::Setting() const {
    // Static, so the returned reference stays valid after the call when no setting is loaded yet.
    static const LanguageSetting defaults;
    return _languageSetting ? *_languageSetting : defaults;
}

void LocalizationManager::AddPairs(TextMap& into, const LocalizationContainer& table) {
    // emplace leaves an existing entry untouched and reports false, so a key repeated within one
    // table throws just like one shared by two.
    for (const Localization::KeyPairValue& pair : table.data)
        if (!into.emplace(pair.key, pair.value).second)
            throw std::invalid_argument("the localization key '" + pair.key +
                                        "' is in more than one table (again in '" + table.Name() + "')");
}

}  // namespace Managers
