// Started by the kill test: brings the remote catalogue up to date and downloads everything under one label
// into a cache folder, like the host's content update. Exit status 0 when the download succeeded.
//   content_download_probe CACHE_DIR REMOTE_URL LABEL
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/content/content_catalog.h"
#include "engine/core/engine.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: content_download_probe CACHE_DIR REMOTE_URL LABEL\n");
        return 2;
    }
    engine::Engine engine;
    engine::content::ContentCatalog catalog(engine);
    engine::content::ContentCatalogOptions options;
    options.cacheDir = argv[1];
    options.remoteLoadPath = argv[2];
    options.builtInDir = std::filesystem::path(argv[1]) / "no-built-in-content";
    auto wait = [&](const std::shared_ptr<engine::content::ContentOperation>& op) {
        while (!op->IsDone()) {
            engine.Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return op->Succeeded();
    };
    if (!wait(catalog.Initialize(options))) return 1;
    auto check = catalog.CheckForCatalogUpdates();
    if (!wait(check)) return 1;
    if (!check->CatalogIds().empty() && !wait(catalog.UpdateCatalogs(check->CatalogIds()))) return 1;
    auto locations = catalog.LoadLocations(argv[3]);
    if (!wait(locations)) return 1;
    auto download = catalog.DownloadDependencies(locations->Result());
    if (!wait(download)) {
        std::fprintf(stderr, "download failed: %s\n", download->Error().c_str());
        return 1;
    }
    return 0;
}
