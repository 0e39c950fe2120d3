/*
 * Gives Lua scripts two userdata types for protobuf wire data: a growable buffer written through
 * format strings and a slice read through them. Packing walks the format letter by letter and
 * appends encoded arguments; unpacking walks it the same way and moves a read position through a
 * stack of nested views. Both types are recognised by their registered metatables, so
 * RegisterBufferTypes has to run before either is pushed. Entry points report bad input by
 * throwing, which Guarded turns into a Lua error, and the functions outside the anonymous
 * namespace let other native code borrow the bytes or create slices.
 */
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
// Limit on the '(' open at one time in a pack format; the 101st is refused.
constexpr int kMaxPackNesting = 100;

struct PbBuffer {
    std::string bytes;
};

// A slice keeps its own copy of the bytes, so the string, buffer or slice it came from may change or go.
// Views are 0-based [start, end) ranges of those bytes with a read position in each.
struct PbSlice {
    struct View {
        std::size_t position;
        std::size_t start;
        std::size_t end;
    };
    std::string bytes;
    std::vector<View> views;
    // Needs at least one view. Reset creates the outermost one and SliceLeave refuses to drop it,
    // so a new PbSlice must be Reset before anything else is done with it.
    View& Current() { return views.back(); }
    // Nested views are discarded too, since their offsets belong to the old bytes.
    void Reset(const char* data, std::size_t size) {
        bytes.assign(data, size);
        views.assign(1, View{0, 0, bytes.size()});
    }
};

// Registered without Guarded because it only empties the box and throws nothing. Later method
// calls on that userdata fail in CheckBoxed as already collected.
int CollectBuffer(lua_State* L) {
    return CollectBoxed<PbBuffer>(L, kBufferMeta);
}
int CollectSlice(lua_State* L) {
    return CollectBoxed<PbSlice>(L, kSliceMeta);
}

lua_Integer CheckIndexArg(lua_State* L, int arg) {
    return static_cast<lua_Integer>(CheckIntegerArg(L, arg));
}

// Lua-style inclusive [i, j] range over `size` bytes, negative counting from the end; gives [from, to).
void Range(lua_State* L, int arg, std::size_t size, std::size_t& from, std::size_t& to) {
    const auto length = static_cast<lua_Integer>(size);
    lua_Integer i = lua_isnoneornil(L, arg) ? 1 : CheckIndexArg(L, arg);
    lua_Integer j = lua_isnoneornil(L, arg + 1) ? -1 : CheckIndexArg(L, arg + 1);
    // With 5 bytes, i = -2 becomes 5 - 2 + 1 = 4 and j = -1 becomes 5, which gives [3, 5). Below
    // -5, i is clamped to 1 but j to 0, so a range that ends before the first byte is empty.
    if (i < 0) i = i < -length ? 1 : length + i + 1;
    if (i == 0) i = 1;
    if (j < 0) j = j < -length ? 0 : length + j + 1;
    if (j > length) j = length;
    // An empty or reversed range becomes [0, 0), so callers can add `from` to a data pointer and
    // compute `to - from` without wrapping below zero.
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

// The concatenation of arguments first..top (they may alias the target, so it is built apart).
std::string Concatenation(lua_State* L, int first) {
    std::string bytes;
    const int top = lua_gettop(L);
    for (int arg = first; arg <= top; ++arg) AppendArgument(L, arg, bytes);
    return bytes;
}

// Arguments count from 1 here, because CallNew has already removed the module table when the call
// came through `module(...)`.
int BufferNew(lua_State* L) {
    auto buffer = std::make_shared<PbBuffer>();
    buffer->bytes = Concatenation(L, 1);
    PushBoxed(L, kBufferMeta, std::move(buffer));
    return 1;
}

int BufferReset(lua_State* L) {
    PbBuffer* buffer = CheckBoxed<PbBuffer>(L, 1, kBufferMeta);
    // The new contents are complete before the assignment, so b:reset(b, "x") extends the old
    // bytes and a bad argument changes nothing.
    buffer->bytes = Concatenation(L, 2);
    // Dropping the other arguments leaves the buffer itself as the result, so calls can be
    // chained.
    lua_settop(L, 1);
    return 1;
}

int BufferDelete(lua_State* L) {
    PbBuffer* buffer = CheckBoxed<PbBuffer>(L, 1, kBufferMeta);
    // Swapping with an empty string gives the storage back, which clear() need not do. The buffer
    // stays usable afterwards.
    std::string().swap(buffer->bytes);
    return 0;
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

[[noreturn]] void BadFormat(char c, int formatArg) {
    throw ScriptError(std::string("invalid formater: '") + c + "'", formatArg);
}

// Writes the values of `format` taken from the arguments from `arg` on.
class Packer {
public:
    Packer(lua_State* L, std::string& out, int formatArg) : _L(L), _out(out), _formatArg(formatArg) {}

    // An error can leave part of the output in `_out`, so the caller must pass a string it can
    // discard. Arguments beyond those the format takes are ignored.
    void Run(std::string_view format, int arg) {
        _arg = arg;
        std::vector<std::size_t> open;  // starts of the payloads of unclosed '('
        for (char c : format) {
            switch (c) {
                case ' ':
                    continue;
                case '(':
                    if (open.size() >= kMaxPackNesting) throw ScriptError("format nesting too deep", _formatArg);
                    // Offsets are kept, not pointers, because later writes may reallocate the
                    // string.
                    open.push_back(BeginLength(_out));
                    continue;
                case ')':
                    if (open.empty()) throw ScriptError("unmatched ')' in format", _formatArg);
                    // The group opened last is closed first, so a nested payload is complete
                    // before the length of the one around it is fixed.
                    if (!EndLength(_out, open.back())) throw ScriptError("length-delimited value too large");
                    open.pop_back();
                    continue;
                default:
                    Value(c);
            }
        }
        if (!open.empty()) throw ScriptError("unmatched '(' in format", _formatArg);
    }

private:
    uint64_t Integer() {
        Need();
        return CheckIntegerArg(_L, _arg++);
    }
    double Number() {
        Need();
        return CheckNumberArg(_L, _arg++);
    }
    // Tells a missing argument from an explicit nil: only the missing one is refused here, and nil
    // goes on to the letter's own check. For 'b' this means that nil is written as false.
    void Need() {
        if (lua_isnone(_L, _arg)) ThrowArgError(_L, _arg, "value");
    }

    void Value(char c) {
        switch (c) {
            case 'v':
            case 'I':
            case 'U':
                // A negative integer is written as its unsigned 64-bit pattern, so -1 takes ten
                // varint bytes.
                PutVarint(_out, Integer());
                break;
            case 'i':
                // Keeps the low 32 bits and sign-extends them to 64: 4294967295 becomes -1 and is
                // written in ten bytes, as protobuf encodes a negative int32.
                PutVarint(_out, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Integer()))));
                break;
            case 'u':
                PutVarint(_out, static_cast<uint32_t>(Integer()));
                break;
            case 'j':
                // Zigzag keeps small negative numbers short: 0, -1, 1 and -2 become 0, 1, 2 and 3.
                PutVarint(_out, WireFormatLite::ZigZagEncode32(static_cast<int32_t>(Integer())));
                break;
            case 'J':
                PutVarint(_out, WireFormatLite::ZigZagEncode64(static_cast<int64_t>(Integer())));
                break;
            case 'd':
            case 'x':
            case 'y':
                // These three letters write the same four bytes; they differ only in how Unpack
                // turns them back into a Lua number.
                PutFixed32(_out, static_cast<uint32_t>(Integer()));
                break;
            case 'q':
            case 'X':
            case 'Y':
                PutFixed64(_out, Integer());
                break;
            case 'b':
                Need();
                PutVarint(_out, lua_toboolean(_L, _arg++) ? 1 : 0);
                break;
            case 'f':
                PutFixed32(_out, WireFormatLite::EncodeFloat(static_cast<float>(Number())));
                break;
            case 'F':
                PutFixed64(_out, WireFormatLite::EncodeDouble(Number()));
                break;
            case 's': {
                Need();
                const BytesView bytes = CheckBytes(_L, _arg++);
                PutVarint(_out, bytes.size);
                _out.append(bytes.data, bytes.size);
                break;
            }
            case 'c': {
                // Raw bytes: a string, or a count followed by the string whose first bytes are written.
                Need();
                // A number in this place is taken as a count, so 'c' with 3 and "abcdef" writes
                // "abc". Digits meant as raw bytes have to be passed as a string.
                if (lua_type(_L, _arg) == LUA_TNUMBER) {
                    const auto count = static_cast<lua_Integer>(Integer());
                    Need();
                    const BytesView bytes = CheckBytes(_L, _arg);
                    if (count < 0 || static_cast<std::size_t>(count) > bytes.size) {
                        // Integer() has moved `_arg` on to the string, so the count to blame is
                        // the argument before it.
                        throw ScriptError("count out of range", _arg - 1);
                    }
                    _out.append(bytes.data, static_cast<std::size_t>(count));
                    ++_arg;
                } else {
                    AppendArgument(_L, _arg++, _out);
                }
                break;
            }
            case '#': {
                // The varint length of what was written since the 1-based `offset`, inserted there.
                const int offsetArg = _arg;
                auto offset = static_cast<lua_Integer>(Integer());
                const auto size = static_cast<lua_Integer>(_out.size());
                // A negative offset counts back from the last byte written. The size includes what
                // the buffer held before this call, since BufferPack starts from a copy of it.
                if (offset < 0) offset = size + offset + 1;
                if (offset < 1 || offset > size + 1) throw ScriptError("offset out of range", offsetArg);
                std::string length;
                // With 5 bytes and offset 3 the length is 5 - 3 + 1 = 3, inserted at index 2.
                // Offset 6 covers no bytes and appends a length of 0.
                PutVarint(length, static_cast<uint64_t>(size - offset + 1));
                _out.insert(static_cast<std::size_t>(offset - 1), length);
                break;
            }
            default:
                BadFormat(c, _formatArg);
        }
    }

    lua_State* _L;
    std::string& _out;
    int _formatArg;
    int _arg = 0;
};

int BufferPack(lua_State* L) {
    PbBuffer* buffer = CheckBoxed<PbBuffer>(L, 1, kBufferMeta);
    const std::string_view format = CheckStringArg(L, 2);
    // Built apart and appended whole: a bad argument leaves the buffer as it was.
    std::string out = buffer->bytes;
    // Since `out` is a separate string, passing this same buffer as an argument reads its old
    // bytes, untouched by what is being written.
    Packer(L, out, 2).Run(format, 3);
    buffer->bytes = std::move(out);
    lua_settop(L, 1);
    return 1;
}

PbSlice& CheckSlice(lua_State* L, int arg) {
    return *CheckBoxed<PbSlice>(L, arg, kSliceMeta);
}

int SliceNew(lua_State* L) {
    const BytesView bytes = CheckBytes(L, 1);
    std::size_t from = 0, to = 0;
    Range(L, 2, bytes.size, from, to);
    auto slice = std::make_shared<PbSlice>();
    slice->Reset(bytes.data + from, to - from);
    PushBoxed(L, kSliceMeta, std::move(slice));
    return 1;
}

// s:reset() empties the slice; s:reset(data, i, j) starts it over a range, as slice(data, i, j) does; any
// other arguments are strings, buffers and slices whose concatenation it starts over, as for buffers.
int SliceReset(lua_State* L) {
    PbSlice& slice = CheckSlice(L, 1);
    std::string bytes;
    // A number in either place selects the range form, so s:reset("abcd", 2) leaves "bcd" in the
    // slice.
    if (lua_type(L, 3) == LUA_TNUMBER || lua_type(L, 4) == LUA_TNUMBER) {
        const BytesView data = CheckBytes(L, 2);
        std::size_t from = 0, to = 0;
        Range(L, 3, data.size, from, to);
        bytes.assign(data.data + from, to - from);
    } else {
        bytes = Concatenation(L, 2);  // built apart: an argument may be this slice
    }
    slice.Reset(bytes.data(), bytes.size());
    lua_settop(L, 1);
    return 1;
}

int SliceDelete(lua_State* L) {
    // One empty view remains, so the slice can still be queried or reset.
    CheckSlice(L, 1).Reset(nullptr, 0);
    return 0;
}

int SliceLength(lua_State* L) {
    const PbSlice::View& view = CheckSlice(L, 1).Current();
    // Counts only the unread bytes of the current view, so the length shrinks as values are read.
    // The position is kept at or below `end`, which stops this subtraction from wrapping.
    lua_pushinteger(L, static_cast<lua_Integer>(view.end - view.position));
    return 1;
}

int SliceResult(lua_State* L) {
    PbSlice& slice = CheckSlice(L, 1);
    const PbSlice::View view = slice.Current();
    std::size_t from = 0, to = 0;
    // Indices count from the read position, not from the view's start: after two bytes have been
    // read, s:result(1, 1) gives the third.
    Range(L, 2, view.end - view.position, from, to);
    lua_pushlstring(L, slice.bytes.data() + view.position + from, to - from);
    return 1;
}

int SliceToHex(lua_State* L) {
    PbSlice& slice = CheckSlice(L, 1);
    const PbSlice::View view = slice.Current();
    std::size_t from = 0, to = 0;
    Range(L, 2, view.end - view.position, from, to);
    const std::string hex = ToHex(std::string_view(slice.bytes).substr(view.position + from, to - from));
    lua_pushlstring(L, hex.data(), hex.size());
    return 1;
}

// s:level() is the depth; s:level(n) the saved position, start and end (1-based, inclusive) of depth n.
int SliceLevel(lua_State* L) {
    PbSlice& slice = CheckSlice(L, 1);
    const auto depth = static_cast<lua_Integer>(slice.views.size());
    if (lua_isnoneornil(L, 2)) {
        lua_pushinteger(L, depth);
        return 1;
    }
    lua_Integer n = CheckIndexArg(L, 2);
    if (n < 0) n = depth + n + 1;
    // An unknown depth gives no results instead of an error. Negative numbers count from the
    // innermost view, so -1 is the current one.
    if (n < 1 || n > depth) return 0;
    const PbSlice::View& view = slice.views[static_cast<std::size_t>(n - 1)];
    lua_pushinteger(L, static_cast<lua_Integer>(view.position) + 1);
    lua_pushinteger(L, static_cast<lua_Integer>(view.start) + 1);
    // An exclusive 0-based end equals an inclusive 1-based one, so no 1 is added: position 2,
    // start 1 and end 4 come back as 3, 2, 4. All three count from the start of the whole slice,
    // not of the enclosing view.
    lua_pushinteger(L, static_cast<lua_Integer>(view.end));
    return 3;
}

// Reads with protobuf's coded stream over the unread part of the current view; the position moves on only
// by what was read whole.
class SliceReader {
public:
    explicit SliceReader(PbSlice& slice) : _slice(slice) {}

    bool AtEnd() const { return View().position >= View().end; }
    std::size_t Available() const { return View().end - View().position; }
    std::size_t Position() const { return View().position; }
    const char* Here() const { return _slice.bytes.data() + View().position; }
    void Advance(std::size_t count) { _slice.Current().position += count; }

    bool Varint(uint64_t& value) {
        // A 64-bit varint has at most ten bytes, so a window of 16 is enough, and it keeps the
        // size within an int however long the slice is. When the read fails, the position has not
        // been touched yet.
        google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(Here()),
                                                  static_cast<int>(std::min<std::size_t>(Available(), 16)));
        if (!in.ReadVarint64(&value)) return false;
        Advance(static_cast<std::size_t>(in.CurrentPosition()));
        return true;
    }
    bool Fixed32(uint32_t& value) {
        if (Available() < 4) return false;
        google::protobuf::io::CodedInputStream::ReadLittleEndian32FromArray(reinterpret_cast<const uint8_t*>(Here()),
                                                                            &value);
        Advance(4);
        return true;
    }
    bool Fixed64(uint64_t& value) {
        if (Available() < 8) return false;
        google::protobuf::io::CodedInputStream::ReadLittleEndian64FromArray(reinterpret_cast<const uint8_t*>(Here()),
                                                                            &value);
        Advance(8);
        return true;
    }
    // A varint length and that many bytes after it; false (position unchanged) when either is cut short.
    bool Bytes(std::string_view& bytes) {
        const std::size_t start = Position();
        uint64_t length = 0;
        // The length is compared with what is left after the varint itself. Varint may already
        // have moved the position, so a payload that is cut short has to put it back.
        if (!Varint(length) || length > Available()) {
            _slice.Current().position = start;
            return false;
        }
        // The result points into the slice's own bytes and holds only until they change.
        bytes = std::string_view(Here(), static_cast<std::size_t>(length));
        Advance(static_cast<std::size_t>(length));
        return true;
    }

    // `at` is a 0-based position in the whole slice; the message shows it 1-based, also inside a
    // nested view.
    [[noreturn]] void Fail(const char* kind, std::size_t at) const {
        throw ScriptError(std::string("invalid ") + kind + " value at offset " + std::to_string(at + 1));
    }

private:
    const PbSlice::View& View() const { return _slice.views.back(); }
    PbSlice& _slice;
};

// Reads the values of `format` from `slice`, taking cursor and count arguments from `arg` on; pushes one
// result per reading letter, and nil at the end of the view.
int Unpack(lua_State* L, PbSlice& slice, std::string_view format, int formatArg, int arg) {
    // The shared_ptr keeps the state alive after its stack value is popped.
    const std::shared_ptr<PbState> state = PushCurrentState(L);
    lua_pop(L, 1);
    const Int64Mode mode = state->options.int64Mode;
    SliceReader reader(slice);
    int pushed = 0;
    for (char c : format) {
        if (c == ' ') continue;
        // Results pile up on the stack, one per letter, so a long format could outgrow the slots
        // Lua grants a C function by default.
        EnsureStack(L, 2);
        PbSlice::View& view = slice.Current();
        const auto viewLength = static_cast<lua_Integer>(view.end - view.start);
        // The cursor letters are handled before the end check, so they also work at the end of the
        // view, where '@' gives the view's length plus 1.
        if (c == '@') {
            lua_pushinteger(L, static_cast<lua_Integer>(view.position - view.start) + 1);
            ++pushed;
            continue;
        }
        if (c == '*' || c == '+') {
            const auto value = static_cast<lua_Integer>(CheckIntegerArg(L, arg++));
            const lua_Integer current = static_cast<lua_Integer>(view.position - view.start) + 1;
            // '*' sets the cursor and '+' moves it. In a view of 5 bytes with the cursor at 2, '+'
            // with 2 goes to 4, while '*' with 9 is held at 6, just past the last byte.
            lua_Integer target = c == '*' ? value : current + value;
            // Kept inside the view: a cursor never points outside the bytes.
            if (target < 1) target = 1;
            if (target > viewLength + 1) target = viewLength + 1;
            view.position = view.start + static_cast<std::size_t>(target - 1);
            continue;
        }
        static constexpr std::string_view kReading = "vdqscbfFijuxyIJUXY";
        if (kReading.find(c) == std::string_view::npos) BadFormat(c, formatArg);
        // At the end of the view reading answers nil, so a loop over a message's fields stops there.
        if (reader.AtEnd()) {
            lua_pushnil(L);
            // The rest of the format is dropped: "vvv" over a single one-byte varint returns its
            // value and one nil.
            return pushed + 1;
        }
        const std::size_t at = reader.Position();
        uint64_t v64 = 0;
        uint32_t v32 = 0;
        // This switch reads raw bits by their encoded width, and the next one decides which Lua
        // value they become. 's' and 'c' read nothing here and take their bytes in the second
        // switch.
        switch (c) {
            case 'v':
            case 'i':
            case 'u':
            case 'j':
            case 'J':
            case 'b':
            case 'I':
            case 'U':
                if (!reader.Varint(v64)) reader.Fail("varint", at);
                break;
            case 'd':
            case 'x':
            case 'y':
            case 'f':
                if (!reader.Fixed32(v32)) reader.Fail("fixed32", at);
                break;
            case 'q':
            case 'X':
            case 'Y':
            case 'F':
                if (!reader.Fixed64(v64)) reader.Fail("fixed64", at);
                break;
            default:
                break;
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
                // Taking the low 32 bits undoes the sign extension done when packing, so the
                // ten-byte form of -1 comes back as -1.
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
                // With all 32 bits set this gives -1, where 'd' and 'x' give 4294967295.
                lua_pushinteger(L, static_cast<int32_t>(v32));
                break;
            case 'f':
                lua_pushnumber(L, static_cast<double>(WireFormatLite::DecodeFloat(v32)));
                break;
            case 'F':
                lua_pushnumber(L, WireFormatLite::DecodeDouble(v64));
                break;
            case 's': {
                std::string_view bytes;
                if (!reader.Bytes(bytes)) reader.Fail("bytes", at);
                lua_pushlstring(L, bytes.data(), bytes.size());
                break;
            }
            case 'c': {
                const auto count = static_cast<lua_Integer>(CheckIntegerArg(L, arg++));
                // The sign is checked before the cast, since a negative count would otherwise turn
                // into a huge unsigned one.
                if (count < 0 || static_cast<uint64_t>(count) > reader.Available()) reader.Fail("sub string", at);
                lua_pushlstring(L, reader.Here(), static_cast<std::size_t>(count));
                reader.Advance(static_cast<std::size_t>(count));
                break;
            }
            default:
                break;
        }
        ++pushed;
    }
    return pushed;
}

int SliceUnpack(lua_State* L) {
    // Called for its argument errors: TestBoxed below would only answer null for a wrong or
    // collected userdata.
    CheckSlice(L, 1);
    const std::string_view format = CheckStringArg(L, 2);
    const auto keep = *TestBoxed<PbSlice>(L, 1, kSliceMeta);  // held while reading, whatever arguments do
    // The position moves with each letter, so values read before a failing letter stay consumed.
    return Unpack(L, *keep, format, 2, 3);
}

// slice.unpack(data, fmt, ...): reads straight from a string, buffer or slice (a slice is not moved on).
int ModuleUnpack(lua_State* L) {
    const BytesView bytes = CheckBytes(L, 1);
    const std::string_view format = CheckStringArg(L, 2);
    // The bytes are copied into a local slice, and the reads move only that slice's position.
    PbSlice scratch;
    scratch.Reset(bytes.data, bytes.size);
    return Unpack(L, scratch, format, 2, 3);
}

int SliceEnter(lua_State* L) {
    PbSlice& slice = CheckSlice(L, 1);
    PbSlice::View& view = slice.Current();
    PbSlice::View inner{};
    if (lua_isnoneornil(L, 2)) {
        SliceReader reader(slice);
        const std::size_t at = reader.Position();
        std::string_view bytes;
        if (!reader.Bytes(bytes)) {
            throw ScriptError("bytes wireformat expected at offset " + std::to_string(at + 1));
        }
        // Turns the pointer back into an offset. For the hex bytes 03 61 62 63 08 read from
        // position 0, the inner view is {1, 1, 4} and the outer position is already 4, so reading
        // goes on at 08 after SliceLeave.
        const auto start = static_cast<std::size_t>(bytes.data() - slice.bytes.data());
        inner = {start, start, start + bytes.size()};
    } else {
        std::size_t from = 0, to = 0;
        Range(L, 2, view.end - view.start, from, to);
        // The range counts from the view's start, even over bytes already read: in a view [2, 10),
        // s:enter(3, 5) gives [4, 7).
        inner = {view.start + from, view.start + from, view.start + to};
        // The outer position moves to the end of the entered range but never backwards, so a range
        // behind it leaves it where it is.
        view.position = std::max(view.position, inner.end);
    }
    // push_back may reallocate the views, so `view` must not be used from here on.
    slice.views.push_back(inner);
    lua_settop(L, 1);
    return 1;
}

int SliceLeave(lua_State* L) {
    PbSlice& slice = CheckSlice(L, 1);
    const lua_Integer count = lua_isnoneornil(L, 2) ? 1 : CheckIndexArg(L, 2);
    const auto depth = static_cast<lua_Integer>(slice.views.size());
    // The outermost view has to stay, because Current() needs one. At depth 3, leaving 0 to 2
    // levels is accepted.
    if (count < 0 || count > depth - 1) {
        throw ScriptError("cannot leave " + std::to_string(count) + " levels at level " + std::to_string(depth));
    }
    slice.views.resize(static_cast<std::size_t>(depth - count));
    lua_settop(L, 1);
    // The slice comes back first and the new depth second.
    lua_pushinteger(L, static_cast<lua_Integer>(slice.views.size()));
    return 2;
}

int BufferToString(lua_State* L) {
    // Only the address is used, so a collected buffer can still be printed. No C++ object is alive
    // here that a Lua error could jump over, so this is registered without Guarded.
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

int SliceToString(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
    return 1;
}

const luaL_Reg kBufferMethods[] = {
    {"reset", Guarded<BufferReset>},
    {"delete", Guarded<BufferDelete>},
    {"len", Guarded<BufferLength>},
    {"result", Guarded<BufferResult>},
    {"tohex", Guarded<BufferToHex>},
    {"pack", Guarded<BufferPack>},
    {nullptr, nullptr},
};

const luaL_Reg kSliceMethods[] = {
    {"reset", Guarded<SliceReset>}, {"delete", Guarded<SliceDelete>},
    {"len", Guarded<SliceLength>},  {"result", Guarded<SliceResult>},
    {"tohex", Guarded<SliceToHex>}, {"unpack", Guarded<SliceUnpack>},
    {"enter", Guarded<SliceEnter>}, {"leave", Guarded<SliceLeave>},
    {"level", Guarded<SliceLevel>}, {nullptr, nullptr},
};

void RegisterClass(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction collect, lua_CFunction length,
                   lua_CFunction toString) {
    NewClassMetatable(L, meta, methods, collect);
    // NewClassMetatable has popped the metatable, so it is fetched again to add the two
    // metamethods.
    luaL_getmetatable(L, meta);
    lua_pushcfunction(L, length);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, toString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
}

// `module(...)` is `module.new(...)`: the module table itself comes first and is dropped.
template <lua_CFunction New>
int CallNew(lua_State* L) {
    lua_remove(L, 1);
    return New(L);
}

// Expects the module table on top of the stack and leaves it there.
void MakeCallable(lua_State* L, lua_CFunction call) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, call);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
}

}  // namespace

// Lends the bytes without copying, so the pointer holds only until the object is changed or
// collected. A buffer gives everything it holds, a slice just the unread part of its current view.
// A collected object counts as no match, because TestBoxed answers null for an empty box.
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

// Hands out the string itself, so changes through the pointer change the buffer. Slices and other
// values give null.
std::string* TestBuffer(lua_State* L, int index) {
    auto* buffer = TestBoxed<PbBuffer>(L, index, kBufferMeta);
    return buffer ? &(*buffer)->bytes : nullptr;
}

void PushSlice(lua_State* L, const char* data, std::size_t size) {
    // A slice may be pushed before either module is opened, and without its metatable the userdata
    // would have neither methods nor a collector.
    RegisterBufferTypes(L);
    auto slice = std::make_shared<PbSlice>();
    slice->Reset(data, size);
    PushBoxed(L, kSliceMeta, std::move(slice));
}

void RegisterBufferTypes(lua_State* L) {
    // The buffer's metatable stands for both types, since they are registered together. Repeated
    // calls change nothing.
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
    // The methods serve as module functions too, so buffer.pack(b, ...) does the same as
    // b:pack(...).
    luaL_newlib(L, kBufferMethods);
    lua_pushcfunction(L, Guarded<BufferNew>);
    lua_setfield(L, -2, "new");
    MakeCallable(L, Guarded<CallNew<BufferNew>>);
    return 1;
}

int OpenSliceModule(lua_State* L) {
    RegisterBufferTypes(L);
    luaL_newlib(L, kSliceMethods);
    lua_pushcfunction(L, Guarded<SliceNew>);
    lua_setfield(L, -2, "new");
    lua_pushcfunction(L, Guarded<ModuleUnpack>);
    // Has to come after luaL_newlib, which put the method of the same name here. Only the module
    // table's entry is replaced, so s:unpack(...) still reads from the slice and moves it on.
    lua_setfield(L, -2, "unpack");
    MakeCallable(L, Guarded<CallNew<SliceNew>>);
    return 1;
}

}  // namespace engine::script::modules::pb
