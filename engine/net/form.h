#pragma once
// An HTML form: string fields kept in insertion order. Adding a key twice is an error, as with a map.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::net {

class Form {
public:
    Form() = default;
    Form(std::initializer_list<std::pair<std::string, std::string>> fields);

    // Throws std::invalid_argument("An item with the same key has already been added. Key: " + key).
    void Add(std::string key, std::string value);
    const std::string* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return _fields; }
    size_t Size() const { return _fields.size(); }
    bool Empty() const { return _fields.empty(); }

    // application/x-www-form-urlencoded body of the UTF-8 names and values, fields in insertion order.
    std::string Encode() const;

private:
    std::vector<std::pair<std::string, std::string>> _fields;
};

// URL escaping of UTF-8 bytes: letters, digits and "-_.~" stay; a space becomes "+"; every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string EscapeUrl(std::string_view text);
// The inverse of EscapeUrl ("+" becomes a space); malformed escapes are kept as they are.
std::string UnescapeUrl(std::string_view text);

}  // namespace engine::net
