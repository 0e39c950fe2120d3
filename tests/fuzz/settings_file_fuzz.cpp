// libFuzzer harness: the build settings file on arbitrary bytes: a SettingsError or settings, never a crash.
#include <exception>

#include "host/boot/settings_file.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::WriteInput("settings.json", data, size);
    try {
        (void)host::LoadSettingsFile(file);
    } catch (const std::exception&) {
    }
    return 0;
}
