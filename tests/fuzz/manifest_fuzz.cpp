// libFuzzer harness: contentc's manifest reader on arbitrary bytes: an error naming a line, or a manifest.
#include <exception>
#include <string_view>

#include "tools/contentc/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)contentc::ParseManifest(std::string_view(reinterpret_cast<const char*>(data), size), "content.json");
    } catch (const std::exception&) {
    }
    return 0;
}
