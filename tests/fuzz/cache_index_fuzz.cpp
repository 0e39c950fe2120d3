// libFuzzer harness: the content cache's index.json on arbitrary bytes: dropped or read, never a crash.
#include <exception>

#include "engine/content/cache_index.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dir = fuzz::ScratchDir() / "cache";
    std::filesystem::create_directories(dir);
    fuzz::WriteInput("cache/index.json", data, size);
    try {
        engine::content::CacheIndex index(dir);
        index.Load();
        for (const auto& bundle : index.Bundles()) (void)index.Contains(bundle.name, bundle.sha256);
    } catch (const std::exception&) {
    }
    return 0;
}
