/*
 * Signs and verifies messages with Ed25519 through OpenSSL, and holds the base64 conversion the
 * signatures travel in. Both directions load their PEM key through ReadKey, which refuses other
 * key types. Signing throws ContentError on failure, while verifying answers false for a bad key,
 * bad base64 or a mismatch alike.
 */
#include "engine/content/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "engine/content/content_error.h"

namespace engine::content {
namespace {

// These deleters let unique_ptr release the OpenSSL objects on the early returns and throws below.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Null when the text cannot be parsed or holds another kind of key. The BIO reads the caller's
// memory in place, so pem must stay alive during the call.
KeyPtr ReadKey(std::string_view pem, bool isPrivate) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    EVP_PKEY* key = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                              : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    KeyPtr owned(key);
    if (owned && EVP_PKEY_id(owned.get()) != EVP_PKEY_ED25519) owned.reset();
    return owned;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string SignEd25519(std::string_view privateKeyPem, std::string_view message) {
    KeyPtr key = ReadKey(privateKeyPem, true);
    if (!key) throw ContentError("the signing key is not an Ed25519 private key in PEM form");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // Ed25519 hashes internally, so no digest is named, and the message goes in with one call
    // instead of updates. The call with a null buffer only asks for the signature's length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        throw ContentError("signing failed");
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw ContentError("signing failed");
    signature.resize(length);
    return Base64Encode(signature);
}

bool VerifyEd25519(std::string_view publicKeyPem, std::string_view message, std::string_view signatureBase64) {
    KeyPtr key = ReadKey(publicKeyPem, false);
    if (!key) return false;
    std::string signature;
    // An Ed25519 signature has exactly 64 bytes, so other lengths are refused before OpenSSL sees
    // them.
    if (!Base64Decode(signatureBase64, signature) || signature.size() != 64) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; a mismatch and an internal error both give other values.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool IsEd25519PublicKey(std::string_view publicKeyPem) {
    return ReadKey(publicKeyPem, false) != nullptr;
}

std::string Base64Encode(std::string_view bytes) {
    // Each started group of 3 bytes becomes 4 characters: 64 bytes make 22 groups, hence 88
    // characters. EVP_EncodeBlock also writes a closing NUL, which falls on the string's own
    // terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
    text = Trim(text);
    if (text.size() % 4 != 0) return false;
    out.assign(3 * text.size() / 4, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    // A 64-byte signature arrives as 88 characters ending in "==": the decoder reports 66 bytes,
    // and the two corrections bring that back to 64.
    size_t length = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes.
    if (!text.empty() && text.back() == '=') --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --length;
    out.resize(length);
    return true;
}

}  // namespace engine::content
