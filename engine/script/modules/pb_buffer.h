#pragma once
// pb.Buffer (bytes being written) and pb.Slice (a read position over bytes), the raw wire-format helpers.

#include <cstddef>
#include <lua.hpp>
#include <string>

namespace engine::script::modules::pb {

// The bytes of a Buffer, or the current view of a Slice.
bool TestBufferBytes(lua_State* L, int index, const char*& data, std::size_t& size);
// The storage of a Buffer, for appending; null for anything else.
std::string* TestBuffer(lua_State* L, int index);

// Pushes a new pb.Slice over a copy of `size` bytes at `data`.
void PushSlice(lua_State* L, const char* data, std::size_t size);

void RegisterBufferTypes(lua_State* L);
int OpenBufferModule(lua_State* L);
int OpenSliceModule(lua_State* L);

}  // namespace engine::script::modules::pb
