#pragma once
// The content catalogue the host's services use. The app makes it (it is an engine frame service) and sets
// it here before the start routine runs; tests set their own.
#include <stdexcept>

#include "engine/content/content_catalog.h"

namespace host {

void SetContent(engine::content::ContentCatalog* catalog);
// Throws std::logic_error when no catalogue is set.
engine::content::ContentCatalog& Content();
bool HasContent();

// The options the catalogue is initialised with (built-in folder, cache, trusted key); the content update adds
// the remote load path of the accepted bundle number.
void SetContentOptions(engine::content::ContentCatalogOptions options);
const engine::content::ContentCatalogOptions& ContentOptions();

}  // namespace host
