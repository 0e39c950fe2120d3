/*
 * Decodes and encodes URL-encoded forms and computes the signature over their fields. ParseForm
 * splits the raw body before unescaping, so an escaped "&" or "=" stays part of its name or value.
 * SignForm works on the unescaped text, which makes the signature independent of how a sender
 * escaped or ordered the fields. Nothing here keeps state between calls.
 */
#include "tools/devserver/form.h"

#include <algorithm>
#include <set>

#include "tools/devserver/crypto.h"

namespace devserver {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must be present: "%41" has size 3 and passes with i at 0, while "%4" has
            // size 2 and is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void Escape(std::string_view text, std::string& out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char c : text) {
        // A plain char may be negative for bytes from 0x80 up, and shifting it would then give an
        // index outside kDigits.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
            u == '.' || u == '~') {
            out.push_back(c);
        } else if (u == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kDigits[u >> 4]);
            out.push_back(kDigits[u & 0x0f]);
        }
    }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is refused before it is read.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
        static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // kMinimum is indexed by the number of continuation bytes: C0 80 decodes to 0 with extra
        // at 1, which is below 0x80 and refused.
        if (code < kMinimum[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<FormFields> ParseForm(std::string_view body) {
    FormFields fields;
    std::set<std::string, std::less<>> seen;
    size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop. An empty body makes one pass
    // with an empty piece and yields an empty list, not nullopt.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view piece = body.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const size_t eq = piece.find('=');
        auto name = Unescape(piece.substr(0, eq));
        auto value = Unescape(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
        if (!name || !value || !IsValidUtf8(*name) || !IsValidUtf8(*value)) return std::nullopt;
        // Names are compared after unescaping, so "a=1&%61=2" counts as a duplicate.
        if (!seen.insert(*name).second) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

std::string EncodeForm(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body.push_back('&');
        Escape(name, body);
        body.push_back('=');
        Escape(value, body);
    }
    return body;
}

// The result points into fields and is valid only while that vector lives unchanged.
const std::string* FindField(const FormFields& fields, std::string_view name) {
    for (const auto& field : fields) {
        if (field.first == name) return &field.second;
    }
    return nullptr;
}

// Sorts pointers, so the caller's order stays as it was. Fields b=2, a=1 and sign=x give the text
// "a=1&b=2" followed by the key; without other fields the key alone is hashed.
std::string SignForm(const FormFields& fields, std::string_view key) {
    std::vector<const std::pair<std::string, std::string>*> sorted;
    sorted.reserve(fields.size());
    for (const auto& field : fields) {
        if (field.first != "sign") sorted.push_back(&field);
    }
    // std::string compares through char_traits<char>, which orders as unsigned bytes.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    std::string text;
    for (const auto* field : sorted) {
        if (field != sorted.front()) text.push_back('&');
        text += field->first;
        text.push_back('=');
        text += field->second;
    }
    text += key;
    return Md5Hex(text);
}

bool HasValidSignature(const FormFields& fields, std::string_view key) {
    const std::string* sign = FindField(fields, "sign");
    if (sign == nullptr) return false;
    // SignForm skips the "sign" field itself, so the received form can be passed whole.
    return ConstantTimeEquals(*sign, SignForm(fields, key));
}

}  // namespace devserver
