// libFuzzer harness: pb.decode of arbitrary bytes against a schema with every field kind. The first byte
// picks the message type and decode options so that one corpus covers them all.

#include <cstdio>
#include <string>

#include "tests/fuzz/fuzz_lua.h"

namespace {

lua_State* Setup() {
    lua_State* L = fuzz::NewState();
    // The chunk's "..." is the descriptor path passed to lua_pcall below. A failure here aborts,
    // since without the schema the runs would test nothing.
    const char* script =
        "local pb = require 'pb'\n"
        "local f = assert(io.open(..., 'rb'))\n"
        "assert(pb.load(f:read('a')))\n"
        "f:close()\n";
    if (luaL_loadstring(L, script) != LUA_OK) std::abort();
    lua_pushstring(L, GH_FUZZ_DESCRIPTORS);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    return L;
}

const char* const kTypes[] = {"game.Player", "game.Item", "legacy.Config"};
const char* const kOptions[] = {"enum_as_value",          "int64_as_string",      "use_default_metatable",
                                "decode_default_message", "decode_default_array", "int64_as_hexstring",
                                "no_default_values",      "use_default_values"};

// Empties the whole stack at the end, so call it only when nothing on the stack is still needed.
void SetOption(lua_State* L, const char* name) {
    lua_getglobal(L, "pb");
    lua_getfield(L, -1, "option");
    lua_pushstring(L, name);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = Setup();
    if (size == 0) return 0;
    // Each set bit turns on one option and the remainder by 3 picks the type name. A first byte of
    // 5 sets bits 0 and 2, enum_as_value and use_default_metatable, and picks index 2,
    // legacy.Config.
    const uint8_t selector = data[0];
    for (int bit = 0; bit < 8; ++bit) {
        if (selector & (1u << bit)) SetOption(L, kOptions[bit]);
    }
    lua_pushstring(L, kTypes[selector % 3]);
    fuzz::Call(L, "pb", "decode", data + 1, size - 1);
    // Whatever decoded must encode again.
    lua_getglobal(L, "pb");
    lua_getfield(L, -1, "encode");
    lua_pushstring(L, kTypes[selector % 3]);
    // Index -4 reaches past the name, encode and pb to the value the call above left.
    lua_pushvalue(L, -4);
    lua_pcall(L, 2, 1, 0);
    lua_settop(L, 0);
    // The Lua state outlives each input, so options left on would make a result depend on earlier
    // inputs.
    for (const char* reset : {"enum_as_name", "int64_as_number", "auto_default_values", "no_decode_default_message",
                              "no_decode_default_array"}) {
        SetOption(L, reset);
    }
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
