#pragma once
// The catalogue as plain records, and its file form. catalog.json is written by contentc and read by the
// engine (catalog.h); the writer sorts everything, so the same records always give the same bytes:
//   {"formatVersion":1,"buildTarget":"Android",
//    "bundles":[{"name":"ui_0123456789abcdef.bundle","size":N,"sha256":"<64 hex>","dependencies":[...]}],
//    "entries":[{"address":"Main","type":"text","labels":["lua"],"bundle":"<bundle name>",
//                "path":"lua/Main.lua","dependencies":["<address>"]}]}
// catalog.hash holds the lower-case hex SHA-256 of catalog.json's bytes, without a line break.
// catalog.sig holds the base64 Ed25519 signature of catalog.json's bytes, without a line break.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::content {

inline constexpr int kCatalogFormatVersion = 1;

struct CatalogBundle {
    std::string name;  // file name: "<group>_<first 16 hex of sha256>.bundle"
    uint64_t size = 0;
    std::string sha256;                     // 64 lower-case hex digits of the file's bytes
    std::vector<std::string> dependencies;  // bundle names
    bool operator==(const CatalogBundle&) const = default;
};

// One piece of content. Loaders receive it as it stands in the catalogue.
struct CatalogEntry {
    std::string address;
    std::string type;
    std::vector<std::string> labels;
    std::string bundle;                     // bundle name
    std::string path;                       // path inside the bundle
    std::vector<std::string> dependencies;  // addresses loaded before this one
    bool operator==(const CatalogEntry&) const = default;
};

struct CatalogData {
    int formatVersion = kCatalogFormatVersion;
    std::string buildTarget;
    std::vector<CatalogBundle> bundles;
    std::vector<CatalogEntry> entries;
    bool operator==(const CatalogData&) const = default;
};

// Bundles by name, entries by address, labels and dependencies sorted without repeats; then compact JSON.
std::string WriteCatalogJson(CatalogData data);

// Bundle names become file names in the cache: letters, digits, '.', '_' and '-', not starting with '.',
// at most 200 characters.
bool IsValidBundleName(std::string_view name);

}  // namespace engine::content
