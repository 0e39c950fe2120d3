#pragma once
// Small file operations with the durability the cache needs: whole-file reads, writes that either land
// completely or not at all (temporary file, fsync, rename, fsync of the directory), and the free-space probe.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine::content {

// Whole-file reads leave at least this much spare capacity after the bytes, so that a reader working in
// blocks (the catalogue's) can read them where they lie.
inline constexpr size_t kReadSlack = 64;

// Throws ContentError naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
// Null when the file does not exist; throws ContentError on other failures.
std::optional<std::string> ReadFileIfExists(const std::filesystem::path& path);

// Writes `<path>.tmp`, syncs it when `durable`, renames it over `path`, then syncs the directory when `durable`.
// Throws ContentError (naming the file and the reason, e.g. "No space left on device"); on failure the old
// file is untouched and the temporary file is removed.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool durable = true);
// The same for a file made of several pieces, written one after the other.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         bool durable = true);

// A whole file mapped read-only, for large files read once (catalogues, snapshots): no copy, and the pages
// come from the page cache as they are (files under 1 MB are simply read). At least kReadSlack readable
// bytes follow the file's bytes (zeros).
class MappedFile {
public:
    // Null when the file does not exist; throws ContentError on other failures.
    static std::optional<MappedFile> OpenIfExists(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    std::string_view Bytes() const { return {_data, _size}; }
    size_t Readable() const { return _size + kReadSlack; }

private:
    static constexpr size_t kMapFrom = 1u << 20;
    MappedFile() = default;
    const char* _data = nullptr;
    size_t _size = 0;
    size_t _mapped = 0;
    bool _isOwned = false;  // read into _owned rather than mapped
    std::string _owned;
};

// fsync of a directory, so that renames and unlinks in it survive a power cut. Throws ContentError.
void SyncDirectory(const std::filesystem::path& dir);

// Bytes available to this process on the file system holding `path` (statvfs), null when unknown.
std::optional<uint64_t> FreeDiskSpace(const std::filesystem::path& path);

// errno as text, e.g. "No space left on device".
std::string ErrnoText(int error);

}  // namespace engine::content
