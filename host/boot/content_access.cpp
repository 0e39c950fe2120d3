/*
 * Keeps the one catalogue pointer and the one set of options that the host's services share; the
 * catalogue is borrowed and never deleted here.
 */
#include "host/boot/content_access.h"

namespace host {
namespace {
engine::content::ContentCatalog* g_catalog = nullptr;
// Built on first call, so it exists whichever initialiser asks first.
engine::content::ContentCatalogOptions& Options() {
    static engine::content::ContentCatalogOptions options;
    return options;
}
}  // namespace

void SetContentOptions(engine::content::ContentCatalogOptions options) { Options() = std::move(options); }
const engine::content::ContentCatalogOptions& ContentOptions() { return Options(); }

void SetContent(engine::content::ContentCatalog* catalog) { g_catalog = catalog; }

engine::content::ContentCatalog& Content() {
    if (!g_catalog) throw std::logic_error("no content catalogue is set");
    return *g_catalog;
}

bool HasContent() { return g_catalog != nullptr; }

}  // namespace host
