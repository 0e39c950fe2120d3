/*
 * Keeps the list of cached bundles, by name with size and digest, in memory and in index.json.
 * Load fills the map from disk, Contains, Count and Bundles answer from it, and Commit, Forget and
 * RemoveAllExcept change it and write the whole index again. One mutex guards the map, and is held
 * during those writes so that the file and the map change together.
 */
#include "engine/content/cache_index.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <system_error>

#include "engine/content/catalog_data.h"
#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"

namespace engine::content {

CacheIndex::CacheIndex(std::filesystem::path cacheDir) : _dir(std::move(cacheDir)), _bundleDir(_dir / "bundles") {}

// Returns an empty string when the index was read or does not exist yet, and otherwise a warning,
// with the cache starting out empty. Only a failure to create the directory throws from here as a
// ContentError.
std::string CacheIndex::Load() {
    std::error_code ec;
    std::filesystem::create_directories(_bundleDir, ec);
    if (ec) throw ContentError("cannot create the content cache " + _bundleDir.string() + ": " + ec.message());
    std::lock_guard lock(_mutex);
    _bundles.clear();
    std::optional<std::string> text;
    try {
        text = ReadFileIfExists(_dir / "index.json");
    } catch (const ContentError& e) {
        return e.what();
    }
    if (!text) return {};
    rapidjson::Document doc;
    // The iterative parser keeps deeply nested input from exhausting the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text->data(), text->size());
    // One bad entry rejects the whole index, so entries already added in the loop below are
    // cleared too.
    auto damaged = [&] {
        _bundles.clear();
        return std::string("the content cache index ") + (_dir / "index.json").string() +
               " is damaged; cached bundles will be verified again";
    };
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("bundles") || !doc["bundles"].IsArray())
        return damaged();
    for (const auto& b : doc["bundles"].GetArray()) {
        if (!b.IsObject() || !b.HasMember("name") || !b["name"].IsString() || !b.HasMember("size") ||
            !b["size"].IsUint64() || !b.HasMember("sha256") || !b["sha256"].IsString())
            return damaged();
        CachedBundle c;
        c.name = b["name"].GetString();
        c.size = b["size"].GetUint64();
        auto digest = DigestFromHex(b["sha256"].GetString());
        if (!digest || !IsValidBundleName(c.name)) return damaged();
        c.sha256 = *digest;
        // If a name occurs twice, the first entry stays, because emplace does not overwrite.
        _bundles.emplace(c.name, std::move(c));
    }
    return {};
}

// A bundle listed under the same name with another digest counts as absent.
bool CacheIndex::Contains(std::string_view name, const Digest& sha256) const {
    std::lock_guard lock(_mutex);
    auto it = _bundles.find(name);
    return it != _bundles.end() && it->second.sha256 == sha256;
}

size_t CacheIndex::Count() const {
    std::lock_guard lock(_mutex);
    return _bundles.size();
}

// Returns copies, so the caller can go through them without the lock.
std::vector<CachedBundle> CacheIndex::Bundles() const {
    std::lock_guard lock(_mutex);
    std::vector<CachedBundle> out;
    for (auto& [name, b] : _bundles) out.push_back(b);
    return out;
}

// Takes no lock itself: the caller must already hold _mutex.
void CacheIndex::WriteLocked(bool durable) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("formatVersion");
    w.Int(1);
    w.Key("bundles");
    w.StartArray();
    for (auto& [name, b] : _bundles) {
        w.StartObject();
        w.Key("name");
        w.String(b.name.c_str(), static_cast<rapidjson::SizeType>(b.name.size()));
        w.Key("size");
        w.Uint64(b.size);
        w.Key("sha256");
        const std::string hex = ToHex(b.sha256);
        w.String(hex.c_str(), static_cast<rapidjson::SizeType>(hex.size()));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    WriteFileAtomically(_dir / "index.json", std::string_view(buffer.GetString(), buffer.GetSize()), durable);
}

// All or nothing in memory: if the index cannot be written, the map returns to its previous state
// and the error goes on to the caller. An entry with a known name replaces the old one.
void CacheIndex::Commit(std::span<const CachedBundle> added, bool durable) {
    if (added.empty()) return;
    std::lock_guard lock(_mutex);
    auto previous = _bundles;
    for (const CachedBundle& b : added) _bundles[b.name] = b;
    try {
        WriteLocked(durable);
    } catch (...) {
        _bundles = std::move(previous);
        throw;
    }
}

void CacheIndex::Forget(std::string_view name) {
    std::lock_guard lock(_mutex);
    auto it = _bundles.find(name);
    if (it != _bundles.end()) {
        _bundles.erase(it);
        try {
            WriteLocked(true);
        } catch (const ContentError&) {
            // The file is removed below either way; a stale index line only costs a verification later.
        }
    }
    // Runs for unlisted names too, and a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove(BundlePath(name), ec);
}

// The result names only bundles that were in the index; stray files deleted below are not
// reported.
std::vector<std::string> CacheIndex::RemoveAllExcept(const std::set<std::string, std::less<>>& keep) {
    std::lock_guard lock(_mutex);
    std::vector<std::string> removed;
    for (auto it = _bundles.begin(); it != _bundles.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        // The name is copied first, because erase destroys the key.
        removed.push_back(it->first);
        it = _bundles.erase(it);
    }
    // The index goes first: a crash after it leaves only unlisted files, which are never trusted.
    if (!removed.empty()) WriteLocked(true);
    // If the directory cannot be opened, the error code makes the loop run zero times instead of
    // throwing.
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(_bundleDir, ec)) {
        std::string name = file.path().filename().string();
        std::string bundle = name;
        // Leftovers are judged by the bundle they belong to: "ui.part" and "ui.tmp" both become
        // "ui" and stay if "ui" is kept.
        if (bundle.ends_with(".part")) bundle.resize(bundle.size() - 5);
        if (bundle.ends_with(".tmp")) bundle.resize(bundle.size() - 4);
        if (!keep.count(bundle)) {
            std::error_code ignored;
            std::filesystem::remove(file.path(), ignored);
        }
    }
    return removed;
}

}  // namespace engine::content
