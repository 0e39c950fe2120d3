local json = require "rapidjson"
local t = require "testlib"

local cases = {}

function cases.numbers_keep_integer_and_float_apart()
    local rows = {
        {"1", 1}, {"-0", 0}, {"1.0", 1.0}, {"1e2", 100.0}, {"-2.5", -2.5},
        {"9223372036854775807", math.maxinteger}, {"-9223372036854775808", math.mininteger},
        {"9223372036854775808", 9223372036854775808.0}, {"18446744073709551616", 18446744073709551616.0},
        {"0e272", 0.0}, {"12.34", 12.34}, {"-1.5e300", -1.5e300},
        -- exponents past any integer type saturate instead of wrapping around
        {"0.5e-99999999999999999999", 0.0}, {"-0.5e-99999999999999999999", -0.0},
        {"1e-400", 0.0}, {"123456e-99999999999999999999999", 0.0},
    }
    for _, row in ipairs(rows) do t.eq(json.decode(row[1]), row[2], row[1]) end
end

function cases.containers_carry_the_shared_metatables()
    local v = json.decode('{"a":[1,2,{"b":null}],"s":"x"}')
    t.eq(getmetatable(v).__jsontype, "object")
    t.eq(getmetatable(v.a).__jsontype, "array")
    t.eq(#v.a, 2 + 1)
    t.eq(v.a[3].b, json.null)
    t.eq(getmetatable(v.a), getmetatable(json.decode("[]")))
    t.eq(getmetatable(v), getmetatable(json.decode("{}")))
    -- The metatables hold only the type tag, so decoded empties re-encode as they came.
    local keys = 0
    for _ in pairs(getmetatable(v)) do keys = keys + 1 end
    t.eq(keys, 1)
    t.eq(json.encode(json.decode("[]")), "[]")
    t.eq(json.encode(json.decode("{}")), "{}")
end

function cases.strings_keep_nul_escapes_and_raw_bytes()
    t.eq(json.decode('"a\\u0000b"'), "a\0b")
    t.eq(json.decode('"\\u00e9\\n\\"\\\\/"'), "\xC3\xA9\n\"\\/")
    t.eq(json.decode('"\xff\xfe"'), "\xff\xfe") -- UTF-8 is not validated
    t.eq(json.decode('{"k":1,"k":2}').k, 2)      -- the last repeated key wins
    t.eq(json.decode(" true "), true)
    t.eq(json.decode("null"), json.null)
end

function cases.invalid_text_gives_nil_and_message()
    local rows = {
        {"", "^The document is empty%. %(0%)$"},
        {"[1,]", "%(3%)$"},
        {'{"a":1,}', "%(7%)$"},
        {"// c\n1", "^Invalid value%. %(0%)$"},
        {"NaN", "^Invalid value"},
        {"1 2", "^The document root must not be followed by other values%. %(2%)$"},
        {"[1", "^Missing a comma or ']' after an array element%. %(2%)$"},
        {"1\0 2", "^The document root must not be followed by other values%. %(1%)$"},
        {'"abc', "Missing a closing quotation mark"},
        {"tru", "Invalid value"},
        {"{1:2}", "Missing a name for object member"},
    }
    for _, row in ipairs(rows) do
        local value, message = json.decode(row[1])
        t.eq(value, nil, row[1])
        assert(tostring(message):find(row[2]), string.format("%q gave %q", row[1], tostring(message)))
    end
end

function cases.nesting_is_capped_without_crashing()
    local ok = json.decode(string.rep("[", 1000) .. string.rep("]", 1000))
    t.eq(type(ok), "table")
    local value, message = json.decode(string.rep("[", 1025) .. string.rep("]", 1025))
    t.eq(value, nil)
    assert(message:find("^Nesting too deep%."), message)
    value, message = json.decode(string.rep('{"a":', 200000))
    t.eq(value, nil)
    assert(message:find("Nesting too deep"), message)
end

function cases.bad_arguments_raise()
    t.raises("bad argument #1", json.decode, 12)
    t.raises("bad argument #1", json.decode, nil)
    t.raises("bad argument #1", json.decode, {})
    -- The pointer form: rapidjson.null is the only lightuserdata a script can make.
    local value, message = json.decode(json.null, 0)
    t.eq(value, nil)
    assert(message:find("empty"), message)
    t.raises("null pointer", json.decode, json.null, 4)
    t.raises("bad argument #2", json.decode, json.null, -1)
end

function cases.null_is_one_value_everywhere()
    local from_coroutine = coroutine.wrap(function() return require("rapidjson").null end)()
    t.eq(from_coroutine, json.null)
    t.eq(type(json.null), "userdata")
    t.eq(json._NAME, "rapidjson")
    t.eq(type(json._VERSION), "string")
end

return cases
