#pragma once
// The text styles the interface asks for. A member's name is family + "_" + style: the family
// ("DefaultFont", "RarityFont") picks the font asset, the whole name picks the style material. Values 10 to
// 19 are unused; labels store the 32-bit value.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace Managers {

enum class FontPreset : int32_t {
    DefaultFont_normal = 0,
    DefaultFont_number = 1,
    DefaultFont_questnumber = 2,
    DefaultFont_emphasis = 3,
    DefaultFont_specialsale = 4,
    DefaultFont_disabled = 5,
    DefaultFont_textglow = 6,
    DefaultFont_eventheader = 7,
    DefaultFont_shopitemchest = 8,
    DefaultFont_rewardtext = 9,
    RarityFont_common = 20,
    RarityFont_rare = 21,
    RarityFont_epic = 22,
    RarityFont_legendary = 23,
    DefaultFont_levelcommon = 24,
    DefaultFont_levelrare = 25,
    DefaultFont_levelepic = 26,
    DefaultFont_levellegendary = 27,
    DefaultFont_uniquereward = 28,
};

// Every member with its name, in ascending value order (the order preset matching goes through).
inline constexpr std::array<std::pair<FontPreset, std::string_view>, 19> kFontPresets{{
    {FontPreset::DefaultFont_normal, "DefaultFont_normal"},
    {FontPreset::DefaultFont_number, "DefaultFont_number"},
    {FontPreset::DefaultFont_questnumber, "DefaultFont_questnumber"},
    {FontPreset::DefaultFont_emphasis, "DefaultFont_emphasis"},
    {FontPreset::DefaultFont_specialsale, "DefaultFont_specialsale"},
    {FontPreset::DefaultFont_disabled, "DefaultFont_disabled"},
    {FontPreset::DefaultFont_textglow, "DefaultFont_textglow"},
    {FontPreset::DefaultFont_eventheader, "DefaultFont_eventheader"},
    {FontPreset::DefaultFont_shopitemchest, "DefaultFont_shopitemchest"},
    {FontPreset::DefaultFont_rewardtext, "DefaultFont_rewardtext"},
    {FontPreset::RarityFont_common, "RarityFont_common"},
    {FontPreset::RarityFont_rare, "RarityFont_rare"},
    {FontPreset::RarityFont_epic, "RarityFont_epic"},
    {FontPreset::RarityFont_legendary, "RarityFont_legendary"},
    {FontPreset::DefaultFont_levelcommon, "DefaultFont_levelcommon"},
    {FontPreset::DefaultFont_levelrare, "DefaultFont_levelrare"},
    {FontPreset::DefaultFont_levelepic, "DefaultFont_levelepic"},
    {FontPreset::DefaultFont_levellegendary, "DefaultFont_levellegendary"},
    {FontPreset::DefaultFont_uniquereward, "DefaultFont_uniquereward"},
}};

// The member's name; "" for a value that is no member.
constexpr std::string_view EnumName(FontPreset preset) {
    for (const auto& [member, name] : kFontPresets)
        if (member == preset) return name;
    return {};
}

}  // namespace Managers
