#pragma once
// What the boot screens (the splash screen, the content update's notices) need of localization, without
// depending on it: a text by key and the code of a language. The composition root hands the localization
// service's source to them; a build without localization gets NoTexts().
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/platform/device.h"

namespace host {

class TextSource {
public:
    virtual ~TextSource() = default;
    // The localized text of `key`: "#" followed by the key when no loaded table holds it.
    virtual std::string GetLocalizedText(std::string_view key) const = 0;
    // The language code of `language` by `setting` when that is a language setting asset, otherwise by the
    // setting the localization service has loaded (or its defaults).
    virtual std::string GetCodeByLanguage(const engine::Asset* setting,
                                          engine::platform::SystemLanguage language) const = 0;
};

// The source of a build without localization: "#" + key, as a lookup without any loaded table gives, and "en".
const TextSource& NoTexts();

}  // namespace host
