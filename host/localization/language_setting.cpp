/*
 * Describes the language records to the reflection system and translates between system languages
 * and content codes. Both lookups scan supportedLanguages from the front, so its order decides the
 * result.
 */
#include "host/localization/language_setting.h"

void LanguageMap::DescribeRecord(engine::RecordBuilder<LanguageMap>& r) {
    r.Name("LanguageMap")
        .Field("languageCode", &LanguageMap::languageCode)
        .Field("systemLanguage", &LanguageMap::systemLanguage);
}

void LanguageSetting::Describe(engine::ClassBuilder<LanguageSetting>& c) {
    c.Name("LanguageSetting")
        .Property("name", &Asset::Name)
        .Field("defaultCode", &LanguageSetting::defaultCode)
        .Field("defaultLanguage", &LanguageSetting::defaultLanguage)
        .Field("supportedLanguages", &LanguageSetting::supportedLanguages)
        .Method("GetCodeByLanguage", &LanguageSetting::GetCodeByLanguage)
        .Method("GetLanguageByCode", &LanguageSetting::GetLanguageByCode);
}

std::string LanguageSetting::GetCodeByLanguage(SystemLanguage language) const {
    for (const LanguageMap& entry : supportedLanguages)
        if (entry.systemLanguage == language) return entry.languageCode;
    return defaultCode;
}

// Not an exact inverse of GetCodeByLanguage: if languages A and B are listed in that order with
// the code "xx", B gives "xx" but "xx" gives A.
LanguageSetting::SystemLanguage LanguageSetting::GetLanguageByCode(std::string_view code) const {
    for (const LanguageMap& entry : supportedLanguages)
        if (entry.languageCode == code) return entry.systemLanguage;
    return defaultLanguage;
}
