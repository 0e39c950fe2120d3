// libFuzzer harness: pb.load of arbitrary bytes as a FileDescriptorSet, then the types it accepted in use.

#include "tests/fuzz/fuzz_lua.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = fuzz::NewState();
    static const char* exercise =
        "local pb = require 'pb'\n"
        "for name, _, kind in pb.types() do\n"
        "  if kind ~= 'enum' then\n"
        "    pcall(pb.decode, name, '\\8\\1\\18\\0')\n"
        "    pcall(pb.encode, name, {})\n"
        "    for field in pb.fields(name) do pcall(pb.field, name, field) end\n"
        "  end\n"
        "end\n"
        "pb.clear()\n";
    fuzz::Call(L, "pb", "load", data, size);
    lua_settop(L, 0);
    if (luaL_loadstring(L, exercise) == LUA_OK) lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
