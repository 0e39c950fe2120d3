/*
 * Hashes text with 64-bit FNV-1a, prints the state as fixed-width hex, and joins two such digests
 * into a credential.
 */
#include "engine/services/simulated_credentials.h"

#include <cstdint>

namespace engine::services {
namespace {

uint64_t Fnv1a(std::string_view text, uint64_t hash) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string Hex(uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the last digit backwards, so small values keep their leading zeros.
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 0xf];
    return out;
}

}  // namespace

std::string StableDigest(std::string_view a, std::string_view b) {
    uint64_t hash = Fnv1a(a, 0xcbf29ce484222325ULL);
    hash = Fnv1a("\x1f", hash);  // "ab"+"c" and "a"+"bc" must differ
    return Hex(Fnv1a(b, hash));
}

std::string SimulatedCredential(std::string_view deviceId, std::string_view kind) {
    // Swapping the parts gives the second half its own hash instead of repeating the first.
    return "sim-" + std::string(kind) + "-" + StableDigest(deviceId, kind) + StableDigest(kind, deviceId);
}

}  // namespace engine::services
