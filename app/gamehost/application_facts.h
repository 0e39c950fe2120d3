#pragma once
// The application facts scripts read (version, data folder), set by both commands of the executable.
#include <filesystem>

namespace gamehost {

void SetApplicationFacts(const std::filesystem::path& dataDir);

}  // namespace gamehost
