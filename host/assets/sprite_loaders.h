#pragma once
// The catalogue's "sprite" and "atlas" content types.
//   sprite: the entry is a PNG; the asset is a sprite covering the whole image.
//   atlas:  the entry is a PNG and one of its dependencies is a "text" entry holding the rectangles as JSON
//           (the form of engine::ui::LoadSpriteAtlas); the asset is a sprite atlas.
// Both are named after the image file without its extension ("ui/shop/Icons.png" gives "Icons"), not after
// their address: that name is what late-bound atlas requests and the resource service look atlases up by, so
// it stays the same wherever content authors file the image.
#include <memory>
#include <span>

#include "engine/content/content_catalog.h"

namespace host {

void RegisterSpriteLoaders(engine::content::ContentCatalog& catalog);

std::shared_ptr<engine::Asset> LoadSpriteContent(std::span<const std::byte> bytes,
                                                 const engine::content::CatalogEntry& entry,
                                                 engine::content::LoadContext& context);
std::shared_ptr<engine::Asset> LoadAtlasContent(std::span<const std::byte> bytes,
                                                const engine::content::CatalogEntry& entry,
                                                engine::content::LoadContext& context);

}  // namespace host
