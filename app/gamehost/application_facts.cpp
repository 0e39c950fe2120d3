#include "app/gamehost/application_facts.h"

#include <string>

#include "engine/core/application.h"
#include "host/boot/version.h"

namespace gamehost {

void SetApplicationFacts(const std::filesystem::path& dataDir) {
    engine::Application::version = std::string(host::ApplicationVersion());
    engine::Application::persistentDataPath = dataDir.string();
}

}  // namespace gamehost
