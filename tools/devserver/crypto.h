#pragma once
// Digests and random tokens on OpenSSL's EVP interfaces.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace devserver {

using Sha256Digest = std::array<uint8_t, 32>;

std::string Md5Hex(std::string_view data);  // 32 lower-case hexadecimal digits
Sha256Digest Sha256(std::string_view data);
std::string ToHex(const uint8_t* bytes, size_t size);

// `byteCount` bytes from the system's secure generator, as 2 * byteCount lower-case hexadecimal digits.
std::string RandomHex(size_t byteCount);

// Equality whose running time does not depend on where the texts differ. Both sides are hashed first so
// that the length of a secret does not leak either.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace devserver
