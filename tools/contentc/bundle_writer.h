#pragma once
// Writes a bundle: a zip archive whose bytes depend only on the files given (sorted paths, fixed time stamps
// and attributes), so that an unchanged group gives an unchanged bundle and keeps its name.
#include <filesystem>
#include <string>
#include <vector>

namespace contentc {

struct BundleFile {
    std::string path;  // inside the bundle
    std::string bytes;
};

// Returns the archive's bytes. Throws engine::content::ContentError.
std::string WriteBundle(std::vector<BundleFile> files, const std::filesystem::path& scratchFile);

}  // namespace contentc
