#include "engine/script/modules/pb_buffer.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>
#include <vector>

#include "engine/script/modules/lua_userdata.h"
#include "engine/script/modules/pb_values.h"
#include "engine/script/modules/pb_wire.h"

namespace engine::script::modules::pb {

namespace {

using google::protobuf::internal::WireFormatLite;

constexpr const char* kBufferMeta = "pb.Buffer";
constexpr const char* kSliceMeta = "pb.Slice";

struct PbBuffer {
    std::string bytes;
};

struct PbSlice {
    struct View {
        std::size_t position;
        std::size_t end;
    };
    std::string bytes;
    std::vector<View> views;
    View& Current() { return views.back(); }
};

int CollectBuffer(lua_State* L) {
    return CollectBoxed<PbBuffer>(L, kBufferMeta);
}
int CollectSlice(lua_State* L) {
    return CollectBoxed<PbSlice>(L, kSliceMeta);
}

// Lua-style [i, j] range over `size` bytes, negative counting from the end.
void Range(lua_State* L, int arg, std::size_t size, std::size_t& from, std::size_t& to) {
    const auto length = static_cast<lua_Integer>(size);
    lua_Integer i = lua_isnoneornil(L, arg) ? 1 : CheckIntegerArg(L, arg);
    lua_Integer j = lua_isnoneornil(L, arg + 1) ? -1 : CheckIntegerArg(L, arg + 1);
    if (i < 0) i = i < -length ? 1 : length + i + 1;
    if (i == 0) i = 1;
    if (j < 0) j = j < -length ? 0 : length + j + 1;
    if (j > length) j = length;
    if (i > j) {
        from = to = 0;
        return;
    }
    from = static_cast<std::size_t>(i - 1);
    to = static_cast<std::size_t>(j);
}

void AppendArgument(lua_State* L, int arg, std::string& out) {
    const BytesView bytes = CheckBytes(L, arg);
    out.append(bytes.data, bytes.size);
}

int BufferNew(lua_State* L) {
    auto buffer = std::make_shared<PbBuffer>();
    const int top = lua_gettop(L);
    for (int arg = 1; arg <= top; ++arg) AppendArgument(L, arg, buffer->bytes);
    PushBoxed(L, kBufferMeta, std::move(buffer));
    return 1;
}

int BufferReset(lua_State* L) {
    PbBuffer* buffer = CheckBoxed<PbBuffer>(L, 1, kBufferMeta);
    std::string bytes;
    const int top = lua_gettop(L);
    for (int arg = 2; arg <= top; ++arg) AppendArgument(L, arg, bytes);
    buffer->bytes = std::move(bytes);
    lua_settop(L, 1);
    return 1;
}

int BufferLength(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckBoxed<PbBuffer>(L, 1, kBufferMeta)->bytes.size()));
    return 1;
}

int BufferResult(lua_State* L) {
    const std::string& bytes = CheckBoxed<PbBuffer>(L, 1, kBufferMeta)->bytes;
    std::size_t from = 0, to = 0;
    Range(L, 2, bytes.size(), from, to);
    lua_pushlstring(L, bytes.data() + from, to - from);
    return 1;
}

int BufferToHex(lua_State* L) {
    const std::string& bytes = CheckBoxed<PbBuffer>(L, 1, kBufferMeta)->bytes;
    std::size_t from = 0, to = 0;
    Range(L, 2, bytes.size(), from, to);
    const std::string hex = ToHex(std::string_view(bytes).substr(from, to - from));
    lua_pushlstring(L, hex.data(), hex.size());
    return 1;
}

int BufferPack(lua_State* L) {
    PbBuffer* buffer = CheckBoxed<PbBuffer>(L, 1, kBufferMeta);
    const std::string_view format = CheckStringArg(L, 2);
    std::string& out = buffer->bytes;
    int arg = 3;
    for (char c : format) {
        if (c == ' ') continue;
        if (lua_isnone(L, arg)) throw ScriptError(std::string("missing value for format '") + c + "'", arg);
        switch (c) {
            case 'v':
            case 'U':
            case 'I':
                PutVarint(out, CheckIntegerArg(L, arg));
                break;
            case 'i':
                PutVarint(out,
                          static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(CheckIntegerArg(L, arg)))));
                break;
            case 'u':
                PutVarint(out, static_cast<uint32_t>(CheckIntegerArg(L, arg)));
                break;
            case 'j':
                PutVarint(out, WireFormatLite::ZigZagEncode32(static_cast<int32_t>(CheckIntegerArg(L, arg))));
                break;
            case 'J':
                PutVarint(out, WireFormatLite::ZigZagEncode64(static_cast<int64_t>(CheckIntegerArg(L, arg))));
                break;
            case 'd':
            case 'x':
            case 'y':
                PutFixed32(out, static_cast<uint32_t>(CheckIntegerArg(L, arg)));
                break;
            case 'q':
            case 'X':
            case 'Y':
                PutFixed64(out, CheckIntegerArg(L, arg));
                break;
            case 'b':
                PutVarint(out, lua_toboolean(L, arg) ? 1 : 0);
                break;
            case 'f':
                PutFixed32(out, WireFormatLite::EncodeFloat(static_cast<float>(CheckNumberArg(L, arg))));
                break;
            case 'F':
                PutFixed64(out, WireFormatLite::EncodeDouble(CheckNumberArg(L, arg)));
                break;
            case 's': {
                const BytesView bytes = CheckBytes(L, arg);
                PutVarint(out, bytes.size);
                out.append(bytes.data, bytes.size);
                break;
            }
            case 'c':
                AppendArgument(L, arg, out);
                break;
            default:
                throw ScriptError(std::string("unsupported format character '") + c + "'", 2);
        }
        ++arg;
    }
    lua_settop(L, 1);
    return 1;
}

int SliceNew(lua_State* L) {
    const BytesView bytes = CheckBytes(L, 1);
    auto slice = std::make_shared<PbSlice>();
    std::size_t from = 0, to = 0;
    Range(L, 2, bytes.size, from, to);
    slice->bytes.assign(bytes.data + from, to - from);
    slice->views.push_back({0, slice->bytes.size()});
    PushBoxed(L, kSliceMeta, std::move(slice));
    return 1;
}

int SliceLength(lua_State* L) {
    PbSlice* slice = CheckBoxed<PbSlice>(L, 1, kSliceMeta);
    lua_pushinteger(L, static_cast<lua_Integer>(slice->Current().end - slice->Current().position));
    return 1;
}

int SliceResult(lua_State* L) {
    PbSlice* slice = CheckBoxed<PbSlice>(L, 1, kSliceMeta);
    const PbSlice::View view = slice->Current();
    std::size_t from = 0, to = 0;
    Range(L, 2, view.end - view.position, from, to);
    lua_pushlstring(L, slice->bytes.data() + view.position + from, to - from);
    return 1;
}

int SliceToHex(lua_State* L) {
    PbSlice* slice = CheckBoxed<PbSlice>(L, 1, kSliceMeta);
    const PbSlice::View view = slice->Current();
    const std::string hex = ToHex(std::string_view(slice->bytes).substr(view.position, view.end - view.position));
    lua_pushlstring(L, hex.data(), hex.size());
    return 1;
}

int SliceLevel(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckBoxed<PbSlice>(L, 1, kSliceMeta)->views.size()));
    return 1;
}

// Reads with protobuf's coded stream over the current view and advances it.
class SliceReader {
public:
    explicit SliceReader(PbSlice& slice)
        : _slice(slice),
          _in(reinterpret_cast<const uint8_t*>(slice.bytes.data()) + slice.Current().position,
              static_cast<int>(slice.Current().end - slice.Current().position)) {}
    ~SliceReader() { _slice.Current().position += static_cast<std::size_t>(_in.CurrentPosition()); }
    google::protobuf::io::CodedInputStream& In() { return _in; }
    [[noreturn]] void Fail(char format) {
        throw ScriptError(
            std::string("cannot read '") + format + "' at offset " +
            std::to_string(_slice.Current().position + static_cast<std::size_t>(_in.CurrentPosition()) + 1));
    }
    const char* Here() const {
        return _slice.bytes.data() + _slice.Current().position + static_cast<std::size_t>(_in.CurrentPosition());
    }

private:
    PbSlice& _slice;
    google::protobuf::io::CodedInputStream _in;
};

int SliceUnpack(lua_State* L) {
    PbSlice* slice = CheckBoxed<PbSlice>(L, 1, kSliceMeta);
    const std::string_view format = CheckStringArg(L, 2);
    const std::shared_ptr<PbState> state = PushCurrentState(L);
    lua_pop(L, 1);
    const Int64Mode mode = state->options.int64Mode;
    EnsureStack(L, static_cast<int>(format.size()) + 2);
    int pushed = 0;
    SliceReader reader(*slice);
    auto& in = reader.In();
    for (char c : format) {
        if (c == ' ') continue;
        uint64_t v64 = 0;
        uint32_t v32 = 0;
        const bool isVarint =
            c == 'v' || c == 'i' || c == 'u' || c == 'j' || c == 'J' || c == 'b' || c == 'I' || c == 'U' || c == 's';
        const bool isFixed32 = c == 'd' || c == 'x' || c == 'y' || c == 'f';
        const bool isFixed64 = c == 'q' || c == 'X' || c == 'Y' || c == 'F';
        if (!isVarint && !isFixed32 && !isFixed64) {
            throw ScriptError(std::string("unsupported format character '") + c + "'", 2);
        }
        // Reading on at the end of a view answers nil, so a loop over a message's fields can stop there;
        // a value cut short part-way still raises.
        if (in.BytesUntilLimit() == 0) {
            lua_pushnil(L);
            return pushed + 1;
        }
        if ((isVarint && !in.ReadVarint64(&v64)) || (isFixed32 && !in.ReadLittleEndian32(&v32)) ||
            (isFixed64 && !in.ReadLittleEndian64(&v64))) {
            reader.Fail(c);
        }
        switch (c) {
            case 'v':
            case 'q':
            case 'U':
            case 'X':
                PushInteger(L, v64, true, mode);
                break;
            case 'I':
            case 'Y':
                PushInteger(L, v64, false, mode);
                break;
            case 'i':
                lua_pushinteger(L, static_cast<int32_t>(v64));
                break;
            case 'u':
                lua_pushinteger(L, static_cast<uint32_t>(v64));
                break;
            case 'j':
                lua_pushinteger(L, WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(v64)));
                break;
            case 'J':
                PushInteger(L, static_cast<uint64_t>(WireFormatLite::ZigZagDecode64(v64)), false, mode);
                break;
            case 'b':
                lua_pushboolean(L, v64 != 0);
                break;
            case 'd':
            case 'x':
                lua_pushinteger(L, v32);
                break;
            case 'y':
                lua_pushinteger(L, static_cast<int32_t>(v32));
                break;
            case 'f':
                lua_pushnumber(L, static_cast<double>(WireFormatLite::DecodeFloat(v32)));
                break;
            case 'F':
                lua_pushnumber(L, WireFormatLite::DecodeDouble(v64));
                break;
            case 's': {
                if (v64 > static_cast<uint64_t>(in.BytesUntilLimit())) reader.Fail(c);
                lua_pushlstring(L, reader.Here(), static_cast<std::size_t>(v64));
                in.Skip(static_cast<int>(v64));
                break;
            }
            default:
                break;
        }
        ++pushed;
    }
    return pushed;
}

int SliceEnter(lua_State* L) {
    PbSlice* slice = CheckBoxed<PbSlice>(L, 1, kSliceMeta);
    PbSlice::View inner{};
    {
        SliceReader reader(*slice);
        uint32_t length = 0;
        if (!reader.In().ReadVarint32(&length) || length > static_cast<uint32_t>(reader.In().BytesUntilLimit())) {
            reader.Fail('s');
        }
        const std::size_t start = static_cast<std::size_t>(reader.Here() - slice->bytes.data());
        inner = {start, start + length};
        reader.In().Skip(static_cast<int>(length));
    }
    slice->views.push_back(inner);
    lua_settop(L, 1);
    return 1;
}

int SliceLeave(lua_State* L) {
    PbSlice* slice = CheckBoxed<PbSlice>(L, 1, kSliceMeta);
    if (slice->views.size() > 1) slice->views.pop_back();
    lua_settop(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(slice->views.size()));
    return 2;
}

int BufferToString(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

int SliceToString(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
    return 1;
}

const luaL_Reg kBufferMethods[] = {
    {"reset", Guarded<BufferReset>}, {"len", Guarded<BufferLength>}, {"result", Guarded<BufferResult>},
    {"tohex", Guarded<BufferToHex>}, {"pack", Guarded<BufferPack>},  {nullptr, nullptr},
};

const luaL_Reg kSliceMethods[] = {
    {"len", Guarded<SliceLength>},  {"result", Guarded<SliceResult>},
    {"tohex", Guarded<SliceToHex>}, {"unpack", Guarded<SliceUnpack>},
    {"enter", Guarded<SliceEnter>}, {"leave", Guarded<SliceLeave>},
    {"level", Guarded<SliceLevel>}, {nullptr, nullptr},
};

void RegisterClass(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction collect, lua_CFunction length,
                   lua_CFunction toString) {
    NewClassMetatable(L, meta, methods, collect);
    luaL_getmetatable(L, meta);
    lua_pushcfunction(L, length);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, toString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
}

}  // namespace

bool TestBufferBytes(lua_State* L, int index, const char*& data, std::size_t& size) {
    if (auto* buffer = TestBoxed<PbBuffer>(L, index, kBufferMeta)) {
        data = (*buffer)->bytes.data();
        size = (*buffer)->bytes.size();
        return true;
    }
    if (auto* slice = TestBoxed<PbSlice>(L, index, kSliceMeta)) {
        const PbSlice::View view = (*slice)->Current();
        data = (*slice)->bytes.data() + view.position;
        size = view.end - view.position;
        return true;
    }
    return false;
}

std::string* TestBuffer(lua_State* L, int index) {
    auto* buffer = TestBoxed<PbBuffer>(L, index, kBufferMeta);
    return buffer ? &(*buffer)->bytes : nullptr;
}

void RegisterBufferTypes(lua_State* L) {
    if (luaL_getmetatable(L, kBufferMeta) != LUA_TNIL) {
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    RegisterClass(L, kBufferMeta, kBufferMethods, CollectBuffer, Guarded<BufferLength>, BufferToString);
    RegisterClass(L, kSliceMeta, kSliceMethods, CollectSlice, Guarded<SliceLength>, SliceToString);
}

int OpenBufferModule(lua_State* L) {
    RegisterBufferTypes(L);
    luaL_newlib(L, kBufferMethods);
    lua_pushcfunction(L, Guarded<BufferNew>);
    lua_setfield(L, -2, "new");
    return 1;
}

int OpenSliceModule(lua_State* L) {
    RegisterBufferTypes(L);
    luaL_newlib(L, kSliceMethods);
    lua_pushcfunction(L, Guarded<SliceNew>);
    lua_setfield(L, -2, "new");
    return 1;
}

}  // namespace engine::script::modules::pb
