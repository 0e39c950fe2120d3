/*
 * Signs and encodes request fields, reads JSON answers through checked accessors, and handles
 * scratch folders and files. A request's fields go through Signed, which appends the digest made
 * by ReferenceSign and Md5HexOneShot, and then through PercentEncode to become a form body. An
 * answer goes through ParseJson into a Json, and its nested View walks the document while building
 * the path shown in error messages. TempDir owns a folder for as long as the object lives.
 */
#pragma once
// Helpers shared by the dev server tests. Signing and encoding here are written independently of the
// server's own code, so that a fault in one is not mirrored by the other.
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace devserver::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

inline constexpr char kKey[] = "k3Y0123456789abcdefABCDEF9876543";  // 32 letters and digits
inline constexpr char kCustomerToken[] = "6f1c2a7e-0d3b-4c59-9e1a-2b7c8d9e0f11";

// Gives two lower-case digits per digest byte, so the 16 bytes of MD5 become 32 characters.
inline std::string Md5HexOneShot(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t size = 0;
    if (EVP_Q_digest(nullptr, "MD5", nullptr, text.data(), text.size(), digest, &size) != 1) {
        throw std::runtime_error("MD5 failed");
    }
    std::string hex;
    // Two hex digits and the terminating zero.
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The canonical text: fields sorted by the unsigned bytes of their keys, "k=v" joined by "&", then the key.
inline std::string ReferenceSign(Fields fields, const std::string& key) {
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
        // Keys must be distinct: equal ones compare as equivalent, and std::sort promises no order
        // between them. The casts matter where char is signed: byte 0xC3 would be -61 and sort
        // before 'a' (97), while as unsigned it is 195 and sorts after.
        return std::lexicographical_compare(
            a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += '&';
        text += fields[i].first + "=" + fields[i].second;
    }
    // The key follows the last value with no separator: fields b=2 and a=1 with key K hash the
    // text "a=1&b=2K".
    return Md5HexOneShot(text + key);
}

// Every byte but letters and digits percent-encoded (spaces as %20, unlike the server's encoder).
inline std::string PercentEncode(const Fields& fields) {
    auto escape = [](const std::string& text) {
        std::string out;
        char hex[4];
        // The loop variable must be unsigned: std::isalnum is undefined for negative values, and a
        // negative char would print as more than two hex digits. Byte 0xE9 becomes "%E9".
        for (unsigned char c : text) {
            if (std::isalnum(c)) {
                out += static_cast<char>(c);
            } else {
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [k, v] : fields) {
        // A field adds at least "=", so an empty body always means that this is the first field.
        if (!body.empty()) body += '&';
        body += escape(k) + "=" + escape(v);
    }
    return body;
}

inline Fields Signed(Fields fields, const std::string& key = kKey) {
    // The signature is computed before "sign" is appended, so it does not cover itself.
    const std::string sign = ReferenceSign(fields, key);
    fields.emplace_back("sign", sign);
    return fields;
}

// A parsed JSON answer whose accessors throw instead of asserting, so that an unexpected answer fails
// the one test with a readable message rather than aborting the whole run.
class Json {
public:
    // A default rapidjson document is null; making it an empty object lets IsObject() hold and
    // lookups fail with "no member".
    Json() { _doc.SetObject(); }
    // The text is kept beside the document so that Root() can quote it when parsing failed.
    explicit Json(const std::string& text) : _text(text) { _doc.Parse(text.c_str(), text.size()); }

    // Borrows a pointer into the Json's document, so a View must not outlive the Json it came
    // from. Each index step returns a new View with a longer path: ["list"][0] yields ".list[0]",
    // and a failed GetInt() there reports "JSON.list[0]: not an int".
    class View {
    public:
        View(const rapidjson::Value* value, std::string where) : _value(value), _where(std::move(where)) {}
        View operator[](const char* name) const {
            if (!_value->IsObject() || !_value->HasMember(name)) Fail(std::string("no member \"") + name + "\"");
            return View(&(*_value)[name], _where + "." + name);
        }
        View operator[](int index) const {
            // The type and range are tested first because rapidjson itself only asserts on a wrong
            // type or index.
            if (!_value->IsArray() || index < 0 || static_cast<rapidjson::SizeType>(index) >= _value->Size()) {
                Fail("no element " + std::to_string(index));
            }
            return View(&(*_value)[static_cast<rapidjson::SizeType>(index)],
                        _where + "[" + std::to_string(index) + "]");
        }
        bool IsObject() const { return _value->IsObject(); }
        bool IsArray() const { return _value->IsArray(); }
        bool HasMember(const char* name) const { return _value->IsObject() && _value->HasMember(name); }
        // Answers 0 for anything but an array, so callers can loop without a type check.
        size_t Size() const { return _value->IsArray() ? _value->Size() : 0; }
        int GetInt() const {
            // A number written as 3.0 is parsed as a double and fails here, as does one beyond 32
            // bits.
            if (!_value->IsInt()) Fail("not an int");
            return _value->GetInt();
        }
        int64_t GetInt64() const {
            if (!_value->IsInt64()) Fail("not an integer");
            return _value->GetInt64();
        }
        const char* GetString() const {
            if (!_value->IsString()) Fail("not a string");
            return _value->GetString();
        }
        std::vector<int> Ints() const {
            std::vector<int> values;
            // For a non-array Size() is 0, so the loop is skipped and the check after it reports
            // the error.
            for (int i = 0; i < static_cast<int>(Size()); ++i) values.push_back((*this)[i].GetInt());
            if (!IsArray()) Fail("not an array");
            return values;
        }

    private:
        [[noreturn]] void Fail(const std::string& what) const {
            throw std::runtime_error("JSON" + _where + ": " + what);
        }
        const rapidjson::Value* _value;
        std::string _where;
    };

    // After a failed parse the document is null, so a lookup through this View throws, with the
    // raw text in its message.
    View Root() const { return View(&_doc, _doc.HasParseError() ? " (unparsable: " + _text + ")" : ""); }
    View operator[](const char* name) const { return Root()[name]; }
    View operator[](int index) const { return Root()[index]; }
    bool IsObject() const { return !_doc.HasParseError() && _doc.IsObject(); }
    bool IsArray() const { return !_doc.HasParseError() && _doc.IsArray(); }
    bool HasMember(const char* name) const { return IsObject() && _doc.HasMember(name); }
    size_t Size() const { return IsArray() ? _doc.Size() : 0; }

private:
    std::string _text;
    rapidjson::Document _doc;
};

inline Json ParseJson(const std::string& text) {
    return Json(text);
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "devserver-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer;
        // afterwards pattern holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(_path, ec);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content has left its
    // buffer before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace devserver::test
