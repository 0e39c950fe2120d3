#pragma once
// The bundle cache on disk and its index, the one record of which bundles are complete and verified:
//   <cache>/index.json              {"formatVersion":1,"bundles":[{"name","size","sha256"}]}
//   <cache>/bundles/<name>          verified bundles
//   <cache>/bundles/<name>.part     partial downloads, resumed with HTTP ranges
// A bundle counts as cached only when the index lists it with the catalogue's hash; the index is rewritten
// atomically after the bundles it adds are durable, so a crash at any moment leaves the old index or the new.
// Thread-safe: the frame thread asks, workers commit.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/sha256.h"

namespace engine::content {

struct CachedBundle {
    std::string name;
    uint64_t size = 0;
    Digest sha256{};
};

class CacheIndex {
public:
    explicit CacheIndex(std::filesystem::path cacheDir);

    // Creates the folders and reads index.json. A damaged index is dropped (every bundle is then verified
    // again before use); the returned text says so, empty when all was well. Throws ContentError when the
    // folders cannot be made.
    std::string Load();

    const std::filesystem::path& CacheDir() const { return _dir; }
    const std::filesystem::path& BundleDir() const { return _bundleDir; }
    std::filesystem::path BundlePath(std::string_view name) const { return _bundleDir / std::string(name); }
    std::filesystem::path PartPath(std::string_view name) const { return _bundleDir / (std::string(name) + ".part"); }

    bool Contains(std::string_view name, const Digest& sha256) const;
    size_t Count() const;
    std::vector<CachedBundle> Bundles() const;

    // Adds the bundles and rewrites the index (atomically; durably when `durable`). Throws ContentError.
    void Commit(std::span<const CachedBundle> added, bool durable = true);
    // Drops one bundle from the index (for example when its file turned out to be missing) and deletes it.
    void Forget(std::string_view name);
    // Removes every bundle, partial file and index entry whose bundle name is not in `keep`. Returns the names
    // of the bundles removed from the index.
    std::vector<std::string> RemoveAllExcept(const std::set<std::string, std::less<>>& keep);

private:
    void WriteLocked(bool durable);

    std::filesystem::path _dir;
    std::filesystem::path _bundleDir;
    mutable std::mutex _mutex;
    std::map<std::string, CachedBundle, std::less<>> _bundles;
};

}  // namespace engine::content
