#pragma once
// What a loader is given besides the bytes: the entry's dependencies (loaded before it) and the late-bound
// atlas request. Loaders run on the frame thread.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/content/catalog_data.h"
#include "engine/core/object.h"

namespace engine::content {

class ContentCatalog;

class LoadContext {
public:
    LoadContext(ContentCatalog* catalog, const CatalogEntry& entry,
                std::map<std::string, std::shared_ptr<engine::Asset>, std::less<>> dependencies)
        : _catalog(catalog), _entry(entry), _dependencies(std::move(dependencies)) {}

    const CatalogEntry& Entry() const { return _entry; }
    // A dependency of this entry by address; null when the entry does not depend on it.
    std::shared_ptr<engine::Asset> Dependency(std::string_view address) const {
        auto it = _dependencies.find(address);
        return it == _dependencies.end() ? nullptr : it->second;
    }
    // For a sprite whose atlas is bound late: asks the handler registered with the catalogue for the atlas
    // (at once, or as soon as a handler is registered). `onAtlas` runs on the frame thread.
    void RequestAtlas(std::string atlasName, std::function<void(std::shared_ptr<engine::Asset>)> onAtlas);

private:
    ContentCatalog* _catalog;
    const CatalogEntry& _entry;
    std::map<std::string, std::shared_ptr<engine::Asset>, std::less<>> _dependencies;
};

// Makes an asset from the bytes of an entry; throws (any std::exception) when the bytes are not valid.
using ContentLoader =
    std::function<std::shared_ptr<engine::Asset>(std::span<const std::byte>, const CatalogEntry&, LoadContext&)>;

}  // namespace engine::content
