/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and converts them to and from hex text.
 * A Sha256 object is ready for Update from construction on, and again after Final. Sha256Of wraps
 * the whole sequence for bytes that are already in memory.
 */
#include "engine/content/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace engine::content {
namespace {
EVP_MD_CTX* Ctx(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

// Looked up once: EVP_sha256() makes every initialisation look the implementation up in the provider store
// again, which costs as much as hashing a kilobyte. The one found is the fastest the processor allows (the
// SHA instructions where there are any).
const EVP_MD* Sha256Md() {
    // A function-local static, so the lookup runs once even when several threads hash first at the
    // same time. The built-in EVP_sha256() stands in when the fetch finds nothing.
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return md;
}
}  // namespace

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx) throw std::bad_alloc();
    Reset();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(Ctx(_ctx));
}

// Copies the running state as well, so both objects can go on separately from the same prefix.
Sha256::Sha256(const Sha256& other) : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx) throw std::bad_alloc();
    EVP_MD_CTX_copy_ex(Ctx(_ctx), Ctx(other._ctx));
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) EVP_MD_CTX_copy_ex(Ctx(_ctx), Ctx(other._ctx));
    return *this;
}

void Sha256::Reset() {
    EVP_DigestInit_ex2(Ctx(_ctx), Sha256Md(), nullptr);
}

void Sha256::Update(const void* data, size_t size) {
    // Skipping empty input keeps the null pointer of an empty view away from OpenSSL.
    if (size) EVP_DigestUpdate(Ctx(_ctx), data, size);
}

Digest Sha256::Final() {
    Digest d{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(Ctx(_ctx), d.data(), &length);
    // A finalised context takes no more data until it is initialised again.
    Reset();
    return d;
}

Digest Sha256Of(std::string_view bytes) {
    Sha256 h;
    h.Update(bytes);
    return h.Final();
}

std::string ToHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

std::optional<Digest> DigestFromHex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Digest d{};
    for (size_t i = 0; i < 32; ++i) {
        const int hi = value(hex[2 * i]);
        const int lo = value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example "7f" gives 7 * 16 + 15 = 127.
        d[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return d;
}

}  // namespace engine::content
