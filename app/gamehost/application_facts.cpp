/*
 * Works out where the executable and its build settings live, and writes the version and data
 * folder into the engine's static application facts.
 */
#include "app/gamehost/application_facts.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/core/application.h"
#include "host/boot/version.h"

namespace gamehost {

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path DefaultSettingsFile() {
    // A variable set to an empty string counts as unset, so the settings.json beside the
    // executable is used.
    if (const char* env = std::getenv("GAMEHOST_SETTINGS"); env && *env) return env;
    return ExecutableDir() / "settings.json";
}

void SetApplicationFacts(const std::filesystem::path& dataDir) {
    engine::Application::version = std::string(host::ApplicationVersion());
    engine::Application::persistentDataPath = dataDir.string();
}

}  // namespace gamehost
