// Submodules of "pb": pb.conv (scalar wire conversions), pb.io (binary files), pb.buffer, pb.slice, and
// pb.unsafe (the raw-pointer forms, on pointers it handed out itself).

#include <google/protobuf/wire_format_lite.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/script/modules/json_lua.h"
#include "engine/script/modules/lua_guard.h"
#include "engine/script/modules/modules.h"
#include "engine/script/modules/pb_buffer.h"
#include "engine/script/modules/pb_values.h"

namespace engine::script::modules::pb {

namespace {

using WFL = google::protobuf::internal::WireFormatLite;

// The state userdata is popped again, so the stack is as before and the caller's argument indexes
// still hold.
Int64Mode CurrentMode(lua_State* L) {
    const Int64Mode mode = PushCurrentState(L)->options.int64Mode;
    lua_pop(L, 1);
    return mode;
}

void PushSigned(lua_State* L, int64_t value) {
    PushInteger(L, static_cast<uint64_t>(value), false, CurrentMode(L));
}

void PushUnsigned(lua_State* L, uint64_t value) {
    PushInteger(L, value, true, CurrentMode(L));
}

// The encode_* functions give the value as the wire carries it (an int32 is sign-extended to 64 bits), the
// decode_* functions take that form back; 64-bit results follow the state's int64 option.
int EncodeInt32(lua_State* L) {
    // With -1 the casts give 0xFFFFFFFFFFFFFFFF: Number mode pushes that as the Lua integer -1,
    // String mode as "#18446744073709551615".
    PushUnsigned(L, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(CheckIntegerArg(L, 1)))));
    return 1;
}
int DecodeInt32(lua_State* L) {
    // Keeps the low 32 bits as a signed value, so both 0xFFFFFFFF and the sign-extended 64-bit
    // form give -1.
    PushSigned(L, static_cast<int32_t>(CheckIntegerArg(L, 1)));
    return 1;
}
int EncodeUint32(lua_State* L) {
    // -1 becomes 4294967295. The result fits 32 bits, so PushInteger makes it a Lua integer
    // whatever the int64 mode.
    PushUnsigned(L, static_cast<uint32_t>(CheckIntegerArg(L, 1)));
    return 1;
}
int DecodeUint32(lua_State* L) {
    return EncodeUint32(L);
}
int EncodeSint32(lua_State* L) {
    // Zigzag interleaves the signs so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1,
    // 2, 3.
    PushUnsigned(L, WFL::ZigZagEncode32(static_cast<int32_t>(CheckIntegerArg(L, 1))));
    return 1;
}
int DecodeSint32(lua_State* L) {
    PushSigned(L, WFL::ZigZagDecode32(static_cast<uint32_t>(CheckIntegerArg(L, 1))));
    return 1;
}
int EncodeSint64(lua_State* L) {
    PushUnsigned(L, WFL::ZigZagEncode64(static_cast<int64_t>(CheckIntegerArg(L, 1))));
    return 1;
}
int DecodeSint64(lua_State* L) {
    PushSigned(L, WFL::ZigZagDecode64(CheckIntegerArg(L, 1)));
    return 1;
}
int EncodeFloat(lua_State* L) {
    // Gives the float's bit pattern as an integer: 1.0 becomes 0x3F800000, or 1065353216. The
    // argument is narrowed to float first, so digits beyond that precision are lost.
    PushUnsigned(L, WFL::EncodeFloat(static_cast<float>(CheckNumberArg(L, 1))));
    return 1;
}
int DecodeFloat(lua_State* L) {
    lua_pushnumber(L, static_cast<double>(WFL::DecodeFloat(static_cast<uint32_t>(CheckIntegerArg(L, 1)))));
    return 1;
}
int EncodeDouble(lua_State* L) {
    // The bit pattern can need more than 32 bits, and then the text modes return a string: 1.0
    // gives "#0x3FF0000000000000" in HexString mode.
    PushUnsigned(L, WFL::EncodeDouble(CheckNumberArg(L, 1)));
    return 1;
}
int DecodeDouble(lua_State* L) {
    lua_pushnumber(L, WFL::DecodeDouble(CheckIntegerArg(L, 1)));
    return 1;
}

// Fails the way Lua's own io functions do: nil, a message and the error number, rather than a
// raised error.
int PushFileError(lua_State* L, const std::string& path, int errorNumber) {
    lua_pushnil(L);
    const std::string message = path + ": " + std::strerror(errorNumber);
    lua_pushlstring(L, message.data(), message.size());
    lua_pushinteger(L, errorNumber);
    return 3;
}

int IoRead(lua_State* L) {
    std::string contents;
    if (lua_isnoneornil(L, 1)) {
        char chunk[16384];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) contents.append(chunk, got);
    } else {
        const std::string path(CheckStringArg(L, 1));
        int errorNumber = 0;
        if (!ReadWholeFile(path, contents, errorNumber)) return PushFileError(L, path, errorNumber);
    }
    lua_pushlstring(L, contents.data(), contents.size());
    return 1;
}

bool WriteAll(lua_State* L, int first, FILE* file) {
    const int top = lua_gettop(L);
    for (int arg = first; arg <= top; ++arg) {
        const BytesView bytes = CheckBytes(L, arg);
        if (std::fwrite(bytes.data, 1, bytes.size, file) != bytes.size) return false;
    }
    // Flushing here makes a write error that buffering held back show up now, while the caller can
    // still report it with errno.
    return std::fflush(file) == 0;
}

int IoWrite(lua_State* L) {
    if (!WriteAll(L, 1, stdout)) return PushFileError(L, "stdout", errno);
    lua_pushboolean(L, 1);
    return 1;
}

int IoDump(lua_State* L) {
    const std::string path(CheckStringArg(L, 1));
    // The arguments are checked before fopen, because mode "wb" empties an existing file and a
    // wrong argument must not cost the script its old contents.
    for (int arg = 2; arg <= lua_gettop(L); ++arg) CheckBytes(L, arg);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return PushFileError(L, path, errno);
    if (!WriteAll(L, 2, file.get())) return PushFileError(L, path, errno);
    lua_pushboolean(L, 1);
    return 1;
}

// pb.unsafe works on raw pointers. A pointer a script passes in must be one that touserdata handed out for a
// string still pinned here, and the length must lie within that string: any other pointer could make the
// host read memory it does not own.
const char kPinsKey = 0;
constexpr lua_Integer kMaxPins = 1024;

// The pin table: pointer -> string, plus [0] = count of pins and an order ring at negative keys.
void PushPins(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kPinsKey) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kPinsKey);
}

int UnsafeToUserdata(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) ThrowArgError(L, 1, "string");
    std::size_t size = 0;
    const char* data = lua_tolstring(L, 1, &size);
    PushPins(L);
    const int pins = lua_gettop(L);
    // A string that is already pinned keeps its place in the order; calling again does not renew
    // it.
    if (lua_rawgetp(L, pins, data) == LUA_TNIL) {
        lua_rawgeti(L, pins, 0);
        // Entry 0 is a running number that does not go down when pins are dropped; it gives the
        // key of the newest order entry.
        const lua_Integer count = lua_tointeger(L, -1) + 1;
        lua_pop(L, 1);
        // The oldest pin is dropped once the table is full, so a loop cannot pin memory without bound.
        if (count > kMaxPins) {
            // With kMaxPins at 1024, pin 1025 looks up key -1, the oldest pointer, and removes
            // both its pin and its order entry; pin 1026 does the same with key -2. So at most
            // 1024 strings stay pinned.
            if (lua_rawgeti(L, pins, -(count - kMaxPins)) == LUA_TLIGHTUSERDATA) {
                lua_pushnil(L);
                lua_rawset(L, pins);
            } else {
                lua_pop(L, 1);
            }
            lua_pushnil(L);
            lua_rawseti(L, pins, -(count - kMaxPins));
        }
        lua_pushlightuserdata(L, const_cast<char*>(data));
        lua_rawseti(L, pins, -count);
        lua_pushinteger(L, count);
        lua_rawseti(L, pins, 0);
        // The table's reference to the string keeps the collector from freeing it, so the address
        // stays valid after the script drops its own reference.
        lua_pushvalue(L, 1);
        lua_rawsetp(L, pins, data);
    }
    lua_pushlightuserdata(L, const_cast<char*>(data));
    return 1;
}

// Turns the pointer at `arg` and the length at `arg + 1` into a view. The table is keyed by the
// start address of each pinned string, so a pointer moved into the middle of one is not found. The
// stack is left as it was.
BytesView CheckPointer(lua_State* L, int arg) {
    if (lua_type(L, arg) != LUA_TLIGHTUSERDATA) ThrowArgError(L, arg, "userdata");
    const void* pointer = lua_touserdata(L, arg);
    const lua_Integer length = CheckIntegerArg(L, arg + 1);
    PushPins(L);
    std::size_t size = 0;
    const char* data = nullptr;
    if (lua_rawgetp(L, -1, pointer) == LUA_TSTRING) data = lua_tolstring(L, -1, &size);
    lua_pop(L, 2);  // the string stays pinned
    if (data == nullptr) throw ScriptError("pointer not handed out by pb.unsafe.touserdata", arg);
    // The length may be anything from 0 to the full size, both included: a 5-byte string takes 0
    // to 5.
    if (length < 0 || static_cast<uint64_t>(length) > size) throw ScriptError("length out of range", arg + 1);
    return BytesView{data, static_cast<std::size_t>(length)};
}

int UnsafeLoad(lua_State* L) {
    lua_settop(L, 2);
    return LoadIntoCurrentState(L, CheckPointer(L, 1));
}

int UnsafeDecode(lua_State* L) {
    // Index 4 must exist, as nil when the script passes fewer arguments, since it is handed on
    // below.
    lua_settop(L, 4);
    return DecodeIntoTable(L, 1, CheckPointer(L, 2), 4);
}

int UnsafeSlice(lua_State* L) {
    lua_settop(L, 2);
    const BytesView bytes = CheckPointer(L, 1);
    PushSlice(L, bytes.data, bytes.size);
    return 1;
}

// Each Lua state has its own "pb" state here; "global" and "local" are both accepted and change nothing.
int UnsafeUse(lua_State* L) {
    const std::string_view mode = CheckStringArg(L, 1);
    if (mode != "global" && mode != "local") throw ScriptError("invalid option '" + std::string(mode) + "'", 1);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

}  // namespace engine::script::modules::pb

extern "C" int luaopen_pb_conv(lua_State* L) {
    using namespace engine::script::modules;
    using namespace engine::script::modules::pb;
    static const luaL_Reg functions[] = {
        {"encode_int32", Guarded<EncodeInt32>},
        {"decode_int32", Guarded<DecodeInt32>},
        {"encode_uint32", Guarded<EncodeUint32>},
        {"decode_uint32", Guarded<DecodeUint32>},
        {"encode_sint32", Guarded<EncodeSint32>},
        {"decode_sint32", Guarded<DecodeSint32>},
        {"encode_sint64", Guarded<EncodeSint64>},
        {"decode_sint64", Guarded<DecodeSint64>},
        {"encode_float", Guarded<EncodeFloat>},
        {"decode_float", Guarded<DecodeFloat>},
        {"encode_double", Guarded<EncodeDouble>},
        {"decode_double", Guarded<DecodeDouble>},
        {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    return 1;
}

extern "C" int luaopen_pb_io(lua_State* L) {
    using namespace engine::script::modules;
    using namespace engine::script::modules::pb;
    static const luaL_Reg functions[] = {
        {"read", Guarded<IoRead>},
        {"write", Guarded<IoWrite>},
        {"dump", Guarded<IoDump>},
        {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    return 1;
}

extern "C" int luaopen_pb_buffer(lua_State* L) {
    return engine::script::modules::pb::OpenBufferModule(L);
}

extern "C" int luaopen_pb_slice(lua_State* L) {
    return engine::script::modules::pb::OpenSliceModule(L);
}

extern "C" int luaopen_pb_unsafe(lua_State* L) {
    using namespace engine::script::modules;
    using namespace engine::script::modules::pb;
    // luaL_newlib takes the table size from sizeof, so this must remain an array and not become a
    // pointer. The null pair ends the list.
    static const luaL_Reg functions[] = {
        {"load", Guarded<UnsafeLoad>},   {"decode", Guarded<UnsafeDecode>},
        {"slice", Guarded<UnsafeSlice>}, {"touserdata", Guarded<UnsafeToUserdata>},
        {"use", Guarded<UnsafeUse>},     {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    return 1;
}
