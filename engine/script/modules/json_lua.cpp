/*
 * Converts between JSON text, Lua values and RapidJSON documents by passing SAX events from a
 * producer to a consumer. Parsing runs the reader through ExactNumbers into either LuaJsonBuilder,
 * which assembles tables on the Lua stack, or a NestingLimit in front of an rj::Document. In the
 * other direction LuaJsonEncoder walks a Lua value and feeds a writer or a document. Syntax errors
 * come back as false with a message, while values that cannot be converted throw ScriptError. An
 * array or object keeps its kind on a round trip through the __jsontype field of two shared
 * metatables.
 */
#include "engine/script/modules/json_lua.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/script/modules/lua_guard.h"

namespace engine::script::modules {

namespace {

// Only the addresses of these two matter: they are the registry keys of the shared metatables, so
// they must stay two distinct objects.
const char kObjectMetaKey = 0;
const char kArrayMetaKey = 0;

// Leaves the metatable for `key` on the stack. The first call in a Lua state creates it and stores
// it in the registry; later calls find that same table, so all decoded containers of one kind
// share it.
void PushSharedMetatable(lua_State* L, const void* key, const char* jsonType) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, jsonType);
    lua_setfield(L, -2, "__jsontype");
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

// RapidJSON lengths are 32-bit here, so a longer string is refused instead of being cut to its low
// 32 bits.
constexpr rj::SizeType ToSize(std::size_t length) {
    return length > 0xFFFFFFFFu ? throw ScriptError("string too long for JSON") : static_cast<rj::SizeType>(length);
}

// Forwards SAX events and stops at kJsonMaxNesting so that documents stay safe to walk recursively.
template <typename Handler>
class NestingLimit {
public:
    using Ch = char;
    explicit NestingLimit(Handler& handler) : _handler(handler) {}
    bool Null() { return _handler.Null(); }
    bool Bool(bool b) { return _handler.Bool(b); }
    bool Int(int i) { return _handler.Int(i); }
    bool Uint(unsigned u) { return _handler.Uint(u); }
    bool Int64(int64_t i) { return _handler.Int64(i); }
    bool Uint64(uint64_t u) { return _handler.Uint64(u); }
    bool Double(double d) { return _handler.Double(d); }
    bool RawNumber(const Ch* s, rj::SizeType n, bool copy) { return _handler.RawNumber(s, n, copy); }
    bool String(const Ch* s, rj::SizeType n, bool copy) { return _handler.String(s, n, copy); }
    bool Key(const Ch* s, rj::SizeType n, bool copy) { return _handler.Key(s, n, copy); }
    bool StartObject() { return Enter() && _handler.StartObject(); }
    // The comma operator lowers the depth before forwarding, so siblings do not add up: "[[],[]]"
    // reaches depth 2 twice, not 3.
    bool EndObject(rj::SizeType n) { return --_depth, _handler.EndObject(n); }
    bool StartArray() { return Enter() && _handler.StartArray(); }
    bool EndArray(rj::SizeType n) { return --_depth, _handler.EndArray(n); }
    bool TooDeep() const { return _tooDeep; }

private:
    // Counts the container being opened, so 1024 levels pass and the 1025th fails. Returning false
    // makes the reader stop with a generic termination error; _tooDeep lets the caller tell that
    // apart from bad syntax.
    bool Enter() {
        if (++_depth <= kJsonMaxNesting) return true;
        _tooDeep = true;
        return false;
    }
    Handler& _handler;
    int _depth = 0;
    bool _tooDeep = false;
};

// RapidJSON still checks the number syntax and range, but hands over the text: its normal-precision
// conversion can be a few units in the last place off (so a written double would not read back the same),
// and its full-precision path misbehaves on inputs such as "0e272".
constexpr unsigned kReadFlags = rj::kParseIterativeFlag | rj::kParseNumbersAsStringsFlag;

// The nearest double to a JSON number's text. The reader has already refused numbers too big to store,
// so a result out of range is either just past the largest double (infinity, as RapidJSON gives) or too
// small to represent (zero).
double NearestDouble(std::string_view text) {
    // The sign is taken off first and put back at the end, so the range logic below sees only
    // digits, and "-0.0" still yields negative zero.
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    double value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars leaves `value` untouched when the number is out of range and does not say whether
    // it was too large or too small, so the text has to be examined again.
    if (error != std::errc()) {
        // Out of range: the decimal exponent of the first significant digit says which way.
        const std::size_t e = digits.find_first_of("eE");
        // strtol saturates at LONG_MIN/LONG_MAX; clamp further so the sum below cannot overflow. Any
        // exponent this large is out of range whatever the mantissa's length.
        constexpr long kExponentLimit = 1L << 48;
        // The copy into std::string gives strtol the terminating NUL that a string_view lacks.
        // strtol also accepts the "+" of an exponent such as "e+5".
        const long exponent =
            e == std::string_view::npos
                ? 0
                : std::clamp(std::strtol(std::string(digits.substr(e + 1)).c_str(), nullptr, 10), -kExponentLimit,
                             kExponentLimit);
        const std::string_view mantissa = digits.substr(0, e);
        // Without a decimal point, the point is taken to sit just after the last mantissa digit.
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first = mantissa.find_first_of("123456789");
        // Power of ten of the first non-zero digit. For "1e-400" point is 1 and first is 0, so
        // lead is 1 - 0 - 1 - 400 = -400 and the result is zero. For "1.7976931348623159e308" it
        // is 308, giving infinity. The extra 1 is subtracted only for digits left of the point:
        // "0.05" has point 1 and first 3, hence -2. A mantissa of zeros gets LONG_MIN and so zero.
        const long lead = first == std::string_view::npos ? LONG_MIN
                                                          : static_cast<long>(point) - static_cast<long>(first) -
                                                                (first < point ? 1 : 0) + exponent;
        value = lead > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// Turns RapidJSON's raw number text into integer or double events: integers where the text has no
// fraction or exponent and fits 64 bits, otherwise the nearest double.
template <typename Handler>
class ExactNumbers {
public:
    using Ch = char;
    explicit ExactNumbers(Handler& handler) : _handler(handler) {}
    bool Null() { return _handler.Null(); }
    bool Bool(bool b) { return _handler.Bool(b); }
    bool Int(int i) { return _handler.Int(i); }
    bool Uint(unsigned u) { return _handler.Uint(u); }
    bool Int64(int64_t i) { return _handler.Int64(i); }
    bool Uint64(uint64_t u) { return _handler.Uint64(u); }
    bool Double(double d) { return _handler.Double(d); }
    // With kReadFlags the reader reports numbers here and not through the typed events above. The
    // text is used up within the call, so the copy flag does not matter.
    bool RawNumber(const Ch* s, rj::SizeType n, bool) {
        const std::string_view text(s, n);
        if (text.find_first_of(".eE") == std::string_view::npos) {
            const char* end = s + n;
            if (text.front() == '-') {
                int64_t value = 0;
                const auto [stop, error] = std::from_chars(s, end, value);
                // An integer that does not fit falls through to the double below:
                // "18446744073709551616" is one past the uint64_t range and becomes the nearest
                // double.
                if (error == std::errc() && stop == end) return _handler.Int64(value);
            } else {
                uint64_t value = 0;
                const auto [stop, error] = std::from_chars(s, end, value);
                if (error == std::errc() && stop == end) return _handler.Uint64(value);
            }
        }
        return _handler.Double(NearestDouble(text));
    }
    bool String(const Ch* s, rj::SizeType n, bool copy) { return _handler.String(s, n, copy); }
    bool Key(const Ch* s, rj::SizeType n, bool copy) { return _handler.Key(s, n, copy); }
    bool StartObject() { return _handler.StartObject(); }
    bool EndObject(rj::SizeType n) { return _handler.EndObject(n); }
    bool StartArray() { return _handler.StartArray(); }
    bool EndArray(rj::SizeType n) { return _handler.EndArray(n); }

private:
    Handler& _handler;
};

// Runs the reader over exactly `text`: an embedded NUL ends RapidJSON's view of the input early, and
// whatever follows it must still count as trailing garbage.
template <typename Handler>
rj::ParseResult ReadJson(std::string_view text, Handler& handler) {
    rj::MemoryStream stream(text.data(), text.size());
    rj::Reader reader;
    ExactNumbers<Handler> numbers(handler);
    rj::ParseResult result = reader.Parse<kReadFlags>(stream, numbers);
    // For the three bytes "1", NUL, "x" the reader stops successfully at offset 1; since 1 is not
    // 3, this turns the success into an error at that offset.
    if (result && stream.Tell() != text.size()) result.Set(rj::kParseErrorDocumentRootNotSingular, stream.Tell());
    return result;
}

// When the handler stopped the parse for depth, RapidJSON's own code says only that parsing was
// terminated, so the text is replaced. The offset is kept, as in "Nesting too deep. (12)".
std::string FormatError(rj::ParseResult result, bool tooDeep, bool withAt) {
    std::string message = tooDeep ? "Nesting too deep." : rj::GetParseError_En(result.Code());
    message += withAt ? " (at Offset " : " (";
    message += std::to_string(result.Offset());
    message += ")";
    return message;
}

// Walks a Lua value recursively and reports it as SAX events. The handler may be a Writer, a
// PrettyWriter or an rj::Document, as all of them accept the same events. Handler results are
// ignored; problems in the Lua value are reported by throwing ScriptError, which abandons the
// partly written output.
template <typename Handler>
class LuaJsonEncoder {
public:
    LuaJsonEncoder(lua_State* L, Handler& handler, const JsonEncodeOptions& options)
        : _L(L),
          _handler(handler),
          _options(options),
          _maxDepth(std::min(std::max(options.maxDepth, 0), kJsonMaxNesting)) {}

    // `index` must be absolute, because nested calls push onto the stack. `depth` is the number of
    // tables around this value, so a max_depth of 0 still allows a plain number, and 1 allows {}
    // but not {{}}.
    void Value(int index, int depth) {
        lua_State* L = _L;
        switch (lua_type(L, index)) {
            case LUA_TNIL:
            case LUA_TNONE:
                _handler.Null();
                return;
            case LUA_TBOOLEAN:
                _handler.Bool(lua_toboolean(L, index) != 0);
                return;
            case LUA_TNUMBER:
                Number(index);
                return;
            case LUA_TSTRING: {
                std::size_t length = 0;
                const char* text = lua_tolstring(L, index, &length);
                _handler.String(text, ToSize(length), true);
                return;
            }
            case LUA_TLIGHTUSERDATA:
                // A light userdata holding a null pointer is how PushJsonNull represents JSON
                // null, so decoded nulls encode back to null.
                if (lua_touserdata(L, index) == nullptr) {
                    _handler.Null();
                    return;
                }
                throw ScriptError("cannot encode a lightuserdata other than rapidjson.null");
            case LUA_TTABLE:
                Table(index, depth + 1);
                return;
            default:
                throw ScriptError(std::string("cannot encode a value of type ") + luaL_typename(L, index));
        }
    }

private:
    void Number(int index) {
        if (lua_isinteger(_L, index)) {
            _handler.Int64(lua_tointeger(_L, index));
            return;
        }
        const double d = lua_tonumber(_L, index);
        if (!std::isfinite(d)) throw ScriptError("cannot encode NaN or infinity");
        // Floats with a whole value are written as integers, so 3.0 becomes 3. The upper bound is
        // exclusive because 2^63 does not fit int64_t, and the range must be checked before the
        // cast, which is undefined outside it.
        if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            _handler.Int64(static_cast<int64_t>(d));
        } else {
            _handler.Double(d);
        }
    }

    // Decides between array and object. A string __jsontype in the metatable settles it: "array"
    // means array and any other string means object. Otherwise an empty table follows the option,
    // and a non-empty one is an array if its raw length is above zero, so {1, x = 2} is an array
    // and x is not written. The stack is left as it was found.
    bool IsArray(int index) {
        lua_State* L = _L;
        if (lua_getmetatable(L, index)) {
            lua_pushliteral(L, "__jsontype");
            lua_rawget(L, -2);
            if (lua_type(L, -1) == LUA_TSTRING) {
                std::size_t length = 0;
                const char* type = lua_tolstring(L, -1, &length);
                const bool array = std::string_view(type, length) == "array";
                lua_pop(L, 2);
                return array;
            }
            lua_pop(L, 2);
        }
        lua_pushnil(L);
        // At the end of a table lua_next pops the key and pushes nothing, so this return needs no
        // cleanup.
        if (lua_next(L, index) == 0) return _options.emptyTableAsArray;
        lua_pop(L, 2);
        return lua_rawlen(L, index) > 0;
    }

    void Table(int index, int depth) {
        lua_State* L = _L;
        // This check is also what ends the recursion for a table that contains itself.
        if (depth > _maxDepth) throw ScriptError("nesting deeper than max_depth (a table may contain itself)");
        // Each level keeps its current key and value on the stack while nested values are encoded,
        // so room is requested at every level.
        EnsureStack(L, 8);
        if (IsArray(index)) {
            // The length is read once and elements are fetched raw, so no metamethod runs. A hole
            // inside that length reads as nil and is written as null, keeping later elements in
            // position.
            const lua_Unsigned length = lua_rawlen(L, index);
            _handler.StartArray();
            for (lua_Unsigned i = 1; i <= length; ++i) {
                lua_rawgeti(L, index, static_cast<lua_Integer>(i));
                Value(lua_gettop(L), depth);
                lua_pop(L, 1);
            }
            _handler.EndArray(static_cast<rj::SizeType>(length));
            return;
        }
        _handler.StartObject();
        rj::SizeType members = 0;
        if (_options.sortKeys) {
            // The views point into Lua's own strings. They stay valid after the keys are popped
            // because the table still holds those strings, and nothing here changes the table.
            std::vector<std::string_view> keys;
            lua_pushnil(L);
            while (lua_next(L, index) != 0) {
                lua_pop(L, 1);
                // Non-string keys are left out. The type test must come before lua_tolstring,
                // which would convert a number key in place and confuse the next lua_next call.
                if (lua_type(L, -1) != LUA_TSTRING) continue;
                std::size_t length = 0;
                const char* key = lua_tolstring(L, -1, &length);
                keys.emplace_back(key, length);
            }
            // Sorts by bytes, not by language or numeric value: "B" comes before "a", and "a10"
            // before "a2".
            std::sort(keys.begin(), keys.end());
            for (std::string_view key : keys) {
                _handler.Key(key.data(), ToSize(key.size()), true);
                lua_pushlstring(L, key.data(), key.size());
                lua_rawget(L, index);
                Value(lua_gettop(L), depth);
                lua_pop(L, 1);
                ++members;
            }
        } else {
            lua_pushnil(L);
            while (lua_next(L, index) != 0) {
                if (lua_type(L, -2) == LUA_TSTRING) {
                    std::size_t length = 0;
                    const char* key = lua_tolstring(L, -2, &length);
                    _handler.Key(key, ToSize(length), true);
                    Value(lua_gettop(L), depth);
                    // Counts only the pairs written, because rj::Document uses this number to
                    // collect the members from its own stack.
                    ++members;
                }
                lua_pop(L, 1);
            }
        }
        _handler.EndObject(members);
    }

    lua_State* _L;
    Handler& _handler;
    const JsonEncodeOptions& _options;
    int _maxDepth;
};

}  // namespace

void PushJsonObjectMetatable(lua_State* L) {
    PushSharedMetatable(L, &kObjectMetaKey, "object");
}
void PushJsonArrayMetatable(lua_State* L) {
    PushSharedMetatable(L, &kArrayMetaKey, "array");
}

// Leaves both metatables on the stack below the value being built and remembers their absolute
// indices. Whoever uses the builder must remove them afterwards, as DecodeJsonToLua and
// PushJsonValue do.
LuaJsonBuilder::LuaJsonBuilder(lua_State* L) : _L(L) {
    EnsureStack(L, 2);
    PushJsonObjectMetatable(L);
    _objectMeta = lua_gettop(L);
    PushJsonArrayMetatable(L);
    _arrayMeta = lua_gettop(L);
    _next.reserve(16);
}

// Null is stored as a light userdata since assigning nil would drop the entry: "[1,null]" keeps
// its length of 2.
bool LuaJsonBuilder::Null() {
    PushJsonNull(_L);
    return Added();
}

bool LuaJsonBuilder::Bool(bool b) {
    lua_pushboolean(_L, b);
    return Added();
}

bool LuaJsonBuilder::Integer(lua_Integer value) {
    lua_pushinteger(_L, value);
    return Added();
}

// Lua integers are signed 64-bit, so larger values become floats and may be rounded:
// 9223372036854775807 stays an integer, 9223372036854775808 does not.
bool LuaJsonBuilder::Uint64(uint64_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) return Double(static_cast<double>(u));
    return Integer(static_cast<lua_Integer>(u));
}

bool LuaJsonBuilder::Double(double d) {
    lua_pushnumber(_L, d);
    return Added();
}

bool LuaJsonBuilder::String(const Ch* s, rj::SizeType length, bool) {
    lua_pushlstring(_L, s, length);
    return Added();
}

// Leaves the key on the stack without calling Added(); the value that follows completes the pair.
bool LuaJsonBuilder::Key(const Ch* s, rj::SizeType length, bool) {
    lua_pushlstring(_L, s, length);
    return true;
}

// Pushes a new tagged table. It is not linked to its parent yet; that happens in Added() when the
// container ends. lua_checkstack reports a full stack by returning false, which stops the parse
// like excess nesting does.
bool LuaJsonBuilder::Open(int metatableIndex) {
    // Each open level holds the table and at most a pending key and value.
    if (_next.size() >= static_cast<std::size_t>(kJsonMaxNesting) || !lua_checkstack(_L, 4)) {
        _tooDeep = true;
        return false;
    }
    lua_newtable(_L);
    lua_pushvalue(_L, metatableIndex);
    lua_setmetatable(_L, -2);
    return true;
}

bool LuaJsonBuilder::StartObject() {
    if (!Open(_objectMeta)) return false;
    _next.push_back(0);
    return true;
}

bool LuaJsonBuilder::StartArray() {
    if (!Open(_arrayMeta)) return false;
    _next.push_back(1);
    return true;
}

// The level is popped first, so that Added() stores the finished table, now on top of the stack,
// into its parent.
bool LuaJsonBuilder::EndObject(rj::SizeType) {
    _next.pop_back();
    return Added();
}

bool LuaJsonBuilder::EndArray(rj::SizeType) {
    _next.pop_back();
    return Added();
}

// Stores the value on top of the stack into the innermost open container. For {"a":[5]}, 5 goes to
// index 1 of the array and the counter becomes 2; when the array ends, the counter on top is the
// object's 0, so "a" and the array are set as a pair. With no container open, the value is the
// root and stays on the stack. A repeated object key overwrites the earlier value.
bool LuaJsonBuilder::Added() {
    if (_next.empty()) return true;
    lua_Integer& next = _next.back();
    if (next == 0) {
        lua_rawset(_L, -3);
    } else {
        lua_rawseti(_L, -2, next++);
    }
    return true;
}

bool DecodeJsonToLua(lua_State* L, std::string_view text, bool offsetWithAt, std::string& error) {
    const int base = lua_gettop(L);
    LuaJsonBuilder builder(L);
    const rj::ParseResult result = ReadJson(text, builder);
    if (!result) {
        lua_settop(L, base);
        error = FormatError(result, builder.TooDeep(), offsetWithAt);
        return false;
    }
    // The stack holds the two metatables at base + 1 and base + 2 and the result above them. The
    // result replaces the first, and the rest is dropped, so exactly one value is added.
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
    return true;
}

// `index` must be a positive stack index, because it is used again after a name has been pushed.
// Flags follow Lua truth, so 0 counts as set.
JsonEncodeOptions ReadJsonEncodeOptions(lua_State* L, int index) {
    JsonEncodeOptions options;
    if (lua_isnoneornil(L, index)) return options;
    CheckTableArg(L, index);
    const auto flag = [&](const char* name) {
        lua_pushstring(L, name);
        lua_rawget(L, index);
        const bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    };
    options.pretty = flag("pretty");
    options.sortKeys = flag("sort_keys");
    options.emptyTableAsArray = flag("empty_table_as_array");
    lua_pushliteral(L, "max_depth");
    lua_rawget(L, index);
    if (!lua_isnil(L, -1)) {
        int isInteger = 0;
        const lua_Integer depth = lua_tointegerx(L, -1, &isInteger);
        lua_pop(L, 1);
        if (!isInteger) throw ScriptError("option max_depth must be an integer", index);
        // Clamped while still a lua_Integer, so a huge value becomes 1024 instead of wrapping when
        // narrowed to int.
        options.maxDepth = static_cast<int>(std::clamp<lua_Integer>(depth, 0, kJsonMaxNesting));
    } else {
        lua_pop(L, 1);
    }
    return options;
}

std::string EncodeLuaToJson(lua_State* L, int index, const JsonEncodeOptions& options) {
    index = lua_absindex(L, index);
    rj::StringBuffer buffer;
    if (options.pretty) {
        rj::PrettyWriter<rj::StringBuffer> writer(buffer);
        LuaJsonEncoder encoder(L, writer, options);
        encoder.Value(index, 0);
    } else {
        rj::Writer<rj::StringBuffer> writer(buffer);
        LuaJsonEncoder encoder(L, writer, options);
        encoder.Value(index, 0);
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The document itself receives the events. Populate replaces its value only after the generator
// returns, so a ScriptError thrown midway leaves the earlier value in place.
void LuaToJsonDocument(lua_State* L, int index, rj::Document& document, const JsonEncodeOptions& options) {
    index = lua_absindex(L, index);
    struct Generator {
        lua_State* L;
        int index;
        const JsonEncodeOptions& options;
        bool operator()(rj::Document& target) {
            LuaJsonEncoder encoder(L, target, options);
            encoder.Value(index, 0);
            return true;
        }
    } generator{L, index, options};
    document.Populate(generator);
}

void PushJsonValue(lua_State* L, const rj::Value& value) {
    const int base = lua_gettop(L);
    LuaJsonBuilder builder(L);
    // Accept fails only when Open() refuses a level; the stack is restored before throwing.
    if (!value.Accept(builder)) {
        lua_settop(L, base);
        throw ScriptError("JSON value nested too deep");
    }
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
}

bool ParseJsonDocument(rj::Document& document, std::string_view text, std::string& error) {
    struct Generator {
        std::string_view text;
        rj::ParseResult result;
        bool tooDeep = false;
        bool operator()(rj::Document& target) {
            NestingLimit<rj::Document> limit(target);
            result = ReadJson(text, limit);
            tooDeep = limit.TooDeep();
            return !result.IsError();
        }
    } generator{text, {}};
    // Populate does not report the generator's result, so the outcome is kept in the generator's
    // fields and read afterwards. Returning false there makes Populate discard the partial value.
    document.Populate(generator);
    if (generator.result.IsError()) {
        error = FormatError(generator.result, generator.tooDeep, true);
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents, int& errorNumber) {
    // Binary mode keeps the bytes unchanged, so parse error offsets match positions in the file.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        errorNumber = errno;
        return false;
    }
    contents.clear();
    char chunk[16384];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) contents.append(chunk, got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // After a read error `contents` may hold part of the file.
    if (std::ferror(file.get())) {
        errorNumber = errno ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace engine::script::modules
