/*
 * Copies the entry's bytes into a new TextAsset named by its address, so the caller's buffer can
 * go.
 */
#include "engine/content/text_asset.h"

namespace engine::content {

std::shared_ptr<engine::Asset> LoadTextAsset(std::span<const std::byte> bytes, const CatalogEntry& entry,
                                             LoadContext&) {
    return std::make_shared<TextAsset>(entry.address, std::vector<std::byte>(bytes.begin(), bytes.end()));
}

}  // namespace engine::content
