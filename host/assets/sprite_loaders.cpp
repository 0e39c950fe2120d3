/*
 * Turns PNG bytes from the content catalogue into sprites and atlases: RegisterSpriteLoaders hands
 * the two loader functions to the catalogue under their type names, and both take the asset's name
 * from ImageName.
 */
#include "host/assets/sprite_loaders.h"

#include <filesystem>
#include <string>

#include "engine/content/content_error.h"
#include "engine/content/text_asset.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_atlas.h"

namespace host {

namespace {

// Cuts just the last extension: "Icons.png" gives "Icons", while "Icons.v2.png" gives "Icons.v2".
std::string ImageName(const engine::content::CatalogEntry& entry) {
    return std::filesystem::path(entry.path).stem().string();
}

}  // namespace

void RegisterSpriteLoaders(engine::content::ContentCatalog& catalog) {
    catalog.RegisterLoader("sprite", &LoadSpriteContent);
    catalog.RegisterLoader("atlas", &LoadAtlasContent);
}

std::shared_ptr<engine::Asset> LoadSpriteContent(std::span<const std::byte> bytes,
                                                 const engine::content::CatalogEntry& entry,
                                                 engine::content::LoadContext&) {
    return engine::ui::LoadSpritePng(bytes, ImageName(entry));
}

std::shared_ptr<engine::Asset> LoadAtlasContent(std::span<const std::byte> bytes,
                                                const engine::content::CatalogEntry& entry,
                                                engine::content::LoadContext& context) {
    // The first dependency that is a TextAsset supplies the rectangles. The cast gives null for a
    // dependency of another type, which is passed over, so with two texts their order in the entry
    // decides.
    for (const std::string& dependency : entry.dependencies) {
        auto rects = std::dynamic_pointer_cast<engine::content::TextAsset>(context.Dependency(dependency));
        if (rects) return engine::ui::LoadSpriteAtlas(bytes, rects->Text(), ImageName(entry));
    }
    throw engine::content::ContentError("atlas '" + entry.address +
                                        "' has no rectangles: it needs a text dependency holding them as JSON");
}

}  // namespace host
