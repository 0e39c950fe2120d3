/*
 * Turns JSON text into a tree of nodes that carry the line they were read from. ParseJsonTree runs
 * a RapidJSON reader over the text and hands its events to a TreeBuilder, which files each value
 * under the innermost container still open. Two stacks of equal height hold the builder's state:
 * the open containers and, for each, the key read last. A handler that returns false stops the
 * reader; ParseJsonTree turns such a stop, or a syntax error, into a ContentError with the line.
 * The root is moved out only after a parse that succeeded.
 */
#include "engine/content/json_tree.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <limits>

#include "engine/content/content_error.h"
#include "engine/content/json_stream.h"

namespace engine::content {

JsonNode::JsonNode() = default;
JsonNode::~JsonNode() = default;
JsonNode::JsonNode(const JsonNode&) = default;
JsonNode::JsonNode(JsonNode&&) noexcept = default;
JsonNode& JsonNode::operator=(const JsonNode&) = default;
JsonNode& JsonNode::operator=(JsonNode&&) noexcept = default;
namespace {

// Builds the tree from reader events; the line is taken from the stream position at each event.
class TreeBuilder {
public:
    TreeBuilder(JsonViewStream& stream, std::string_view text) : _stream(stream), _text(text) {}

    bool Null() { return Add(JsonNode{}); }
    bool Bool(bool b) {
        JsonNode n;
        n.kind = JsonNode::Kind::Bool;
        n.boolean = b;
        return Add(std::move(n));
    }
    // The narrower integer events widen to int64_t, so an Int node keeps its value in one field
    // whatever width the reader chose.
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(int64_t i) {
        JsonNode n;
        n.kind = JsonNode::Kind::Int;
        n.integer = i;
        return Add(std::move(n));
    }
    // The reader reports non-negative integers too wide for 32 bits here, so 5000000000 goes back
    // to being an Int. Above 9223372036854775807 the value no longer fits int64_t and is kept as a
    // Double, which may round it.
    bool Uint64(uint64_t u) {
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Int64(static_cast<int64_t>(u));
        return Double(static_cast<double>(u));
    }
    bool Double(double d) {
        JsonNode n;
        n.kind = JsonNode::Kind::Double;
        n.number = d;
        return Add(std::move(n));
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        JsonNode n;
        n.kind = JsonNode::Kind::String;
        n.text.assign(s, length);
        return Add(std::move(n));
    }
    bool StartObject() { return Open(JsonNode::Kind::Object); }
    // The key waits here until Add or Open files its value. The slot belongs to the innermost open
    // object, so the pending keys of outer containers are not overwritten.
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        _keys.back().assign(s, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(JsonNode::Kind::Array); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    JsonNode TakeRoot() { return std::move(_root); }
    bool TooDeep() const { return _tooDeep; }

    // Hand-written files nest a few levels; the tree is copied and freed recursively, so its depth is bounded.
    static constexpr size_t kMaxDepth = 512;

private:
    // A container asks for its line when it opens, so an error about it points at the opening
    // bracket and not at the closing one.
    size_t Line() const { return LineOfOffset(_text, _stream.Tell()); }

    bool Add(JsonNode node) {
        node.line = Line();
        if (_open.empty()) {
            _root = std::move(node);
            return true;
        }
        JsonNode& parent = *_open.back();
        if (parent.kind == JsonNode::Kind::Array) {
            parent.items.push_back(std::move(node));
        } else {
            // A repeated key is appended as a further member; nothing is merged or replaced.
            parent.members.emplace_back(_keys.back(), std::move(node));
        }
        return true;
    }
    bool Open(JsonNode::Kind kind) {
        // The depth counts the containers already open: the 512th nested one is still accepted,
        // the 513th stops the parse. The flag lets ParseJsonTree tell this stop from a syntax
        // error.
        if (_open.size() >= kMaxDepth) {
            _tooDeep = true;
            return false;
        }
        JsonNode node;
        node.kind = kind;
        node.line = Line();
        JsonNode* slot = nullptr;
        if (_open.empty()) {
            _root = std::move(node);
            slot = &_root;
        } else {
            JsonNode& parent = *_open.back();
            if (parent.kind == JsonNode::Kind::Array) {
                parent.items.push_back(std::move(node));
                slot = &parent.items.back();
            } else {
                parent.members.emplace_back(_keys.back(), std::move(node));
                slot = &parent.members.back().second;
            }
        }
        // Children are appended only to the innermost open node, so pointers to outer nodes stay valid.
        _open.push_back(slot);
        // Pushed for arrays too, though they have no keys, so that Close can pop both stacks
        // together. It has to follow the filing above, which reads the parent's key from the top
        // of this stack.
        _keys.emplace_back();
        return true;
    }
    bool Close() {
        _open.pop_back();
        _keys.pop_back();
        return true;
    }

    JsonViewStream& _stream;
    std::string_view _text;
    JsonNode _root;
    std::vector<JsonNode*> _open;
    std::vector<std::string> _keys;
    bool _tooDeep = false;
};

}  // namespace

// A linear search in file order: of duplicate keys the first wins, and a node that is not an
// object has no members and gives null.
const JsonNode* JsonNode::Find(std::string_view key) const {
    for (auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

std::string_view JsonNode::KindName(Kind kind) {
    switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "a boolean";
        case Kind::Int:
            return "an integer";
        case Kind::Double:
            return "a number";
        case Kind::String:
            return "a string";
        case Kind::Array:
            return "an array";
        case Kind::Object:
            return "an object";
    }
    return "?";
}

JsonNode ParseJsonTree(std::string_view text, std::string_view sourceName) {
    JsonViewStream stream(text);
    TreeBuilder builder(stream, text);
    rapidjson::Reader reader;
    // Iterative, so that the reader itself never recurses on deep input.
    if (!reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder)) {
        const size_t line = LineOfOffset(text, reader.GetErrorOffset());
        if (builder.TooDeep())
            throw ContentError(std::string(sourceName) + ":" + std::to_string(line) + ": values nested deeper than " +
                               std::to_string(TreeBuilder::kMaxDepth) + " levels");
        throw ContentError(std::string(sourceName) + ":" + std::to_string(line) + ": not valid JSON (" +
                           rapidjson::GetParseError_En(reader.GetParseErrorCode()) + ")");
    }
    return builder.TakeRoot();
}

}  // namespace engine::content
