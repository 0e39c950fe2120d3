#pragma once
// Openers of the native Lua modules. The script runtime registers them as built-ins, the submodules of "pb"
// ("pb.io", "pb.conv", "pb.buffer", "pb.slice", "pb.unsafe") each on its own; "pb" also places them in
// package.preload when opened. "protoc" hands over to any other searcher that finds a module of that name.

struct lua_State;

extern "C" {
int luaopen_rapidjson(lua_State* L);
int luaopen_pb(lua_State* L);
int luaopen_pb_io(lua_State* L);
int luaopen_pb_conv(lua_State* L);
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_slice(lua_State* L);
int luaopen_pb_unsafe(lua_State* L);
int luaopen_protoc(lua_State* L);
}
