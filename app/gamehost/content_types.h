#pragma once
// What the app plugs into the host: the content types the catalogue can load, and the services the start
// and cleanup routines call.
#include <filesystem>

namespace engine::content {
class ContentCatalog;
}

namespace gamehost {

// Makes every class of the engine and the host known by name (templates) and to scripts.
void RegisterHostClasses();

// The application facts scripts read (version, data folder).
void SetApplicationFacts(const std::filesystem::path& dataDir);

// Loaders for the asset types of the engine and the host ("sprite", "atlas", "localization", ...).
void RegisterContentTypes(engine::content::ContentCatalog& catalog);

// Binds every service the build contains to the start and cleanup routines.
void BindBootServices();

}  // namespace gamehost
