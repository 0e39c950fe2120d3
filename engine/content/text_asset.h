#pragma once
// The "text" content type: the entry's bytes, also readable as text (scripts, tables, JSON).
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/load_context.h"
#include "engine/core/object.h"

namespace engine::content {

class TextAsset : public engine::Asset {
public:
    TextAsset(std::string name, std::vector<std::byte> bytes) : Asset(std::move(name)), _bytes(std::move(bytes)) {}
    std::span<const std::byte> Bytes() const { return _bytes; }
    std::string_view Text() const { return {reinterpret_cast<const char*>(_bytes.data()), _bytes.size()}; }

private:
    std::vector<std::byte> _bytes;
};

std::shared_ptr<engine::Asset> LoadTextAsset(std::span<const std::byte> bytes, const CatalogEntry& entry, LoadContext&);

}  // namespace engine::content
