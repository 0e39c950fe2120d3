#pragma once
// Which languages the content provides and the content's code for each: the start-up copy is built into the
// application, the current copy comes from the content catalogue ("LanguageSetting.asset").
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/platform/device.h"

struct LanguageMap {
    std::string languageCode;  // the content's code, e.g. "en"; several system languages may share one
    engine::platform::SystemLanguage systemLanguage = engine::platform::SystemLanguage::English;
    static void DescribeRecord(engine::RecordBuilder<LanguageMap>& r);
};

class LanguageSetting : public engine::Asset {
public:
    using SystemLanguage = engine::platform::SystemLanguage;

    explicit LanguageSetting(std::string name = "LanguageSetting") : Asset(std::move(name)) {}
    static void Describe(engine::ClassBuilder<LanguageSetting>& c);
    const engine::ClassDescription& Class() const { return engine::ClassOf<LanguageSetting>(); }

    std::string defaultCode = "en";
    SystemLanguage defaultLanguage = SystemLanguage::English;
    std::vector<LanguageMap> supportedLanguages;  // in priority order: the first match wins

    // The code of the first entry for `language`; defaultCode when none has it.
    std::string GetCodeByLanguage(SystemLanguage language) const;
    // The language of the first entry whose code equals `code` exactly (case-sensitive); defaultLanguage when
    // none does.
    SystemLanguage GetLanguageByCode(std::string_view code) const;
};
