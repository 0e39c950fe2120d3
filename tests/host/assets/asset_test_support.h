#pragma once
// Shared by the asset service tests: a built-in content folder made with contentc in a temporary directory,
// a real catalogue over it (with the app's content types) set as the host's content, and a frame pump.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/content_catalog.h"
#include "engine/core/engine.h"
#include "engine/core/routine.h"

namespace assets_test {

struct SourceFile {
    std::string path;
    std::string bytes;
};

// A width x height RGBA PNG.
std::string Png(int width, int height);

// One manifest entry rule, as content.json writes it.
std::string Rule(const std::string& path, const std::string& type, const std::vector<std::string>& labels,
                 const std::string& address = "{stem}", const std::vector<std::string>& dependencies = {});
// {"buildTarget":"Android","groups":[{"name":<group>,"entries":[<rules>]}, ...]}
std::string Manifest(const std::vector<std::pair<std::string, std::vector<std::string>>>& groups);

// An atlas in the app's form: "<folder>/<name>.json" (rectangles, type atlas) naming its image
// "<folder>/<name>.png" (type sprite); every sprite is 2 x 2 pixels, side by side. The atlas is named <name>.
std::vector<SourceFile> AtlasFiles(const std::string& folder, const std::string& name,
                                   const std::vector<std::string>& sprites);
std::string AtlasRule(const std::string& folder, const std::string& name, const std::vector<std::string>& labels);

class ContentFolder {
public:
    // Builds the content; `afterBuild` may damage the output before the catalogue reads it.
    ContentFolder(engine::Engine& engine, const std::string& manifest, const std::vector<SourceFile>& files,
                  const std::function<void(const std::filesystem::path& out)>& afterBuild = {});
    ~ContentFolder();
    ContentFolder(const ContentFolder&) = delete;
    ContentFolder& operator=(const ContentFolder&) = delete;

    engine::content::ContentCatalog& Catalog() { return *_catalog; }

private:
    std::filesystem::path _root;
    std::unique_ptr<engine::content::ContentCatalog> _catalog;
};

// Steps the engine (1/60 s a frame) until `done`; between frames it yields briefly to the catalogue's worker
// threads. False when `done` is still false after many frames.
bool PumpUntil(engine::Engine& engine, const std::function<bool()>& done);

// Runs `routine` detached and keeps what it threw.
struct RoutineResult {
    bool done = false;
    std::string error;
};
std::shared_ptr<RoutineResult> Run(engine::Routine routine);

}  // namespace assets_test
