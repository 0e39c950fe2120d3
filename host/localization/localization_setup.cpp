/*
 * Fills the BootServices callbacks with calls into LocalizationManager and creates the
 * localization class descriptions. The callbacks capture nothing and fetch the manager when
 * called, so binding may come before any text is loaded, and a lookup sees the texts present at
 * that time.
 */
#include "host/localization/localization_setup.h"

#include "host/localization/font_manager.h"
#include "host/localization/language_setting.h"
#include "host/localization/localization_container.h"
#include "host/localization/localization_manager.h"
#include "host/localization/localized_font.h"
#include "host/localization/localized_text.h"

namespace host {

void RegisterLocalizationClasses() {
    // Each call is made for its side effect of creating the description; the result is not needed.
    engine::ClassOf<LanguageSetting>();
    engine::ClassOf<Localization::LocalizationContainer>();
    engine::ClassOf<Localization::LocalizedText>();
    engine::ClassOf<Localization::LocalizedFont>();
    engine::ClassOf<Managers::LocalizationManager>();
    engine::ClassOf<Managers::FontManager>();
}

void BindLocalizationServices(BootServices& services) {
    using Managers::LocalizationManager;
    services.splashScreenPreload = [] { LocalizationManager::Instance().SplashScreenPreload(); };
    services.localizedText = [](std::string_view key) { return LocalizationManager::Instance().GetLocalizedText(key); };
    // The splash screen asks with the setting it was given; without one, the service's own setting answers.
    services.languageCode = [](const engine::Asset* setting, engine::platform::SystemLanguage language) {
        // Null here means no setting or an asset of another type; either way the manager's setting
        // is tried next.
        if (const auto* own = dynamic_cast<const LanguageSetting*>(setting)) return own->GetCodeByLanguage(language);
        if (const auto& current = LocalizationManager::Instance().GetLanguageSetting())
            return current->GetCodeByLanguage(language);
        // Last resort while the manager has no setting: the defaults of a fresh LanguageSetting.
        return LanguageSetting().GetCodeByLanguage(language);
    };
    // Hands the routine itself to the caller, which has to run it; nothing is awaited here.
    services.localizationPreload = [] { return LocalizationManager::Instance().Preload(); };
    services.localizationCleanup = [] { LocalizationManager::Instance().Cleanup(); };
}

}  // namespace host
