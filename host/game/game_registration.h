#pragma once
// Everything the game registers before it boots: every class of the engine and the host made known by name
// (templates and scripts), and the loaders of the content types the catalogue can load.
namespace engine::content {
class ContentCatalog;
}

namespace host {

// Makes every class of the engine and the host known by name (templates) and to scripts.
void RegisterGameClasses();

// Loaders for the asset types of the engine and the host ("sprite", "atlas", "localization", ...), after
// RegisterGameClasses (templates name their classes).
void RegisterGameContentTypes(engine::content::ContentCatalog& catalog);

}  // namespace host
