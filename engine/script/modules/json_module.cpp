// The "rapidjson" module: strict JSON to Lua tables and back.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/script/modules/json_document.h"
#include "engine/script/modules/json_lua.h"
#include "engine/script/modules/lua_guard.h"
#include "engine/script/modules/modules.h"

namespace engine::script::modules {

namespace {

// Takes a string, or a light userdata address plus a byte length. Wrong arguments throw, but bad
// JSON returns nil and a message. A nil first result is unambiguous, because a JSON null decodes
// to rapidjson.null; a plain truth test would mistake a decoded false for failure.
int JsonDecode(lua_State* L) {
    std::string_view text;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
        const char* data = static_cast<const char*>(lua_touserdata(L, 1));
        const lua_Integer length = CheckIntegerArg(L, 2);
        if (length < 0) throw ScriptError("length must not be negative", 2);
        // A null address with length 0 is let through and fails in the parser as empty input.
        if (data == nullptr && length > 0) throw ScriptError("null pointer", 1);
        text = std::string_view(data, static_cast<std::size_t>(length));
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* data = lua_tolstring(L, 1, &length);
        text = std::string_view(data, length);
    } else {
        ThrowArgError(L, 1, "string");
    }
    std::string error;
    if (DecodeJsonToLua(L, text, false, error)) return 1;
    lua_pushnil(L);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

int JsonEncode(lua_State* L) {
    // Options are read before encoding starts, so a bad option is reported before any work is
    // done.
    const JsonEncodeOptions options = ReadJsonEncodeOptions(L, 2);
    const std::string text = EncodeLuaToJson(L, 1, options);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// A file that cannot be read throws, while a file with bad JSON returns nil and a message, as
// JsonDecode does.
int JsonLoad(lua_State* L) {
    const std::string path(CheckStringArg(L, 1));
    std::string contents;
    int errorNumber = 0;
    if (!ReadWholeFile(path, contents, errorNumber)) {
        throw ScriptError("cannot open " + path + ": " + std::strerror(errorNumber));
    }
    std::string_view text(contents);
    // The reader would reject a UTF-8 byte order mark as an invalid value. Error offsets are then
    // counted from the byte after the mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string error;
    if (DecodeJsonToLua(L, text, false, error)) return 1;
    lua_pushnil(L);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

int JsonDump(lua_State* L) {
    const std::string path(CheckStringArg(L, 2));
    const JsonEncodeOptions options = ReadJsonEncodeOptions(L, 3);
    // Encoding comes before fopen because "wb" empties the file: a value that cannot be encoded
    // leaves the existing file untouched.
    const std::string text = EncodeLuaToJson(L, 1, options);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw ScriptError("cannot open " + path + ": " + std::strerror(errno));
    // The flush is checked here because buffered data may fail only when it reaches the disk, and
    // the result of the closing fclose is dropped.
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
        throw ScriptError("cannot write " + path + ": " + std::strerror(errno));
    }
    return 0;
}

// object([t]) / array([t]): tags a table without disturbing a metatable it already has.
int MarkJsonType(lua_State* L, const char* jsonType, void (*pushShared)(lua_State*)) {
    if (lua_isnoneornil(L, 1)) {
        // Clearing the stack puts the new table at index 1, where the code below expects it.
        lua_settop(L, 0);
        lua_newtable(L);
    } else {
        CheckTableArg(L, 1);
        // Drops extra arguments so that the table is on top again when the function returns it.
        lua_settop(L, 1);
    }
    if (lua_getmetatable(L, 1)) {
        lua_pushliteral(L, "__jsontype");
        lua_pushstring(L, jsonType);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    } else {
        pushShared(L);
        lua_setmetatable(L, 1);
    }
    return 1;
}

int JsonObject(lua_State* L) {
    return MarkJsonType(L, "object", PushJsonObjectMetatable);
}
int JsonArray(lua_State* L) {
    return MarkJsonType(L, "array", PushJsonArrayMetatable);
}

}  // namespace

}  // namespace engine::script::modules

extern "C" int luaopen_rapidjson(lua_State* L) {
    using namespace engine::script::modules;
    static const luaL_Reg functions[] = {
        {"decode", Guarded<JsonDecode>},
        {"encode", Guarded<JsonEncode>},
        {"load", Guarded<JsonLoad>},
        {"dump", Guarded<JsonDump>},
        {"object", Guarded<JsonObject>},
        {"array", Guarded<JsonArray>},
        {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    PushJsonNull(L);
    // Light userdata compare by address, so scripts can test a decoded value with == against this
    // field.
    lua_setfield(L, -2, "null");
    lua_pushliteral(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    lua_pushliteral(L, RAPIDJSON_VERSION_STRING);
    lua_setfield(L, -2, "_VERSION");
    // The module table is on top at this point, so lua_gettop gives its absolute index. It must be
    // on top again afterwards, as it is the one value returned.
    RegisterJsonDocumentTypes(L, lua_gettop(L));
    return 1;
}
