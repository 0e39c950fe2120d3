#pragma once
// Turns text keys into the player's language. Two stages: SplashScreenPreload fills the texts at once from
// the small start-up table built into the application (so the splash screen, the gates and the content
// update can speak), and Preload, after the content update, replaces them with the language's full tables
// from the content catalogue and then loads its fonts.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/platform/device.h"
#include "host/boot/singleton.h"
#include "host/localization/language_setting.h"
#include "host/localization/localization_container.h"

namespace Managers {

class LocalizationManager : public engine::Object, public SingletonBase<LocalizationManager> {
public:
    using SystemLanguage = engine::platform::SystemLanguage;

    static void Describe(engine::ClassBuilder<LocalizationManager>& c);
    const engine::ClassDescription& Class() const { return engine::ClassOf<LocalizationManager>(); }

    // From the built-in resources: the language setting "LanguageSetting", then the texts of
    // "<code>/data/splash_common" for the current code. A code without built-in table falls back to the
    // setting's default code, with a warning. Throws std::runtime_error when the setting, or both tables,
    // are missing, and std::invalid_argument for a key that appears twice (the texts added before it stay).
    void SplashScreenPreload();
    // The catalogue's "LanguageSetting.asset" (kept as the built-in copy when it cannot be loaded), then every
    // LocalizationContainer labelled with the current code and "text": on success they replace all texts in
    // one step; on failure the previous texts stay. Then FontManager.LoadFont.
    engine::Routine Preload();
    // Forgets every text, then FontManager.Cleanup. The language setting stays until the next preload.
    void Cleanup();

    // The text; "#" + key for a key no loaded table holds; "not found:" for an empty key.
    std::string GetLocalizedText(std::string_view textId) const;
    // The code the language setting gives the preferred (or else the device's) language; the default
    // code "en" before any setting is loaded.
    std::string GetCurrentLangCode() const;
    // Stores the preference and starts Preload on the routine host; returns at once. Texts and fonts on
    // screen are not refreshed.
    void ChangeLanguageByEnum(SystemLanguage newLang);
    void ChangeLanguageByCode(std::string_view langCode);

    // Null until SplashScreenPreload.
    const std::shared_ptr<LanguageSetting>& GetLanguageSetting() const { return _languageSetting; }
    size_t TextCount() const { return _localizationData.size(); }

private:
    friend class SingletonBase<LocalizationManager>;
    LocalizationManager() = default;

    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using TextMap = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

    const LanguageSetting& Setting() const;
    // Adds the pairs in order; throws std::invalid_argument at a key the map already holds.
    static void AddPairs(TextMap& into, const Localization::LocalizationContainer& table);

    TextMap _localizationData;
    std::shared_ptr<LanguageSetting> _languageSetting;
};

}  // namespace Managers
