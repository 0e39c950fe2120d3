#pragma once
// The content types of localization and fonts, read from JSON (fonts: the font file itself):
//   "language-setting"  {"defaultCode":"en","defaultLanguage":10,
//                        "supportedLanguages":[{"languageCode":"en","systemLanguage":10}]}
//   "localization"      {"data":[{"key":"k","value":"v"}, ...]}
//   "font"              the TrueType/OpenType bytes; named by the address's stem ("DefaultFont SDF")
//   "material"          {"shader":"text/outline","floats":{"outlineWidth":0.2},
//                        "colors":{"faceColor":"#FFEEDD","outlineColor":[0,0,0,1]}}; named by the address's stem
// Language values are the platform's numbered system languages. Fonts and materials take their names from
// the address because the font presets match them by name.
#include <memory>
#include <string>
#include <string_view>

#include "engine/content/content_catalog.h"
#include "engine/ui/material_asset.h"
#include "host/localization/language_setting.h"
#include "host/localization/localization_container.h"

namespace host {

void RegisterLocalizationLoaders(engine::content::ContentCatalog& catalog);

// Each throws engine::content::ContentError "<sourceName>:<line>: <reason>" for text that does not fit.
std::shared_ptr<LanguageSetting> ParseLanguageSetting(std::string_view json, std::string_view sourceName);
std::shared_ptr<Localization::LocalizationContainer> ParseLocalizationContainer(std::string_view json,
                                                                                std::string_view sourceName);
std::shared_ptr<engine::ui::MaterialAsset> ParseMaterial(std::string_view json, std::string_view sourceName,
                                                         std::string name);

// The file name of an address without its last extension: "fonts/RarityFont Bold.ttf" -> "RarityFont Bold".
std::string AddressStem(std::string_view address);

}  // namespace host
