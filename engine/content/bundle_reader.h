#pragma once
// Reads files out of a bundle (a zip archive) on disk. Thread-safe: every call opens the archive itself.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine::content {

// The bytes stored under `innerPath`. Throws ContentError naming the bundle when it is missing, not a zip
// archive, truncated, or lacks the path.
std::vector<std::byte> ReadBundleFile(const std::filesystem::path& bundle, std::string_view innerPath);
// Paths stored in the bundle, in archive order. Throws ContentError.
std::vector<std::string> ListBundle(const std::filesystem::path& bundle);

}  // namespace engine::content
