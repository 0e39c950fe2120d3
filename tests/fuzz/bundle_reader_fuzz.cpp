// libFuzzer harness: a bundle (zip archive) on disk with arbitrary bytes: listed and read, or refused.
#include <exception>

#include "engine/content/bundle_reader.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::WriteInput("fuzz.bundle", data, size);
    try {
        for (const auto& path : engine::content::ListBundle(file)) (void)engine::content::ReadBundleFile(file, path);
    } catch (const std::exception&) {
    }
    return 0;
}
