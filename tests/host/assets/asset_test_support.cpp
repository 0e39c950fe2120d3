/*
 * Builds a real content folder on disk and steps the engine until asynchronous work ends. The text
 * helpers write the manifest and the atlas files; the ContentFolder constructor saves them under a
 * temporary root, runs contentc over them and opens a catalogue on the output, which stays the
 * host's content until the destructor. PumpUntil drives both the catalogue's start and the
 * routines begun with Run, whose outcome comes back through a shared result.
 */
#include "tests/host/assets/asset_test_support.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "host/game/game_registration.h"
#include "engine/core/world.h"
#include "host/boot/content_access.h"
#include "tools/contentc/content_builder.h"

namespace assets_test {

namespace {

// Items are pasted in unescaped, so they must hold no quote or backslash. An empty list gives [].
std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\"" : "\"") + items[i] + "\"";
    return out + "]";
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // A failed open leaves the stream failed too, so this check also catches that.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Both parameters are taken by value: the coroutine frame shares ownership of the result, which
// therefore outlives a caller that drops its pointer.
engine::Routine Capture(engine::Routine routine, std::shared_ptr<RoutineResult> result) {
    try {
        co_await std::move(routine);
    } catch (const std::exception& e) {
        result->error = e.what();
    }
    // Set last, so that whoever sees done can already read the final error.
    result->done = true;
}

}  // namespace

std::string Png(int width, int height) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width * height * 4), 0x80);
    std::string bytes;
    // Captures nothing, so it converts to the plain function pointer stb takes; the string travels
    // through the context argument.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &bytes, width, height, 4, rgba.data(), width * 4))
        throw std::runtime_error("cannot write a PNG");
    return bytes;
}

std::string Rule(const std::string& path, const std::string& type, const std::vector<std::string>& labels,
                 const std::string& address, const std::vector<std::string>& dependencies) {
    return R"({"path":")" + path + R"(","type":")" + type + R"(","labels":)" + JsonList(labels) + R"(,"address":")" +
           address + R"(","dependencies":)" + JsonList(dependencies) + "}";
}

std::string Manifest(const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
    std::string out = R"({"buildTarget":"Android","groups":[)";
    for (size_t g = 0; g < groups.size(); ++g) {
        out += (g ? "," : "") + std::string(R"({"name":")") + groups[g].first + R"(","entries":[)";
        // One rule a line: contentc tells rules apart by their line (a manifest on one line would share the
        // dependencies of every rule among all of them).
        for (size_t r = 0; r < groups[g].second.size(); ++r) out += (r ? ",\n" : "\n") + groups[g].second[r];
        out += "]}";
    }
    return out + "]}";
}

std::vector<SourceFile> AtlasFiles(const std::string& folder, const std::string& name,
                                   const std::vector<std::string>& sprites) {
    const std::string image = folder + "/" + name + ".png";
    std::string rects = R"({"texture":")" + image + R"(","sprites":[)";
    // Sprite i starts at x = 2 * i: three sprites sit at 0, 2 and 4 in an image 6 wide.
    for (size_t i = 0; i < sprites.size(); ++i)
        rects += (i ? "," : "") + std::string(R"({"name":")") + sprites[i] + R"(","x":)" + std::to_string(2 * i) +
                 R"(,"y":0,"width":2,"height":2})";
    rects += "]}";
    return {{image, Png(static_cast<int>(2 * sprites.size()), 2)}, {folder + "/" + name + ".json", rects}};
}

std::string AtlasRule(const std::string& folder, const std::string& name, const std::vector<std::string>& labels) {
    // Addresses carry the folder so that two atlases of the same name can sit side by side.
    const std::string image = folder + "/" + name + ".png";
    // One string holding two rules, split by a newline because contentc tells rules apart by line.
    // Only the atlas rule gets the labels, so a load by label does not pick the image itself.
    return Rule(image, "sprite", {}, "{path}") + ",\n" +
           Rule(folder + "/" + name + ".json", "atlas", labels, "{path}", {image});
}

ContentFolder::ContentFolder(engine::Engine& engine, const std::string& manifest, const std::vector<SourceFile>& files,
                             const std::function<void(const std::filesystem::path&)>& afterBuild) {
    // mkdtemp replaces the six X characters in place, so it needs a writable string and the result
    // is read back from it.
    std::string pattern = (std::filesystem::temp_directory_path() / "host-assets-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    _root = pattern;
    const auto src = _root / "src";
    const auto out = _root / "out";
    WriteFile(src / "content.json", manifest);
    for (const SourceFile& f : files) WriteFile(src / f.path, f.bytes);
    contentc::BuildContent(src, out);
    if (afterBuild) afterBuild(out);

    _catalog = std::make_unique<engine::content::ContentCatalog>(engine);
    host::RegisterGameContentTypes(*_catalog);
    engine::content::ContentCatalogOptions options;
    options.builtInDir = out;
    options.cacheDir = _root / "cache";
    options.workerThreads = 2;
    auto init = _catalog->Initialize(options);
    // Initialisation ends only as frames are stepped. Succeeded is asked only once the operation
    // is done.
    if (!PumpUntil(engine, [&] { return init->IsDone(); }) || !init->Succeeded())
        throw std::runtime_error("the test catalogue did not initialise: " + init->Error());
    host::SetContent(_catalog.get());
}

ContentFolder::~ContentFolder() {
    // The host lets go of the catalogue before it is destroyed, and the catalogue goes before the
    // files it reads. The error code keeps a failed removal from throwing out of the destructor.
    host::SetContent(nullptr);
    _catalog.reset();
    std::error_code ec;
    std::filesystem::remove_all(_root, ec);
}

// The condition may run twice a frame and once more at the end, so it must be repeatable. At 20000
// frames with 200 microseconds of sleep each, a hopeless wait lasts at least 4 seconds.
bool PumpUntil(engine::Engine& engine, const std::function<bool()>& done) {
    for (int frame = 0; frame < 20000; ++frame) {
        if (done()) return true;
        engine.Step(1.0 / 60.0);
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

std::shared_ptr<RoutineResult> Run(engine::Routine routine) {
    auto result = std::make_shared<RoutineResult>();
    engine::World::Instance().StartDetachedRoutine(Capture(std::move(routine), result), "test");
    return result;
}

}  // namespace assets_test
