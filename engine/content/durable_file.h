#pragma once
// Small file operations with the durability the cache needs: whole-file reads, writes that either land
// completely or not at all (temporary file, fsync, rename, fsync of the directory), and the free-space probe.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::content {

// Throws ContentError naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
// Null when the file does not exist; throws ContentError on other failures.
std::optional<std::string> ReadFileIfExists(const std::filesystem::path& path);

// Writes `<path>.tmp`, syncs it when `durable`, renames it over `path`, then syncs the directory when `durable`.
// Throws ContentError (naming the file and the reason, e.g. "No space left on device"); on failure the old
// file is untouched and the temporary file is removed.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool durable = true);

// fsync of a directory, so that renames and unlinks in it survive a power cut. Throws ContentError.
void SyncDirectory(const std::filesystem::path& dir);

// Bytes available to this process on the file system holding `path` (statvfs), null when unknown.
std::optional<uint64_t> FreeDiskSpace(const std::filesystem::path& path);

// errno as text, e.g. "No space left on device".
std::string ErrnoText(int error);

}  // namespace engine::content
