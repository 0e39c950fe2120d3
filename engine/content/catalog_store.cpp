/*
 * Reads and writes the catalogue files on disk and decides which remote catalogue is in use. A
 * load starts from a small file holding a hash, checks that it is a digest, and goes through one
 * shared path that prefers the snapshot made for that hash and otherwise parses the JSON. Loading
 * turns a ContentError into text in the result, while the storing functions throw it. Storing
 * fills a catalogue's folder first and then writes the pointer naming it, so a failure before that
 * leaves the former pointer in place.
 */
#include "engine/content/catalog_store.h"

#include <system_error>

#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"

namespace engine::content {
namespace {

// Hash files may end in a line break, which would spoil the comparison with computed digests and
// the folder name made from the hash.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t start = 0;
    while (start < s.size() && (s[start] == ' ' || s[start] == '\t' || s[start] == '\n' || s[start] == '\r')) ++start;
    return s.substr(start);
}

// The snapshot when it belongs to this hash; otherwise the JSON, parsed, and a fresh snapshot written for the
// next start (a cache: not synced, a torn one is simply not used).
StoredCatalog LoadWithSnapshot(const std::filesystem::path& json, std::string hash, bool verifyHash,
                               const std::filesystem::path& snapshot, const std::string& displayName) {
    StoredCatalog out;
    out.hash = hash;
    try {
        // Without a hash there is nothing to match a snapshot against, so the JSON is read and
        // hashed instead.
        if (!hash.empty()) {
            if (auto file = MappedFile::OpenIfExists(snapshot)) {
                // The catalogue reads its strings from the mapping, which it keeps.
                auto mapped = std::make_shared<const MappedFile>(std::move(*file));
                // The view is taken first because the next call moves `mapped` away.
                const std::string_view bytes = mapped->Bytes();
                if (auto c = Catalog::FromSnapshot(bytes, hash, std::move(mapped))) {
                    out.catalog = std::move(c);
                    return out;
                }
            }
        }
        auto file = MappedFile::OpenIfExists(json);
        // A missing file gives neither catalogue nor error; callers that followed a pointer here
        // add their own message.
        if (!file) return out;
        const std::string_view text = file->Bytes();
        // Hashing the whole text is skipped when the caller supplied a hash and did not ask for it
        // to be checked.
        const std::string actual = (verifyHash || hash.empty()) ? ToHex(Sha256Of(text)) : hash;
        if (verifyHash && actual != hash) {
            out.error = displayName + " does not match its hash";
            return out;
        }
        out.hash = actual;
        out.catalog = Catalog::Parse(text, displayName, file->Readable());
        // This has its own handler because the outer one would discard the catalogue that was just
        // parsed.
        try {
            Catalog::SnapshotParts parts;
            out.catalog->SnapshotPieces(out.hash, parts);
            WriteFileAtomically(snapshot, parts.pieces, false);
        } catch (const ContentError&) {
            // Only the next start is slower.
        }
    } catch (const ContentError& e) {
        out.catalog.reset();
        out.error = e.what();
    }
    return out;
}

}  // namespace

StoredCatalog LoadBuiltInCatalog(const std::filesystem::path& builtInDir, const std::filesystem::path& cacheDir) {
    std::string hash;
    try {
        if (auto h = ReadFileIfExists(builtInDir / "catalog.hash")) hash = Trim(*h);
    } catch (const ContentError&) {
    }
    // A malformed catalog.hash counts as a missing one, so the hash is computed from the JSON.
    if (!hash.empty() && !DigestFromHex(hash)) hash.clear();
    return LoadWithSnapshot(builtInDir / "catalog.json", hash, false, cacheDir / "builtin.snapshot",
                            (builtInDir / "catalog.json").string());
}

StoredCatalog LoadCachedRemoteCatalog(const std::filesystem::path& cacheDir) {
    StoredCatalog out;
    std::string hash;
    try {
        auto h = ReadFileIfExists(cacheDir / "catalogs" / "current");
        // No pointer means that no remote catalogue is in use, which is not an error.
        if (!h) return out;
        hash = Trim(*h);
    } catch (const ContentError& e) {
        out.error = e.what();
        return out;
    }
    // The hash becomes a folder name below, so anything but a digest is refused first.
    if (!DigestFromHex(hash)) {
        out.error = "the cached catalogue pointer " + (cacheDir / "catalogs" / "current").string() + " is damaged";
        return out;
    }
    const auto dir = cacheDir / "catalogs" / hash;
    out = LoadWithSnapshot(dir / "catalog.json", hash, true, dir / "catalog.snapshot", (dir / "catalog.json").string());
    if (!out.catalog && out.error.empty())
        out.error = "the cached catalogue " + (dir / "catalog.json").string() + " is missing";
    return out;
}

StoredCatalog LoadGoodCatalog(const std::filesystem::path& cacheDir, const std::string& currentHash) {
    StoredCatalog out;
    try {
        auto h = ReadFileIfExists(cacheDir / "catalogs" / "good");
        if (!h) return out;
        out.hash = Trim(*h);
    } catch (const ContentError& e) {
        out.error = e.what();
        return out;
    }
    // Neither case needs a second catalogue in memory; the hash alone tells the caller what is
    // recorded.
    if (out.hash == "none" || out.hash == currentHash) return out;
    if (!DigestFromHex(out.hash)) {
        out.error = "the last good catalogue pointer " + (cacheDir / "catalogs" / "good").string() + " is damaged";
        out.hash.clear();
        return out;
    }
    const auto dir = cacheDir / "catalogs" / out.hash;
    const std::string hash = out.hash;
    out = LoadWithSnapshot(dir / "catalog.json", hash, true, dir / "catalog.snapshot", (dir / "catalog.json").string());
    if (!out.catalog) {
        if (out.error.empty()) out.error = "the last good catalogue " + (dir / "catalog.json").string() + " is missing";
        // An empty hash reports that nothing is recorded, so no one tries to go back to a
        // catalogue that cannot be loaded.
        out.hash.clear();
    }
    return out;
}

void StoreGoodCatalog(const std::filesystem::path& cacheDir, const std::string& hash) {
    const auto catalogs = cacheDir / "catalogs";
    std::error_code ec;
    std::filesystem::create_directories(catalogs, ec);
    if (ec) throw ContentError("cannot create " + catalogs.string() + ": " + ec.message());
    WriteFileAtomically(catalogs / "good", hash);
}

void UseStoredCatalog(const std::filesystem::path& cacheDir, const std::string& hash) {
    const auto catalogs = cacheDir / "catalogs";
    if (hash == "none") {
        std::error_code ec;
        // Removing a file that does not exist sets no error here, so choosing "none" twice works.
        std::filesystem::remove(catalogs / "current", ec);
        if (ec) throw ContentError("cannot remove " + (catalogs / "current").string() + ": " + ec.message());
        SyncDirectory(catalogs);
        return;
    }
    WriteFileAtomically(catalogs / "current", hash);
}

void StoreRemoteCatalog(const std::filesystem::path& cacheDir, const std::string& json, const std::string& hash,
                        const std::string& signature, const Catalog& parsed, const std::string& keepHash) {
    const auto catalogs = cacheDir / "catalogs";
    const auto dir = catalogs / hash;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw ContentError("cannot create " + dir.string() + ": " + ec.message());
    WriteFileAtomically(dir / "catalog.json", json);
    if (!signature.empty()) WriteFileAtomically(dir / "catalog.sig", signature);
    Catalog::SnapshotParts parts;
    parsed.SnapshotPieces(hash, parts);
    // Not synced, since a lost snapshot can be made again from catalog.json.
    WriteFileAtomically(dir / "catalog.snapshot", parts.pieces, false);
    SyncDirectory(catalogs);
    // The switch: until this rename lands the previous catalogue stays in use.
    WriteFileAtomically(catalogs / "current", hash);
    // Cleanup comes after the switch, so the folder of the previous catalogue exists as long as
    // `current` may name it. The pointer files are not directories and are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(catalogs, ec)) {
        if (entry.is_directory() && entry.path().filename() != hash &&
            (keepHash.empty() || entry.path().filename() != keepHash)) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

}  // namespace engine::content
