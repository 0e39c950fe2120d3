/*
 * Fills a table of font and material per preset from the content of the current language, and
 * copies table entries onto labels. LoadFont creates the empty entries, waits for the catalogue,
 * then passes each asset to a matcher that compares the asset's name with the preset names.
 * SetFontPreset only reads the table, so a label set while a load is pending gets whatever its
 * entry holds at that moment and has to be set again afterwards. The handle of the latest load is
 * kept so that its content can be released by the next load or by Cleanup.
 */
#include "host/localization/font_manager.h"

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_set>

#include "engine/content/content_catalog.h"
#include "engine/core/log.h"
#include "host/boot/content_access.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/localization/localization_manager.h"
#include "host/localization/localized_font.h"

namespace Managers {
namespace {

// Without a blank, find returns npos and substr yields the whole name. The result is a view into
// the caller's string and must not outlive it.
std::string_view UpToFirstBlank(std::string_view name) {
    return name.substr(0, name.find(' '));
}

}  // namespace

void FontManager::FontPresetContainer::SetFontAsset(std::shared_ptr<engine::ui::FontAsset> asset) {
    if (fontAsset) engine::Log::Info("Duplicated Font Asset: " + (asset ? asset->Name() : std::string()));
    fontAsset = std::move(asset);
}

void FontManager::FontPresetContainer::SetMaterial(std::shared_ptr<engine::ui::MaterialAsset> asset) {
    if (style) engine::Log::Info("Duplicated Style Asset: " + style->Name());
    style = std::move(asset);
}

void FontManager::Describe(engine::ClassBuilder<FontManager>& c) {
    // Scripts see the presets through this list, while the matching uses kFontPresets; a new
    // preset has to be added to both as well as to the enumeration.
    std::initializer_list<std::pair<const char*, FontPreset>> members = {
        {"DefaultFont_normal", FontPreset::DefaultFont_normal},
        {"DefaultFont_number", FontPreset::DefaultFont_number},
        {"DefaultFont_questnumber", FontPreset::DefaultFont_questnumber},
        {"DefaultFont_emphasis", FontPreset::DefaultFont_emphasis},
        {"DefaultFont_specialsale", FontPreset::DefaultFont_specialsale},
        {"DefaultFont_disabled", FontPreset::DefaultFont_disabled},
        {"DefaultFont_textglow", FontPreset::DefaultFont_textglow},
        {"DefaultFont_eventheader", FontPreset::DefaultFont_eventheader},
        {"DefaultFont_shopitemchest", FontPreset::DefaultFont_shopitemchest},
        {"DefaultFont_rewardtext", FontPreset::DefaultFont_rewardtext},
        {"RarityFont_common", FontPreset::RarityFont_common},
        {"RarityFont_rare", FontPreset::RarityFont_rare},
        {"RarityFont_epic", FontPreset::RarityFont_epic},
        {"RarityFont_legendary", FontPreset::RarityFont_legendary},
        {"DefaultFont_levelcommon", FontPreset::DefaultFont_levelcommon},
        {"DefaultFont_levelrare", FontPreset::DefaultFont_levelrare},
        {"DefaultFont_levelepic", FontPreset::DefaultFont_levelepic},
        {"DefaultFont_levellegendary", FontPreset::DefaultFont_levellegendary},
        {"DefaultFont_uniquereward", FontPreset::DefaultFont_uniquereward},
    };
    c.Name("FontManager")
        .Namespace("Managers")
        .StaticProperty("Instance", [] { return &Instance(); })
        .Method("LoadFont", &FontManager::LoadFont)
        .Method("Cleanup", &FontManager::Cleanup)
        .Method("SetFontPreset", &FontManager::SetFontPreset)
        .Enum<FontPreset>("FontPreset", members);
}

engine::Routine FontManager::LoadFont() {
    Fonts.clear();
    // The entries must exist before any asset is processed: both matchers only walk Fonts and
    // never add to it.
    for (const auto& [preset, name] : kFontPresets) Fonts.emplace(preset, FontPresetContainer{});

    const std::string code = LocalizationManager::Instance().GetCurrentLangCode();
    // Intersection asks for content carrying both labels, the language code and the font label,
    // rather than either one.
    auto load =
        host::Content().LoadAssets({code, Settings::FontLabel}, nullptr, engine::content::MergeMode::Intersection);
    co_await load;
    if (load->Succeeded()) {
        // An asset listed twice in the result is handled once; otherwise its second pass would be
        // logged as a duplicate of itself.
        std::unordered_set<const engine::Asset*> seen;
        for (const auto& asset : load->Result()) {
            if (!asset || !seen.insert(asset.get()).second) continue;
            // Exact types only: content of a derived kind is meant for something else.
            if (typeid(*asset) == typeid(engine::ui::MaterialAsset)) {
                ProcessLoadedMatAsset(std::static_pointer_cast<engine::ui::MaterialAsset>(asset));
            } else if (typeid(*asset) == typeid(engine::ui::FontAsset)) {
                ProcessLoadedFontAsset(std::static_pointer_cast<engine::ui::FontAsset>(asset));
            }
        }
    }
    // Only the latest load is kept: the one it replaces (an earlier language) goes back at once rather than
    // staying loaded until Cleanup. Labels already holding its assets keep them alive.
    auto previous = std::exchange(_handle, load);
    // This runs for a failed load as well: the failed operation becomes the handle and the earlier
    // one is released.
    if (previous && host::HasContent()) host::Content().Release(previous);
}

void FontManager::Cleanup() {
    Fonts.clear();
    // The exchange empties the handle first, so a second Cleanup releases nothing. Without a
    // catalogue the handle is merely dropped.
    if (auto handle = std::exchange(_handle, nullptr); handle && host::HasContent()) host::Content().Release(handle);
}

void FontManager::SetFontPreset(Localization::LocalizedFont* font) {
    if (!font) throw std::invalid_argument("FontManager.SetFontPreset: no LocalizedFont given");
    auto it = Fonts.find(font->fontPreset);
    // This return comes before the label check, so a missing label is reported only when the
    // preset has an entry.
    if (it == Fonts.end()) return;
    engine::ui::TextLabel* label = font->Label();
    if (!label) throw std::logic_error("LocalizedFont on '" + font->Owner().Name() + "' has no text label");
    label->font = it->second.fontAsset;
    label->fontMaterial = it->second.style;
}

// "DefaultFont SDF" gives the family "DefaultFont", which reaches the presets starting with
// "DefaultFont_" and none of the "RarityFont_" ones. The search is a case-sensitive substring
// match, so a family of just "Font" would reach all of them.
void FontManager::ProcessLoadedFontAsset(const std::shared_ptr<engine::ui::FontAsset>& asset) {
    const std::string_view family = UpToFirstBlank(asset->Name());
    for (auto& [preset, container] : Fonts)
        if (EnumName(preset).find(family) != std::string_view::npos) container.SetFontAsset(asset);
}

void FontManager::ProcessLoadedMatAsset(const std::shared_ptr<engine::ui::MaterialAsset>& asset) {
    const std::string& name = asset->Name();
    const size_t first = name.find('_');
    if (first == std::string::npos) {
        LogUtil::Warning("Font material '" + name + "' names no style after an underscore; it styles no preset");
        return;
    }
    const size_t second = name.find('_', first + 1);
    const std::string_view whole = name;
    // For "RarityFont SDF_epic_2" the underscores are at 14 and 19, so the style is the 4
    // characters from 15, "epic", and the key becomes "RarityFont_epic". The blank matters:
    // "RarityFont_epic" as a material name would give the key "RarityFont_epic_epic", which
    // matches no preset.
    const std::string_view style =
        whole.substr(first + 1, second == std::string::npos ? std::string_view::npos : second - first - 1);
    const std::string key = std::string(UpToFirstBlank(name)) + "_" + std::string(style);
    for (auto& [preset, container] : Fonts) {
        // Preset names are unique, so the search can stop at the first match. A material whose key
        // equals no preset name is passed over without a message.
        if (EnumName(preset) == key) {
            container.SetMaterial(asset);
            return;
        }
    }
}

}  // namespace Managers
