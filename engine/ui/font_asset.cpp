/*
 * Describes the font asset to reflection by name only, leaving out the font bytes.
 */
#include "engine/ui/font_asset.h"

namespace engine::ui {

void FontAsset::Describe(ClassBuilder<FontAsset>& c) {
    c.Name("FontAsset").Namespace("Engine").Property("name", &Asset::Name);
}

}  // namespace engine::ui
