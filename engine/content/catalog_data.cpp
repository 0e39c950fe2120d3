/*
 * Turns catalogue data into compact JSON text and checks bundle names. The writer first puts
 * bundles, entries and their string lists into a fixed order, then streams them field by field
 * into one buffer. Input order therefore doesn't affect the text, provided bundle names and entry
 * addresses are unique. The name check stands apart: the writer doesn't call it.
 */
#include "engine/content/catalog_data.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

namespace engine::content {
namespace {

// Sorting comes first because std::unique drops only adjacent repeats: {b, a, b} becomes {a, b,
// b}, then {a, b}.
void SortUnique(std::vector<std::string>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

template <class W>
void WriteStrings(W& w, const char* key, const std::vector<std::string>& values) {
    w.Key(key);
    w.StartArray();
    // The explicit length keeps any embedded null characters, which a C-string call would cut at.
    for (const std::string& s : values) w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    w.EndArray();
}

template <class W>
void WriteString(W& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

}  // namespace

// Takes its argument by value, so the sorting and deduplication below never reorder the caller's
// data. Bundles sharing a name, or entries sharing an address, are all written, in unspecified
// relative order.
std::string WriteCatalogJson(CatalogData data) {
    std::sort(data.bundles.begin(), data.bundles.end(),
              [](const CatalogBundle& a, const CatalogBundle& b) { return a.name < b.name; });
    std::sort(data.entries.begin(), data.entries.end(),
              [](const CatalogEntry& a, const CatalogEntry& b) { return a.address < b.address; });
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("formatVersion");
    w.Int(data.formatVersion);
    WriteString(w, "buildTarget", data.buildTarget);
    w.Key("bundles");
    w.StartArray();
    for (CatalogBundle& b : data.bundles) {
        SortUnique(b.dependencies);
        w.StartObject();
        WriteString(w, "name", b.name);
        w.Key("size");
        w.Uint64(b.size);
        WriteString(w, "sha256", b.sha256);
        WriteStrings(w, "dependencies", b.dependencies);
        w.EndObject();
    }
    w.EndArray();
    w.Key("entries");
    w.StartArray();
    for (CatalogEntry& e : data.entries) {
        SortUnique(e.labels);
        SortUnique(e.dependencies);
        w.StartObject();
        WriteString(w, "address", e.address);
        WriteString(w, "type", e.type);
        WriteStrings(w, "labels", e.labels);
        WriteString(w, "bundle", e.bundle);
        WriteString(w, "path", e.path);
        WriteStrings(w, "dependencies", e.dependencies);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool IsValidBundleName(std::string_view name) {
    // Exactly 200 bytes still passes. Refusing a leading dot rules out "." and "..", while "a..b"
    // is accepted.
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        // Explicit ASCII ranges keep the result independent of locale; path separators and UTF-8
        // multibyte characters fail.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace engine::content
