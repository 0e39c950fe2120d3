/*
 * Wraps OpenSSL's one-shot digests and its random generator, and throws std::runtime_error when
 * either fails, so no caller gets a half-made value. Digest does the hashing for the MD5 and
 * SHA-256 functions, and ToHex gives text its lower-case form.
 */
#include "tools/devserver/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace devserver {
namespace {

// N must equal the digest length of md: EVP_Digest writes that many bytes into out before the size
// is compared.
template <size_t N>
std::array<uint8_t, N> Digest(const EVP_MD* md, std::string_view data) {
    std::array<uint8_t, N> out{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1 || size != N) {
        throw std::runtime_error("digest failed");
    }
    return out;
}

}  // namespace

std::string ToHex(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: 0xa7 becomes "a7".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

std::string Md5Hex(std::string_view data) {
    const auto digest = Digest<16>(EVP_md5(), data);
    return ToHex(digest.data(), digest.size());
}

Sha256Digest Sha256(std::string_view data) {
    return Digest<32>(EVP_sha256(), data);
}

std::string RandomHex(size_t byteCount) {
    std::vector<uint8_t> bytes(byteCount);
    if (byteCount > 0 && RAND_bytes(bytes.data(), static_cast<int>(byteCount)) != 1) {
        throw std::runtime_error("secure random generator failed");
    }
    return ToHex(bytes.data(), bytes.size());
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    const auto da = Sha256(a);
    const auto db = Sha256(b);
    // Both digests are 32 bytes, so the comparison covers the same length for any input.
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace devserver
