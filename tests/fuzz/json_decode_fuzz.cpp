// libFuzzer harness: rapidjson.decode on arbitrary bytes, then encode and Document parsing of what it gave.

#include "tests/fuzz/fuzz_lua.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = fuzz::NewState();
    fuzz::Call(L, "rapidjson", "decode", data, size);
    // A value that decoded must encode again (deep ones may hit max_depth, which raises cleanly).
    lua_getglobal(L, "rapidjson");
    lua_getfield(L, -1, "encode");
    lua_pushvalue(L, -3);
    lua_pcall(L, 1, 1, 0);
    lua_settop(L, 0);
    fuzz::Call(L, "rapidjson", "Document", data, size);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
