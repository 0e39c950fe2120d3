// contentc: builds content for the engine's catalogue.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "tools/contentc/content_builder.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  contentc build SRC OUT [--sign KEY]   build SRC/content.json into OUT (catalog.json, catalog.hash,\n"
    "                                        bundles; catalog.sig when signed with the Ed25519 PEM key KEY)\n"
    "  contentc keygen PRIVATE PUBLIC        write a new Ed25519 key pair as PEM files\n";

}  // namespace

// Exit codes are 0 for success or requested help, 2 for a wrong command line and 1 when building
// or key generation throws, so scripts can tell misuse from bad content.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // With no arguments the usage text is an error and goes to stderr; when asked for by flag
        // it is the normal output on stdout.
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    try {
        if (args[0] == "build") {
            std::vector<std::string> positional;
            std::string key;
            for (size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "--sign") {
                    if (i + 1 >= args.size()) {
                        std::fputs("contentc: --sign needs a key file\n", stderr);
                        return 2;
                    }
                    // Stepping i here consumes the key path, so it does not count as SRC or OUT.
                    // "build a --sign k b" gives positional {a, b} and key k. If --sign is
                    // repeated, the last key wins.
                    key = args[++i];
                } else {
                    positional.push_back(args[i]);
                }
            }
            if (positional.size() != 2) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            // Without --sign the key is an empty string and so an empty path, the same value as
            // BuildContent's default argument.
            const auto result = contentc::BuildContent(positional[0], positional[1], key);
            std::printf("contentc: %zu entries in %zu bundles written to %s%s\n", result.catalog.entries.size(),
                        result.bundleNames.size(), positional[1].c_str(), key.empty() ? "" : " (signed)");
            return 0;
        }
        // A keygen call with the wrong number of arguments falls through to the usage text below.
        if (args[0] == "keygen" && args.size() == 3) {
            contentc::GenerateKeyPair(args[1], args[2]);
            std::printf("contentc: key pair written to %s and %s\n", args[1].c_str(), args[2].c_str());
            return 0;
        }
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const engine::content::ContentError& e) {
        std::fprintf(stderr, "contentc: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "contentc: %s\n", e.what());
        return 1;
    }
}
