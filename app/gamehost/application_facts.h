#pragma once
// The application facts scripts read (version, data folder), set by both commands of the executable, and
// where both find their build settings.
#include <filesystem>

namespace gamehost {

void SetApplicationFacts(const std::filesystem::path& dataDir);

// The folder of the running executable (the working folder when it cannot be told).
std::filesystem::path ExecutableDir();
// The build settings both commands read unless told otherwise: $GAMEHOST_SETTINGS, else settings.json beside
// the executable.
std::filesystem::path DefaultSettingsFile();

}  // namespace gamehost
