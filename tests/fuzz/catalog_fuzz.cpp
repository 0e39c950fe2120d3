// libFuzzer harness: the catalogue parser on arbitrary bytes; what parses must snapshot and read back the
// same, and arbitrary bytes as a snapshot must be refused or read, never crash.
#include <cstdlib>
#include <exception>
#include <string_view>

#include "engine/content/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using engine::content::Catalog;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        auto catalog = Catalog::Parse(bytes, "fuzz.json");
        const std::string snapshot = catalog->Snapshot("hash");
        auto back = Catalog::FromSnapshot(snapshot, "hash");
        if (!back || back->EntryCount() != catalog->EntryCount() || back->BundleCount() != catalog->BundleCount())
            std::abort();
        for (Catalog::Index e = 0; e < catalog->EntryCount(); ++e)
            if (back->Address(e) != catalog->Address(e)) std::abort();
    } catch (const std::exception&) {
    }
    if (auto read = Catalog::FromSnapshot(bytes, "hash")) {
        for (Catalog::Index e = 0; e < read->EntryCount(); ++e) (void)read->FindEntry(read->Address(e));
    }
    return 0;
}
