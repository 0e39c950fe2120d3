#pragma once
// A small JSON tree that remembers the line of every value, for files people write by hand (manifests,
// object templates): their errors must point at a line. Large machine-written files (catalogues) use a
// streaming parser instead.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::content {

struct JsonNode {
    enum class Kind : uint8_t { Null, Bool, Int, Double, String, Array, Object };
    Kind kind = Kind::Null;
    size_t line = 0;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0;
    std::string text;
    std::vector<JsonNode> items;                            // Array
    std::vector<std::pair<std::string, JsonNode>> members;  // Object, in file order

    // Out of line: the members hold JsonNode itself, which is complete only after this class.
    JsonNode();
    ~JsonNode();
    JsonNode(const JsonNode&);
    JsonNode(JsonNode&&) noexcept;
    JsonNode& operator=(const JsonNode&);
    JsonNode& operator=(JsonNode&&) noexcept;

    bool IsNumber() const { return kind == Kind::Int || kind == Kind::Double; }
    double AsDouble() const { return kind == Kind::Int ? static_cast<double>(integer) : number; }
    const JsonNode* Find(std::string_view key) const;
    static std::string_view KindName(Kind kind);
};

// Throws ContentError "<sourceName>:<line>: <reason>" when the text is not JSON.
JsonNode ParseJsonTree(std::string_view text, std::string_view sourceName);

}  // namespace engine::content
