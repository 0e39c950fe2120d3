#pragma once
// Conversions between Lua values and JSON events, shared by rapidjson.decode/encode and the Document type.

#include <cstddef>
#include <cstdint>
#include <lua.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/modules/json_config.h"

namespace engine::script::modules {

// Deepest object/array nesting either direction accepts; keeps every recursion bounded.
inline constexpr int kJsonMaxNesting = 1024;

// The shared object/array metatables (created on first use) and the process-wide null.
void PushJsonObjectMetatable(lua_State* L);
void PushJsonArrayMetatable(lua_State* L);
inline void PushJsonNull(lua_State* L) {
    lua_pushlightuserdata(L, nullptr);
}

// SAX handler that builds the Lua value on the stack. Every container gets the shared metatable.
class LuaJsonBuilder {
public:
    using Ch = char;
    explicit LuaJsonBuilder(lua_State* L);

    bool Null();
    bool Bool(bool b);
    bool Int(int i) { return Integer(i); }
    bool Uint(unsigned u) { return Integer(u); }
    bool Int64(int64_t i) { return Integer(i); }
    bool Uint64(uint64_t u);
    bool Double(double d);
    bool RawNumber(const Ch*, rj::SizeType, bool) { return false; }
    bool String(const Ch* s, rj::SizeType length, bool copy);
    bool StartObject();
    bool Key(const Ch* s, rj::SizeType length, bool copy);
    bool EndObject(rj::SizeType);
    bool StartArray();
    bool EndArray(rj::SizeType);

    // True when parsing stopped because of nesting or Lua stack limits rather than bad JSON.
    bool TooDeep() const { return _tooDeep; }

private:
    bool Integer(lua_Integer value);
    bool Added();
    bool Open(int metatableIndex);

    lua_State* _L;
    int _objectMeta;
    int _arrayMeta;
    bool _tooDeep = false;
    std::vector<lua_Integer> _next;  // per open container: next array index, or 0 for an object
};

// Parses `text` with strict JSON rules. On success pushes the value and returns true; on failure pushes
// nothing and sets `error` to "<message> (<offset>)" or "<message> (at Offset <offset>)".
bool DecodeJsonToLua(lua_State* L, std::string_view text, bool offsetWithAt, std::string& error);

struct JsonEncodeOptions {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyTableAsArray = false;
    int maxDepth = 128;
};

// Reads an options table (nil or none: defaults); throws on anything else.
JsonEncodeOptions ReadJsonEncodeOptions(lua_State* L, int index);

// Encodes the Lua value at `index`; throws ScriptError on values JSON cannot hold.
std::string EncodeLuaToJson(lua_State* L, int index, const JsonEncodeOptions& options);

// Builds a RapidJSON value of `document` from the Lua value at `index`.
void LuaToJsonDocument(lua_State* L, int index, rj::Document& document, const JsonEncodeOptions& options);

// Pushes a Lua copy of a RapidJSON value.
void PushJsonValue(lua_State* L, const rj::Value& value);

// Parses text into a document with the nesting cap; on failure the document keeps its value.
bool ParseJsonDocument(rj::Document& document, std::string_view text, std::string& error);

// Reads a whole file; false if it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& contents, int& errorNumber);

}  // namespace engine::script::modules
