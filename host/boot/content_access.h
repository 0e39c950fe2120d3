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

}  // namespace host
