/*
 * Converts between Lua values and the raw forms the pb module works on. Integers pass through as
 * 64 raw bits in a uint64_t, whatever their sign, and the text that PushInteger writes parses back
 * to the same bits. Byte arguments become views. The Check functions raise a script error for a
 * bad argument, while the readers beneath them return a status to test.
 */
#include "engine/script/modules/pb_values.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "engine/script/modules/lua_guard.h"
#include "engine/script/modules/pb_buffer.h"

namespace engine::script::modules::pb {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseIntegerText(std::string_view text, uint64_t& bits) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
        // Checked before multiplying, which would wrap. After 1844674407370955161 a final 5 gives
        // UINT64_MAX and passes, while a 6 lowers the limit to 1844674407370955160 and fails.
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return false;
        value = value * base + static_cast<uint64_t>(digit);
    }
    bits = negative ? 0 - value : value;
    return true;
}

IntegerRead ReadInteger(lua_State* L, int index, uint64_t& bits) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER: {
            if (lua_isinteger(L, index)) {
                bits = static_cast<uint64_t>(lua_tointeger(L, index));
                return IntegerRead::Ok;
            }
            const double d = lua_tonumber(L, index);
            // NaN fails the first test, since it differs from itself, and infinity fails the
            // range, which runs from -2^63 up to but not including 2^64.
            if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 18446744073709551616.0)) {
                return IntegerRead::NotIntegral;
            }
            // Converting a double outside the target type's range is undefined, so negatives go
            // through int64_t and values from 2^63 on go straight to uint64_t.
            bits =
                d < 9223372036854775808.0 ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
            return IntegerRead::Ok;
        }
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            return ParseIntegerText(std::string_view(text, length), bits) ? IntegerRead::Ok : IntegerRead::NotIntegral;
        }
        default:
            return IntegerRead::WrongType;
    }
}

void PushInteger(lua_State* L, uint64_t bits, bool isUnsigned, Int64Mode mode) {
    const auto value = static_cast<int64_t>(bits);
    // A signed value counts as narrow up to 4294967295, not just INT32_MAX; -2147483649 is the
    // first below the range and becomes "#-2147483649" in String mode.
    const bool wide = isUnsigned ? bits > 0xFFFFFFFFu : (value < INT32_MIN || value > 0xFFFFFFFFLL);
    if (mode == Int64Mode::Number || !wide) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return;
    }
    char text[32];
    const bool negative = !isUnsigned && value < 0;
    // Subtracting unsigned avoids the overflow of negating INT64_MIN, whose magnitude comes out as
    // 9223372036854775808.
    const uint64_t magnitude = negative ? 0 - bits : bits;
    if (mode == Int64Mode::String) {
        std::snprintf(text, sizeof text, "#%s%" PRIu64, negative ? "-" : "", magnitude);
    } else {
        std::snprintf(text, sizeof text, "#%s0x%" PRIX64, negative ? "-" : "", magnitude);
    }
    lua_pushstring(L, text);
}

std::string ToHex(std::string_view data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text.push_back(' ');
        const auto byte = static_cast<unsigned char>(data[i]);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

bool FromHex(std::string_view text, std::string& bytes) {
    bytes.clear();
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        // The high digit waits in `pending` for its partner. Whitespace may split a pair, so "4 1"
        // gives one byte, 0x41; an odd digit count leaves it set and the result is false.
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(static_cast<char>(pending << 4 | digit));
            pending = -1;
        }
    }
    return pending < 0;
}

bool TestBytes(lua_State* L, int index, BytesView& view) {
    // Numbers are not taken as strings here, since lua_tolstring would convert one in place. The
    // view is valid only while the Lua string is alive.
    if (lua_type(L, index) == LUA_TSTRING) {
        view.data = lua_tolstring(L, index, &view.size);
        return true;
    }
    return TestBufferBytes(L, index, view.data, view.size);
}

BytesView CheckBytes(lua_State* L, int arg) {
    BytesView view;
    if (!TestBytes(L, arg, view)) ThrowArgError(L, arg, "string/buffer/slice");
    return view;
}

uint64_t CheckIntegerArg(lua_State* L, int arg) {
    uint64_t bits = 0;
    switch (ReadInteger(L, arg, bits)) {
        case IntegerRead::Ok:
            return bits;
        case IntegerRead::NotIntegral:
            throw ScriptError("number has no integer representation", arg);
        default:
            ThrowArgError(L, arg, "integer");
    }
}

double CheckNumberArg(lua_State* L, int arg) {
    // The flag separates a real 0 from a failed conversion; numeric strings are accepted too.
    int isNumber = 0;
    const double value = lua_tonumberx(L, arg, &isNumber);
    if (!isNumber) ThrowArgError(L, arg, "number");
    return value;
}

}  // namespace engine::script::modules::pb
