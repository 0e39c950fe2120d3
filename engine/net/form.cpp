/*
 * Holds form fields in the order they were added and writes them as a URL-encoded body, with the
 * escaping and its reverse as free functions. Unescaping an escaped text gives back the same
 * bytes.
 */
#include "engine/net/form.h"

#include <stdexcept>

namespace engine::net {
namespace {

bool StaysUnescaped(unsigned char c) {
    // ASCII only: bytes of multi-byte UTF-8 sequences are always escaped, whatever the locale says.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Goes through Add, so a repeated key in the list throws here too.
Form::Form(std::initializer_list<std::pair<std::string, std::string>> fields) {
    _fields.reserve(fields.size());
    for (const auto& [key, value] : fields) Add(key, value);
}

void Form::Add(std::string key, std::string value) {
    if (Contains(key)) throw std::invalid_argument("An item with the same key has already been added. Key: " + key);
    _fields.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into the field list, so a later Add may leave it dangling.
const std::string* Form::Find(std::string_view key) const {
    for (const auto& field : _fields) {
        if (field.first == key) return &field.second;
    }
    return nullptr;
}

// A field "a b" with value "1&2" becomes "a+b=1%262"; a form without fields gives an empty string.
std::string Form::Encode() const {
    std::string body;
    for (const auto& [key, value] : _fields) {
        if (!body.empty()) body += '&';  // every field writes at least "="
        body += EscapeUrl(key);
        body += '=';
        body += EscapeUrl(value);
    }
    return body;
}

std::string EscapeUrl(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (char ch : text) {
        // A plain char may be negative, which would make the shift below index outside kHex. Byte
        // 0xC3 gives 12 and 3, written as "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (StaysUnescaped(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string UnescapeUrl(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace engine::net
