#pragma once
// contentc build: SRC (a folder with content.json) to OUT: catalog.json, catalog.hash, catalog.sig (with a
// signing key) and one bundle per group, named "<group>_<first 16 hex of its SHA-256>.bundle".
// The same input gives the same bytes. Stale bundles and a stale catalog.sig in OUT are removed.
// Template entries are scanned for "@address" strings: each names another entry, which becomes a dependency.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/content/catalog_data.h"

namespace contentc {

struct BuildResult {
    engine::content::CatalogData catalog;
    std::string catalogJson;
    std::string catalogHash;
    std::vector<std::string> bundleNames;
};

// Throws engine::content::ContentError naming the file and, where it can, the line.
BuildResult BuildContent(const std::filesystem::path& src, const std::filesystem::path& out,
                         const std::filesystem::path& signingKey = {});

// Writes a new Ed25519 key pair as PEM files (private key readable by the owner only).
void GenerateKeyPair(const std::filesystem::path& privateKey, const std::filesystem::path& publicKey);

}  // namespace contentc
