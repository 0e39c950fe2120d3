-- Parsing JSON the way server replies and config files arrive: strict syntax, integers kept apart from
-- floats, unicode escapes, and nil-plus-message for bad input.
local check = dofile("check.lua")
local json = require "rapidjson"

check.case("module fields", function()
  check.eq(json._NAME, "rapidjson", "_NAME")
  check.eq(type(json._VERSION), "string", "_VERSION")
  for _, name in ipairs { "decode", "encode", "load", "dump", "object", "array", "Document", "SchemaDocument",
    "SchemaValidator" } do
    check.truthy(json[name] ~= nil, name)
  end
  check.eq(type(json.null), "userdata", "null")
  check.eq(json.isobject, nil, "no isobject")
end)

check.case("a server reply", function()
  local t = json.decode([[
    {"code": 0, "msg": "ok", "data": {"uid": 9007199254740993, "items": [1, 2.5, "x", true, false, null],
     "empty": {}, "none": []}}
  ]])
  check.exact({ t.code, t.msg, t.data.uid }, { 0, "ok", 9007199254740993 }, "scalars")
  check.exact(t.data.items, { 1, 2.5, "x", true, false, json.null }, "array")
  check.eq(getmetatable(t).__jsontype, "object", "object metatable")
  check.eq(getmetatable(t.data.items).__jsontype, "array", "array metatable")
  check.eq(getmetatable(t.data.empty).__jsontype, "object", "empty object")
  check.eq(getmetatable(t.data.none).__jsontype, "array", "empty array")
  check.truthy(getmetatable(t) == getmetatable(t.data.empty), "one shared object metatable")
  check.truthy(getmetatable(t.data.items) == getmetatable(t.data.none), "one shared array metatable")
  check.truthy(getmetatable(t) == getmetatable(json.object()), "the same as object()")
  check.truthy(getmetatable(t.data.none) == getmetatable(json.array()), "the same as array()")
end)

check.case("numbers", function()
  local cases = {
    { "1", 1 }, { "-1", -1 }, { "0", 0 }, { "1.0", 1.0 }, { "1e2", 100.0 }, { "1E2", 100.0 }, { "-2.5e-1", -0.25 },
    { "9223372036854775807", math.maxinteger }, { "-9223372036854775808", math.mininteger },
    { "9223372036854775808", 9223372036854775808.0 }, { "18446744073709551615", 18446744073709551615.0 },
    { "0.1", 0.1 }, { "-0.0", -0.0 }, { "1.5e300", 1.5e300 }, { "-0", 0 }, { "123e-2", 1.23 },
    -- the nearest double, not one a unit or two away
    { "0.30000000000000007", 0.1 + 0.2 }, { "2.2250738585072014e-308", 2.2250738585072014e-308 },
    { "5e-324", 5e-324 }, { "1e-400", 0.0 }, { "0e272", 0.0 }, { "1.7976931348623157e308", 1.7976931348623157e308 },
  }
  for _, c in ipairs(cases) do check.exact(json.decode(c[1]), c[2], c[1]) end
  -- Past the double range the parser either refuses the number or gives infinity, never a finite value.
  local big, msg = json.decode("1e400")
  check.truthy(big == math.huge or (big == nil and type(msg) == "string"), "1e400")
end)

check.case("strings and escapes", function()
  local cases = {
    { [["plain"]], "plain" },
    { [["a\"b\\c\/d"]], 'a"b\\c/d' },
    { [["\b\f\n\r\t"]], "\b\f\n\r\t" },
    { [["\u00e9"]], "\xC3\xA9" },
    { [["\u20AC"]], "\xE2\x82\xAC" },
    { [["\ud83d\ude00"]], "\xF0\x9F\x98\x80" },
    { [["a\u0000b"]], "a\0b" },
    { [["caf\u00C9 \u4e2d"]], "caf\xC3\x89 \xE4\xB8\xAD" },
    { "\"\xC3\xA9 raw\"", "\xC3\xA9 raw" },
    { "\"\xFF\xFE\"", "\xFF\xFE" },
  }
  for _, c in ipairs(cases) do check.eq(json.decode(c[1]), c[2], c[1]) end
  check.eq(#json.decode([["a\u0000b"]]), 3, "NUL kept inside the string")
end)

check.case("any root value", function()
  check.eq(json.decode("3"), 3, "number")
  check.eq(json.decode([["s"]]), "s", "string")
  check.eq(json.decode(" true "), true, "true with spaces")
  check.eq(json.decode("false"), false, "false")
  check.truthy(json.decode("null") == json.null, "null")
  check.truthy(json.decode('{"a":null}').a == json.null, "null member")
end)

check.case("a repeated key keeps the last value", function()
  check.eq(json.decode('{"a":1,"a":2}').a, 2, "last wins")
end)

check.case("errors come back as nil and a message", function()
  local exact = {
    { "", "The document is empty. (0)" },
    { "   ", "The document is empty. (3)" },
    { "[1] x", "The document root must not be followed by other values. (4)" },
    { "{", "Missing a name for object member. (1)" },
    { '{"a" 1}', "Missing a colon after a name of object member. (5)" },
    { "[1 2]", "Missing a comma or ']' after an array element. (3)" },
    { '{"a":1 "b":2}', "Missing a comma or '}' after an object member. (7)" },
    { '"abc', "Missing a closing quotation mark in string. (4)" },
  }
  for _, c in ipairs(exact) do
    local r = table.pack(json.decode(c[1]))
    check.eq({ r[1], r[2] }, { nil, c[2] }, string.format("%q", c[1]))
  end
  local malformed = { "[1,2,]", '{"a":1,}', "[1] // note", "/* x */ 1", "NaN", "Infinity", "-", "01", "1.",
    ".5", "+1", "'single'", "[", "]", "{\"a\":}", "tru", "nul", '"\\x41"', '"\\u12"', '"\\ud800"',
    '"tab\there"', "\xEF\xBB\xBF1", '{1:2}', "[1]]" }
  for _, s in ipairs(malformed) do
    local r = table.pack(json.decode(s))
    check.eq(r[1], nil, string.format("%q gives nil", s))
    check.matches(r[2], "^%u.* %(%d+%)$", string.format("message for %q", s))
  end
end)

check.case("wrong argument types raise", function()
  check.raises(function() json.decode() end, nil, "no argument")
  check.raises(function() json.decode({}) end, nil, "table")
  check.raises(function() json.decode(true) end, nil, "boolean")
end)

check.case("deep nesting", function()
  local ok900 = json.decode(string.rep("[", 900) .. string.rep("]", 900))
  check.eq(type(ok900), "table", "900 levels parse")
  local depth = 0
  while type(ok900) == "table" and ok900[1] do
    ok900 = ok900[1]
    depth = depth + 1
  end
  check.eq(depth, 899, "all levels kept")
  for _, n in ipairs { 100000, 1000000 } do
    local r = table.pack(json.decode(string.rep("[", n)))
    check.eq(r[1], nil, n .. " open brackets")
    check.eq(type(r[2]), "string", "message")
    r = table.pack(json.decode(string.rep('{"a":', n) .. "1" .. string.rep("}", n)))
    check.eq(r[1], nil, n .. " nested objects")
  end
end)

check.case("random bytes never crash decode", function()
  local seed = 7
  local alphabet = '{}[]":,0123456789.eE+-truefalsnl \\u"ab\n'
  for round = 1, 3000 do
    local s = {}
    for i = 1, (round % 30) + 1 do
      seed = (seed * 1103515245 + 12345) % 2147483648
      local k = (seed >> 8) % (#alphabet + 8)
      s[i] = k < #alphabet and alphabet:sub(k + 1, k + 1) or string.char((seed >> 16) % 256)
    end
    local ok, v, msg = pcall(json.decode, table.concat(s))
    check.truthy(ok, "decode never raises on a string")
    check.truthy(v ~= nil or type(msg) == "string", "nil comes with a message")
  end
end)

check.case("null is one value everywhere", function()
  local fromCoroutine = coroutine.wrap(function() return json.null end)()
  check.truthy(fromCoroutine == json.null, "same in a coroutine")
  check.truthy(json.decode("[null]")[1] == json.null, "decoded null")
  check.truthy(package.loaded.rapidjson.null == require("rapidjson").null, "same module")
end)

check.finish("json_decode")
