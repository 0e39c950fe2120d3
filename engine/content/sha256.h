#pragma once
// Incremental SHA-256 (OpenSSL EVP), so that bundles are hashed while they are received.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine::content {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);

    void Update(const void* data, size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // Ends this hash; the object starts over afterwards.
    Digest Final();
    void Reset();

private:
    void* _ctx;  // EVP_MD_CTX*
};

Digest Sha256Of(std::string_view bytes);
std::string ToHex(std::span<const uint8_t> bytes);
inline std::string ToHex(const Digest& d) {
    return ToHex(std::span<const uint8_t>(d.data(), d.size()));
}
// Accepts exactly 64 hex digits (either case); nothing else.
std::optional<Digest> DigestFromHex(std::string_view hex);

}  // namespace engine::content
