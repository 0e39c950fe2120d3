#pragma once
// Ed25519 signatures of catalogues. Keys are PEM files as OpenSSL writes them; a signature travels as base64.
// Key material never appears in an error text.
#include <string>
#include <string_view>

namespace engine::content {

// Base64 of the signature of `message`. Throws ContentError when the key is not an Ed25519 private key.
std::string SignEd25519(std::string_view privateKeyPem, std::string_view message);
// False for a bad signature, a malformed one, or a key that is not an Ed25519 public key.
bool VerifyEd25519(std::string_view publicKeyPem, std::string_view message, std::string_view signatureBase64);
// Whether the text holds a usable Ed25519 public key.
bool IsEd25519PublicKey(std::string_view publicKeyPem);

std::string Base64Encode(std::string_view bytes);
// Ignores surrounding white space; false when the text is not base64.
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace engine::content
