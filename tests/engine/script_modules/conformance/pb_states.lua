-- States, the 64-bit options on every integer result (pb.conv, pb.enum, decode), and argument errors that
-- read as the scripts expect them.
local check = dofile("check.lua")
local dir = check.workdir(...)
local pb = require "pb"
local conv = require "pb.conv"

local function schema(name) return check.read(dir .. "/" .. name .. ".pb") end
assert(pb.load(schema("game")))

check.case("pb.conv follows the int64 option", function()
  local cases = {
    -- function, argument, as number, as string, as hex string
    { "encode_int32", -1, -1, "#18446744073709551615", "#0xFFFFFFFFFFFFFFFF" },
    { "encode_int32", 5, 5, 5, 5 },
    { "decode_int32", "#0xFFFFFFFFFFFFFFFF", -1, -1, -1 },
    { "encode_uint32", -1, 4294967295, 4294967295, 4294967295 },
    { "encode_sint32", -1, 1, 1, 1 },
    { "decode_sint32", 3, -2, -2, -2 },
    { "encode_sint64", math.mininteger, -1, "#18446744073709551615", "#0xFFFFFFFFFFFFFFFF" },
    { "decode_sint64", "#18446744073709551615", math.mininteger, "#-9223372036854775808", "#-0x8000000000000000" },
    { "encode_float", 1.0, 0x3F800000, 0x3F800000, 0x3F800000 },
    { "encode_double", 1.0, 0x3FF0000000000000, "#4607182418800017408", "#0x3FF0000000000000" },
  }
  for i, option in ipairs { "int64_as_number", "int64_as_string", "int64_as_hexstring" } do
    pb.option(option)
    for _, c in ipairs(cases) do
      check.exact(conv[c[1]](c[2]), c[2 + i], c[1] .. "(" .. tostring(c[2]) .. ") under " .. option)
    end
  end
  pb.option("int64_as_number")
  check.exact(conv.decode_float(0x3F800000), 1.0, "decode_float")
  check.exact(conv.decode_double("#0x3FF0000000000000"), 1.0, "decode_double takes # strings")
end)

check.case("decode and pb.enum follow the int64 option", function()
  local bytes = pb.encode("game.Ints", { i64 = -5000000000, u64 = -1, i32 = -1, u32 = 7 })
  pb.option("int64_as_string")
  local t = pb.decode("game.Ints", bytes)
  check.exact({ t.i64, t.u64, t.i32, t.u32 }, { "#-5000000000", "#18446744073709551615", -1, 7 }, "as string")
  check.exact(pb.enum("game.ItemKind", "ARMOR"), 2, "small enum numbers stay numbers")
  pb.option("int64_as_hexstring")
  t = pb.decode("game.Ints", bytes)
  check.exact({ t.i64, t.u64 }, { "#-0x12A05F200", "#0xFFFFFFFFFFFFFFFF" }, "as hex string")
  pb.option("int64_as_number")
  check.exact(pb.decode("game.Ints", bytes).u64, -1, "as number a uint64 wraps")
end)

check.case("states: discard, set back, independent", function()
  pb.option("enum_as_value")
  pb.hook("game.Item", function(t) t.hooked = true end)
  pb.option("enable_hooks")
  local old = pb.state(nil)
  check.eq(type(old), "userdata", "pb.state(nil) returns the old state")
  check.eq(check.count(pb.type("game.Item")), 0, "the next use has a fresh state")
  check.eq((pb.type(".google.protobuf.FileDescriptorSet")), ".google.protobuf.FileDescriptorSet",
    "with the descriptor types")
  check.eq(pb.state(), pb.state(), "asking twice gives the same state")
  local fresh = pb.state(old)
  check.truthy(fresh ~= old, "setting back returns the one it replaced")
  local t = pb.decode("game.Item", "\24\1")
  check.eq({ t.kind, t.hooked }, { 1, true }, "options and hooks came back with the state")
  pb.state(fresh)
  check.eq(check.count(pb.type("game.Item")), 0, "the other state is still without types")
  check.eq(pb.load(schema("game")), true, "load into it")
  t = pb.decode("game.Item", "\24\1")
  check.eq({ t.kind, t.hooked }, { "WEAPON", nil }, "with default options and no hooks")
  pb.state(old)
  check.eq(pb.decode("game.Item", "\24\1").kind, 1, "and back again")
  pb.option("enum_as_name")
  pb.option("disable_hooks")
  pb.hook("game.Item", nil)
  check.raises(function() pb.state({}) end, "bad argument #1 to 'state'", "not a state")
end)

check.case("argument errors", function()
  local cases = {
    { function() pb.hook("game.Item", true) end, "bad argument #2 to 'hook' (function expected, got boolean)" },
    { function() pb.encode_hook("game.Item", 1) end,
      "bad argument #2 to 'encode_hook' (function expected, got number)" },
    { function() pb.decode("") end, "bad argument #1 to 'decode' (type '' does not exists)" },
    { function() pb.decode("no.Such", "") end, "bad argument #1 to 'decode' (type 'no.Such' does not exists)" },
    { function() pb.encode("no.Such", {}) end, "bad argument #1 to 'encode' (type 'no.Such' does not exists)" },
    { function() pb.decode("game.Item", {}) end,
      "bad argument #2 to 'decode' (string/buffer/slice expected, got table)" },
    { function() pb.load(42) end, "bad argument #1 to 'load' (string/buffer/slice expected, got number)" },
    { function() pb.tohex(nil) end, "bad argument #1 to 'tohex' (string/buffer/slice expected, got nil)" },
    { function() pb.encode("game.Item", 1) end, "bad argument #2 to 'encode' (table expected, got number)" },
    { function() pb.defaults("no.Such") end, "type 'no.Such' does not exists" },
    { function() pb.option("no_such_option") end, "no_such_option" },
  }
  for _, c in ipairs(cases) do check.raises(c[1], c[2]) end
  check.eq(pb.hook("game.Item"), nil, "a hook query with no hook set")
  local fn = function(t) return t end
  check.eq(pb.hook("game.Item", fn), nil, "setting returns the old one")
  check.eq(pb.hook("game.Item", nil), fn, "and nil removes it")
end)

check.finish("pb_states")
