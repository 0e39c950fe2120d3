#pragma once
// Catalogue files on disk: the built-in catalogue beside the executable, and the remote catalogue kept in
// the cache after an update:
//   <cache>/catalogs/current                 hash of the remote catalogue in use (written last, atomically)
//   <cache>/catalogs/<hash>/catalog.json     its bytes, catalog.sig beside it when it came signed
//   <cache>/catalogs/<hash>/catalog.snapshot the parsed form (catalog.h), for a fast next start
//   <cache>/catalogs/good                    hash of the remote catalogue that last reached the game ("none":
//                                            the built-in catalogue alone); its folder is kept until then
//   <cache>/builtin.snapshot                 the parsed form of the built-in catalogue
// Worker-thread code: no engine calls, errors are returned as text.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/content/catalog.h"

namespace engine::content {

struct StoredCatalog {
    std::shared_ptr<const Catalog> catalog;  // null when absent or unusable
    std::string hash;
    std::string error;  // why it is unusable; empty when it is fine or simply absent
};

// `<builtInDir>/catalog.json` (hash from catalog.hash beside it, computed when that is missing).
StoredCatalog LoadBuiltInCatalog(const std::filesystem::path& builtInDir, const std::filesystem::path& cacheDir);
StoredCatalog LoadCachedRemoteCatalog(const std::filesystem::path& cacheDir);

// The last good content: `hash` is "none" for the built-in catalogue alone, empty when none is recorded;
// `catalog` is set when it is a remote one other than `currentHash` and still in the cache.
StoredCatalog LoadGoodCatalog(const std::filesystem::path& cacheDir, const std::string& currentHash);
// Records `hash` (or "none") as the last good content. Throws ContentError.
void StoreGoodCatalog(const std::filesystem::path& cacheDir, const std::string& hash);
// Makes the stored remote catalogue `hash` the one in use again, or none ("none"). Throws ContentError.
void UseStoredCatalog(const std::filesystem::path& cacheDir, const std::string& hash);

// Keeps a verified remote catalogue as the one in use; removes the folders of older ones except the one of
// `keepHash` (the last good content). Throws ContentError.
void StoreRemoteCatalog(const std::filesystem::path& cacheDir, const std::string& json, const std::string& hash,
                        const std::string& signature, const Catalog& parsed, const std::string& keepHash = {});

}  // namespace engine::content
