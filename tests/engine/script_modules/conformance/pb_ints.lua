-- Integer widths and signs at their edges, the int64 text options that keep 64-bit ids exact in a JSON
-- round trip, and the pb.conv helpers.
local check = dofile("check.lua")
local dir = check.workdir(...)
local pb = require "pb"
local conv = require "pb.conv"

assert(pb.load(check.read(dir .. "/game.pb")))

local MIN, MAX = math.mininteger, math.maxinteger

local function roundtrip(field, value)
  return pb.decode("game.Ints", pb.encode("game.Ints", { [field] = value }))[field]
end

check.case("edge values through every integer kind", function()
  local cases = {
    { "i32", 2147483647, 2147483647 }, { "i32", -2147483648, -2147483648 }, { "i32", -1, -1 },
    { "i32", 2147483648, -2147483648 }, { "i32", (1 << 32) + 5, 5 },
    { "u32", 4294967295, 4294967295 }, { "u32", -1, 4294967295 }, { "u32", (1 << 32) + 1, 1 },
    { "i64", MAX, MAX }, { "i64", MIN, MIN }, { "i64", -1, -1 },
    { "u64", -1, -1 }, { "u64", MIN, MIN }, { "u64", MAX, MAX },
    { "s32", -2147483648, -2147483648 }, { "s32", 2147483647, 2147483647 }, { "s32", -1, -1 },
    { "s64", MIN, MIN }, { "s64", MAX, MAX }, { "s64", -1, -1 },
    { "f32", 4294967295, 4294967295 }, { "f32", -1, 4294967295 },
    { "f64", -1, -1 }, { "f64", MAX, MAX },
    { "sf32", -2147483648, -2147483648 }, { "sf32", -1, -1 }, { "sf32", 4294967295, -1 },
    { "sf64", MIN, MIN }, { "sf64", -2, -2 },
    { "i64", "9223372036854775807", MAX }, { "i64", "-9223372036854775808", MIN },
    { "u64", "0xFFFFFFFFFFFFFFFF", -1 }, { "u64", "#18446744073709551615", -1 },
    { "i64", 2.0 ^ 53, 1 << 53 }, { "i64", -2.0 ^ 63, MIN },
  }
  for _, c in ipairs(cases) do
    check.exact(roundtrip(c[1], c[2]), c[3], c[1] .. "=" .. check.show(c[2]))
  end
  check.eq(pb.decode("game.Ints", pb.encode("game.Ints", { many = { MIN, -1, 0, MAX } })).many, { MIN, -1, 0, MAX },
    "repeated int64")
end)

check.case("integer wire bytes", function()
  pb.option("encode_order")
  local cases = {
    { { i32 = -1 }, "08 FF FF FF FF FF FF FF FF FF 01" },
    { { u64 = -1 }, "20 FF FF FF FF FF FF FF FF FF 01" },
    { { s32 = -1 }, "28 01" },
    { { s64 = MIN }, "30 FF FF FF FF FF FF FF FF FF 01" },
    { { f32 = 1 }, "3D 01 00 00 00" },
    { { f64 = -1 }, "41 FF FF FF FF FF FF FF FF" },
    { { sf64 = -2 }, "51 FE FF FF FF FF FF FF FF" },
    { { u32 = -1 }, "18 FF FF FF FF 0F" },
    { { b = true }, "68 01" },
    { { db = 1.0 }, "61 00 00 00 00 00 00 F0 3F" },
  }
  local ok, err = pcall(function()
    for _, c in ipairs(cases) do check.eq(pb.tohex(pb.encode("game.Ints", c[1])), c[2], check.show(c[1])) end
  end)
  pb.option("no_encode_order")
  if not ok then error(err, 0) end
end)

check.case("out-of-range numbers", function()
  -- An integral float is taken as 64 bits and truncated like an integer; past 64 bits nothing fits.
  check.exact(roundtrip("u64", 2.0 ^ 63), MIN, "2^63 as uint64 bits")
  check.raises(function() pb.encode("game.Ints", { u64 = 2.0 ^ 64 }) end, nil, "2^64 does not fit 64 bits")
  check.raises(function() pb.encode("game.Ints", { i64 = -2.0 ^ 64 }) end, nil, "-2^64 does not fit 64 bits")
  check.raises(function() pb.encode("game.Ints", { i64 = 0 / 0 }) end, nil, "NaN for an integer")
  check.raises(function() pb.encode("game.Ints", { i64 = math.huge }) end, nil, "inf for an integer")
  check.raises(function() pb.encode("game.Ints", { i64 = "99999999999999999999" }) end, nil, "text past 64 bits")
end)

check.case("floating fields", function()
  local f = roundtrip("fl", 0.1)
  check.eq(math.type(f), "float", "float field decodes to a float")
  check.truthy(f ~= 0.1 and math.abs(f - 0.1) < 1e-7, "float keeps single precision")
  check.exact(roundtrip("db", 0.1), 0.1, "double keeps full precision")
  check.exact(roundtrip("db", math.huge), math.huge, "inf")
  check.exact(roundtrip("fl", -math.huge), -math.huge, "-inf in a float")
  local nan = roundtrip("db", 0 / 0)
  check.truthy(nan ~= nan, "NaN")
  check.exact(roundtrip("db", 7), 7.0, "integer into a double")
end)

check.case("int64_as_string", function()
  pb.option("int64_as_string")
  local ok, err = pcall(function()
    local cases = {
      { "i64", 1 << 32, "#4294967296" }, { "i64", 4294967295, 4294967295 }, { "i64", -2147483648, -2147483648 },
      { "i64", -2147483649, "#-2147483649" }, { "i64", MIN, "#-9223372036854775808" }, { "i64", 7, 7 },
      { "u64", -1, "#18446744073709551615" }, { "u64", MAX, "#9223372036854775807" }, { "u64", 5, 5 },
      { "f64", -1, "#18446744073709551615" }, { "sf64", MIN, "#-9223372036854775808" },
      { "s64", 1 << 40, "#1099511627776" },
      { "u32", 4294967295, 4294967295 }, { "i32", -2147483648, -2147483648 },
    }
    for _, c in ipairs(cases) do
      check.exact(roundtrip(c[1], c[2]), c[3], c[1] .. "=" .. check.show(c[2]))
    end
    check.eq(roundtrip("many", { 1 << 40, 1 }), { "#1099511627776", 1 }, "repeated")
    -- The strings encode back to the same bytes.
    local bytes = pb.encode("game.Ints", { i64 = MIN, u64 = -1, s64 = 1 << 40 })
    local t = pb.decode("game.Ints", bytes)
    check.eq(pb.decode("game.Ints", pb.encode("game.Ints", t)), t, "string form re-encodes")
  end)
  pb.option("int64_as_number")
  if not ok then error(err, 0) end
  check.exact(roundtrip("i64", 1 << 32), 1 << 32, "back to numbers")
end)

check.case("int64_as_hexstring", function()
  pb.option("int64_as_hexstring")
  local ok, err = pcall(function()
    local cases = {
      { "i64", 1 << 32, "#0x100000000" }, { "i64", 255 << 32, "#0xFF00000000" },
      { "i64", -2147483649, "#-0x80000001" }, { "u64", -1, "#0xFFFFFFFFFFFFFFFF" }, { "i64", 12, 12 },
      { "i64", MIN, "#-0x8000000000000000" },
    }
    for _, c in ipairs(cases) do
      check.exact(roundtrip(c[1], c[2]), c[3], c[1] .. "=" .. check.show(c[2]))
    end
    local t = pb.decode("game.Ints", pb.encode("game.Ints", { i64 = -2147483649, u64 = -1 }))
    check.eq(pb.decode("game.Ints", pb.encode("game.Ints", t)), t, "hex form re-encodes")
  end)
  pb.option("int64_as_number")
  if not ok then error(err, 0) end
end)

check.case("pb.conv", function()
  local cases = {
    { conv.encode_int32, -1, -1 }, { conv.encode_int32, (1 << 32) + 5, 5 },
    { conv.encode_int32, 2147483648, -2147483648 },
    { conv.decode_int32, 0xFFFFFFFF, -1 }, { conv.decode_int32, 123, 123 },
    { conv.encode_uint32, -1, 4294967295 }, { conv.decode_uint32, (1 << 32) + 7, 7 },
    { conv.encode_sint32, -1, 1 }, { conv.encode_sint32, 1, 2 }, { conv.encode_sint32, -2147483648, 4294967295 },
    { conv.decode_sint32, 1, -1 }, { conv.decode_sint32, 4294967295, -2147483648 }, { conv.decode_sint32, 4, 2 },
    { conv.encode_sint64, -1, 1 }, { conv.encode_sint64, MIN, -1 }, { conv.encode_sint64, MAX, -2 },
    { conv.decode_sint64, -1, MIN }, { conv.decode_sint64, 2, 1 }, { conv.decode_sint64, 3, -2 },
    { conv.encode_float, 1.0, 0x3F800000 }, { conv.encode_float, -2.5, 0xC0200000 },
    { conv.decode_float, 0x3F800000, 1.0 }, { conv.decode_float, 0xC0200000, -2.5 },
    { conv.encode_double, 1.0, 0x3FF0000000000000 }, { conv.decode_double, 0x3FF0000000000000, 1.0 },
    { conv.decode_double, -0x4000000000000000, -2.0 },
  }
  for i, c in ipairs(cases) do check.exact(c[1](c[2]), c[3], "conv case " .. i) end
  check.exact(conv.decode_double(conv.encode_double(0.1)), 0.1, "double bits round trip")
  check.raises(function() conv.encode_int32("x") end, nil, "not a number")
end)

check.finish("pb_ints")
