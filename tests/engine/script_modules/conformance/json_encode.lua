-- Writing JSON for requests and save files: how tables are told apart as arrays or objects, number forms,
-- escapes, options, and errors that always raise.
local check = dofile("check.lua")
local json = require "rapidjson"

local sorted = { sort_keys = true }

check.case("scalars", function()
  local cases = {
    { nil, "null" }, { json.null, "null" }, { true, "true" }, { false, "false" }, { 0, "0" }, { -7, "-7" },
    { math.maxinteger, "9223372036854775807" }, { math.mininteger, "-9223372036854775808" },
    { 1.0, "1" }, { -3.0, "-3" }, { 2.0 ^ 53, "9007199254740992" }, { 1e18, "1000000000000000000" },
    { 12.34, "12.34" }, { 0.1, "0.1" }, { -2.5, "-2.5" }, { 0.001, "0.001" }, { 123456.789, "123456.789" },
    { 1 / 3, "0.3333333333333333" }, { 1e20, "100000000000000000000.0" }, { 1e21, "1e21" },
    { 1.5e300, "1.5e300" }, { 1e-7, "1e-7" },
    { "", '""' }, { "hi", '"hi"' },
  }
  for i, c in ipairs(cases) do check.eq(json.encode(c[1]), c[2], "case " .. i .. " " .. check.show(c[1])) end
  -- The short form need not be the closest 17 digits, but it always reads back as the same double.
  for _, x in ipairs { 0.1 + 0.2, 1 / 7, -1e-300, 5e-324, 2.0 ^ 63, 123456789.123456789, math.pi } do
    local text = json.encode(x)
    check.exact(tonumber(text), x, "round trip of " .. text)
    check.exact(json.decode(text), x, "decode of " .. text)
  end
  -- Doubles from random bit patterns: whatever encode writes, decode reads back bit for bit.
  local seed = 2024
  for _ = 1, 5000 do
    seed = (seed * 6364136223846793005 + 1442695040888963407)
    local x = string.unpack("<d", string.pack("<i8", seed))
    if x == x and x ~= math.huge and x ~= -math.huge then
      local text = json.encode(x)
      local back = json.decode(text)
      if back ~= x then error("decode(encode(x)) changed " .. string.format("%a", x) .. " written as " .. text) end
    end
  end
end)

check.case("string escapes", function()
  check.eq(json.encode('a"b\\c/d'), [["a\"b\\c/d"]], "quote, backslash; slash untouched")
  check.eq(json.encode("\b\f\n\r\t"), [["\b\f\n\r\t"]], "short escapes")
  check.eq(json.encode("\0\1\31"), [["\u0000\u0001\u001F"]], "other control characters")
  check.eq(json.encode("caf\xC3\xA9 \xE2\x82\xAC \127"), "\"caf\xC3\xA9 \xE2\x82\xAC \127\"", "other bytes pass")
  check.eq(json.encode("\xFF\xFE"), "\"\xFF\xFE\"", "even invalid UTF-8")
  check.eq(json.encode({ ['k"1'] = "v\n" }), [[{"k\"1":"v\n"}]], "keys are escaped too")
  local all = {}
  for i = 0, 255 do all[#all + 1] = string.char(i) end
  all = table.concat(all)
  check.eq(json.decode(json.encode(all)), all, "every byte round trips")
end)

check.case("arrays and objects by shape", function()
  local cases = {
    { {}, "{}" },
    { { 1, 2, 3 }, "[1,2,3]" },
    { { 1, 2, x = 3 }, "[1,2]" },
    { { a = 1 }, '{"a":1}' },
    { { [true] = 1, [2.5] = 2, s = 3 }, '{"s":3}' },
    { { "a", { b = { 1, { c = json.null } } } }, '["a",{"b":[1,{"c":null}]}]' },
    { json.array({ 1, nil, 3 }), "[1,null,3]" },
    { json.object({ [1] = "a", b = 2 }), '{"b":2}' },
    { json.array({ a = 1 }), "[]" },
    { json.object(), "{}" },
    { json.array(), "[]" },
    { setmetatable({ 1, 2 }, { __jsontype = "object" }), "{}" },
    { setmetatable({ a = 1 }, { __jsontype = "array" }), "[]" },
    { setmetatable({ 1 }, { __jsontype = "anything" }), "{}" },
  }
  for i, c in ipairs(cases) do check.eq(json.encode(c[1], sorted), c[2], "case " .. i) end
end)

check.case("empty_table_as_array", function()
  local opts = { empty_table_as_array = true }
  check.eq(json.encode({}, opts), "[]", "bare empty table")
  check.eq(json.encode({ list = {} }, opts), '{"list":[]}', "nested")
  check.eq(json.encode(json.object(), opts), "{}", "a typed object stays an object")
  check.eq(json.encode({ list = {} }), '{"list":{}}', "off by default")
end)

check.case("metamethods are ignored", function()
  local lying = setmetatable({}, { __index = function() return 1 end, __len = function() return 3 end })
  check.eq(json.encode(lying), "{}", "__index and __len")
  local guarded = setmetatable({ a = 1 }, { __pairs = function() error("pairs must not run") end })
  check.eq(json.encode(guarded), '{"a":1}', "__pairs")
  local proxied = setmetatable({}, { __index = { 1, 2 } })
  check.eq(json.encode(proxied), "{}", "inherited values are not written")
end)

check.case("sort_keys uses byte order", function()
  check.eq(json.encode({ a = 1, B = 2, _ = 3, ["10"] = 4, ["9"] = 5 }, sorted), '{"10":4,"9":5,"B":2,"_":3,"a":1}',
    "byte order")
  check.eq(json.encode({ z = { y = 1, x = 2 } }, sorted), '{"z":{"x":2,"y":1}}', "nested objects too")
end)

check.case("pretty", function()
  local pretty = { pretty = true, sort_keys = true }
  check.eq(json.encode({ a = { 1, 2 }, b = {}, c = json.array() }, pretty),
    '{\n    "a": [\n        1,\n        2\n    ],\n    "b": {},\n    "c": []\n}', "layout")
  check.eq(json.encode(5, pretty), "5", "scalar")
end)

check.case("decoded tables re-encode as they came", function()
  for _, s in ipairs { "{}", "[]", '{"a":[],"b":{},"c":[{}],"d":[[]]}', '[1,2.5,"x",null,true]', '{"1":2}' } do
    check.eq(json.encode(json.decode(s), sorted), s, s)
  end
end)

check.case("depth limit and cycles", function()
  local function nest(n)
    local root = {}
    local t = root
    for _ = 2, n do
      t[1] = {}
      t = t[1]
    end
    return root
  end
  check.no_raise(function() return json.encode(nest(100)) end, "100 levels by default")
  check.raises(function() json.encode(nest(1000)) end, nil, "1000 levels by default")
  check.no_raise(function() return json.encode(nest(3), { max_depth = 5 }) end, "within max_depth")
  check.raises(function() json.encode(nest(10), { max_depth = 5 }) end, nil, "past max_depth")
  local cyc = {}
  cyc.self = cyc
  check.raises(function() json.encode(cyc) end, nil, "a cycle")
  local loop = { 1 }
  loop[2] = loop
  check.raises(function() json.encode(loop) end, nil, "an array cycle")
end)

check.case("everything that cannot be written raises", function()
  local cases = {
    { print, "function" }, { coroutine.create(print), "thread" }, { io.stdout, "userdata" },
    { 0 / 0, "NaN" }, { math.huge, "inf" }, { -math.huge, "-inf" },
    { { f = print }, "function member" }, { { 1, print }, "function element" }, { { x = 0 / 0 }, "NaN member" },
  }
  for _, c in ipairs(cases) do
    local r = table.pack(pcall(json.encode, c[1]))
    check.eq(r[1], false, c[2] .. " raises")
    check.eq(type(r[2]), "string", c[2] .. " message")
  end
end)

check.case("options must be a table", function()
  check.raises(function() json.encode({}, 5) end, nil, "number")
  check.raises(function() json.encode({}, "pretty") end, nil, "string")
  check.eq(json.encode({}, nil), "{}", "nil is fine")
end)

check.case("object() and array()", function()
  local t = {}
  check.truthy(json.object(t) == t, "returns its argument")
  check.eq(getmetatable(t).__jsontype, "object", "shared object metatable")
  local a = json.array()
  check.eq(getmetatable(a).__jsontype, "array", "new array")
  local own = setmetatable({}, { kind = "mine" })
  json.array(own)
  check.eq({ getmetatable(own).__jsontype, getmetatable(own).kind }, { "array", "mine" }, "own metatable kept")
  check.eq(json.encode(own), "[]", "and encodes as an array")
  check.raises(function() json.object(5) end, nil, "not a table")
  check.raises(function() json.array("x") end, nil, "not a table")
  check.eq(type(json.object(nil)), "table", "nil gives a new table")
end)

check.finish("json_encode")
