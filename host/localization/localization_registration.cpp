/*
 * Connects localization to the boot code: it creates the class descriptions, offers the manager's
 * lookups as a TextSource and fills three boot steps. The text source and the step lambdas keep no
 * state and fetch the manager's instance when they run, so they can be handed out before any text
 * is loaded.
 */
#include "host/localization/localization_registration.h"

#include "host/boot/boot_steps.h"
#include "host/localization/font_manager.h"
#include "host/localization/language_setting.h"
#include "host/localization/localization_container.h"
#include "host/localization/localization_manager.h"
#include "host/localization/localized_font.h"
#include "host/localization/localized_text.h"

namespace host {

void RegisterLocalizationClasses() {
    // The returned descriptions are dropped; asking for them is the point. A new localization
    // class needs its own line here to be found by name before its first use in C++.
    engine::ClassOf<LanguageSetting>();
    engine::ClassOf<Localization::LocalizationContainer>();
    engine::ClassOf<Localization::LocalizedText>();
    engine::ClassOf<Localization::LocalizedFont>();
    engine::ClassOf<Managers::LocalizationManager>();
    engine::ClassOf<Managers::FontManager>();
}

namespace {

class LocalizationTexts final : public TextSource {
public:
    std::string GetLocalizedText(std::string_view key) const override {
        return Managers::LocalizationManager::Instance().GetLocalizedText(key);
    }
    // The splash screen asks with the setting it was given; without one, the service's own setting answers.
    std::string GetCodeByLanguage(const engine::Asset* setting,
                                  engine::platform::SystemLanguage language) const override {
        // The cast gives null for a null setting and for an asset of another type, so both cases
        // go on to the manager's setting.
        if (const auto* own = dynamic_cast<const LanguageSetting*>(setting)) return own->GetCodeByLanguage(language);
        if (const auto& current = Managers::LocalizationManager::Instance().GetLanguageSetting())
            return current->GetCodeByLanguage(language);
        // Before SplashScreenPreload has stored a setting, a default-constructed one answers.
        return LanguageSetting().GetCodeByLanguage(language);
    }
};

}  // namespace

std::shared_ptr<const TextSource> MakeLocalizationTextSource() { return std::make_shared<LocalizationTexts>(); }

void ProvideLocalizationSteps(BootSteps& steps) {
    using Managers::LocalizationManager;
    steps.splashScreenPreload = [] { LocalizationManager::Instance().SplashScreenPreload(); };
    // Preload is a routine, so this step returns it for the caller to run; the other two finish
    // before they return.
    steps.localizationPreload = [] { return LocalizationManager::Instance().Preload(); };
    steps.localizationCleanup = [] { LocalizationManager::Instance().Cleanup(); };
}

}  // namespace host
