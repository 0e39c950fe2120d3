#pragma once
// Gives each label with a LocalizedFont the font and style material of its preset in the current language.
// The fonts and materials of a language are the catalogue content labelled with the language code and
// "font"; they are matched to presets by name (font_preset.h): a font asset's family is its name up to the
// first blank and reaches every preset whose name contains it; a material named
// "<family> <words>_<style>[_...]" styles the preset "<family>_<style>".
#include <map>
#include <memory>
#include <string_view>

#include "engine/content/content_operations.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/ui/font_asset.h"
#include "engine/ui/material_asset.h"
#include "host/boot/singleton.h"
#include "host/localization/font_preset.h"

namespace Localization {
class LocalizedFont;
}

namespace Managers {

class FontManager : public engine::Object, public SingletonBase<FontManager> {
public:
    // What one preset gets. The later of two assets for the same slot wins; the engine log says so.
    class FontPresetContainer {
    public:
        std::shared_ptr<engine::ui::FontAsset> fontAsset;
        std::shared_ptr<engine::ui::MaterialAsset> style;

        // Logs "Duplicated Font Asset: " + the new asset's name when one is already held.
        void SetFontAsset(std::shared_ptr<engine::ui::FontAsset> asset);
        // Logs "Duplicated Style Asset: " + the held material's name when one is already held.
        void SetMaterial(std::shared_ptr<engine::ui::MaterialAsset> asset);
    };

    static void Describe(engine::ClassBuilder<FontManager>& c);
    const engine::ClassDescription& Class() const { return engine::ClassOf<FontManager>(); }

    // Rebuilds Fonts for the current language: an empty container per preset at once, filled when the
    // catalogue's load ends. A failed load leaves them empty.
    engine::Routine LoadFont();
    // Empties Fonts and gives the last load's content back to the catalogue.
    void Cleanup();
    // The label of `font` gets the font and material of its preset as held, none included; a preset
    // without entry (before the first LoadFont) changes nothing.
    void SetFontPreset(Localization::LocalizedFont* font);

    std::map<FontPreset, FontPresetContainer> Fonts;  // by value, so in enumeration order

private:
    friend class SingletonBase<FontManager>;
    FontManager() = default;

    void ProcessLoadedFontAsset(const std::shared_ptr<engine::ui::FontAsset>& asset);
    void ProcessLoadedMatAsset(const std::shared_ptr<engine::ui::MaterialAsset>& asset);

    std::shared_ptr<engine::content::AssetsOperation> _handle;
};

}  // namespace Managers
