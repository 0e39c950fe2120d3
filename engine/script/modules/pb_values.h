#pragma once
// Conversions between Lua values and protobuf scalars shared by the "pb" modules.

#include <cstdint>
#include <lua.hpp>
#include <string>
#include <string_view>

#include "engine/script/modules/pb_state.h"

namespace engine::script::modules::pb {

enum class IntegerRead { Ok, NotIntegral, WrongType };

// An integer, an integral float, or a string: decimal or 0x hex with optional sign and leading '#'.
// The result is the value's 64-bit two's complement pattern.
IntegerRead ReadInteger(lua_State* L, int index, uint64_t& bits);
bool ParseIntegerText(std::string_view text, uint64_t& bits);

// The integer (as ReadInteger reads it) or number argument `arg`; throws the argument error otherwise.
uint64_t CheckIntegerArg(lua_State* L, int arg);
double CheckNumberArg(lua_State* L, int arg);

// Pushes an integer result: 64-bit values outside [-2^31, 2^32-1] (unsigned: at or above 2^32) become
// "#..." strings when the int64 mode asks for it.
void PushInteger(lua_State* L, uint64_t bits, bool isUnsigned, Int64Mode mode);

std::string ToHex(std::string_view data);
// Hex digits, whitespace ignored; false on any other character or an odd digit count.
bool FromHex(std::string_view text, std::string& bytes);

// Bytes of a `data` argument: a string, a pb.Buffer or a pb.Slice (its current view).
struct BytesView {
    const char* data = nullptr;
    std::size_t size = 0;
};
bool TestBytes(lua_State* L, int index, BytesView& view);
BytesView CheckBytes(lua_State* L, int arg);

// pb.load of `bytes` into the current state; pushes its results (ok, position).
int LoadIntoCurrentState(lua_State* L, BytesView bytes);
// pb.decode of `bytes` as the type named by argument `typeArg`, into the table argument `tableArg` when that
// is not nil (0: none); pushes the result.
int DecodeIntoTable(lua_State* L, int typeArg, BytesView bytes, int tableArg);

}  // namespace engine::script::modules::pb
