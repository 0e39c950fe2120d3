-- Encode and decode the way game code does: nested messages, repeated and packed lists, maps, oneofs and
-- enums, with byte-exact checks where the wire format is fixed.
local check = dofile("check.lua")
local dir = check.workdir(...)
local pb = require "pb"

for _, name in ipairs { "game", "legacy" } do assert(pb.load(check.read(dir .. "/" .. name .. ".pb"))) end

local function hex(type, t)
  pb.option("encode_order")
  local ok, s = pcall(pb.encode, type, t)
  pb.option("no_encode_order")
  if not ok then error(s, 2) end
  return pb.tohex(s)
end

check.case("nested player round trip", function()
  local player = {
    uid = 1234567890123,
    nick = "Ayla",
    level = 42,
    vip = true,
    gold = 99.5,
    pos = { x = 1.5, y = -2.25 },
    bag = {
      { id = 1, name = "Sword", kind = "WEAPON", rarity = "EPIC", stats = { 10, -3, 0 }, tags = { 7, 8 } },
      { id = 2, name = "Shield", kind = "ARMOR", blob = "\0\1\2\255" },
    },
    counters = { wins = 10, losses = 3 },
    equipped = { [1] = { id = 1, name = "Sword" }, [-5] = { id = 9 } },
    email = "ayla@example.test",
    titles = { "Hero", "", "Champion" },
    buffs = { { id = 1, delta = -7 }, { id = 2, delta = 7 } },
    status = "ONLINE",
    kinds = { "WEAPON", "ITEM_NONE", "ARMOR" },
  }
  local t = pb.decode("game.Player", pb.encode("game.Player", player))
  check.exact(t.uid, 1234567890123, "uid")
  check.eq({ t.nick, t.level, t.vip, t.status, t.email, t.contact }, { "Ayla", 42, true, "ONLINE",
    "ayla@example.test", "email" }, "scalars")
  check.exact(t.gold, 99.5, "gold")
  check.exact({ t.pos.x, t.pos.y }, { 1.5, -2.25 }, "pos")
  check.eq(#t.bag, 2, "bag size")
  check.eq({ t.bag[1].name, t.bag[1].kind, t.bag[1].rarity, t.bag[1].stats, t.bag[1].tags },
    { "Sword", "WEAPON", "EPIC", { 10, -3, 0 }, { 7, 8 } }, "first item")
  check.eq({ t.bag[2].name, t.bag[2].kind, t.bag[2].blob }, { "Shield", "ARMOR", "\0\1\2\255" }, "second item")
  check.eq(t.counters, { wins = 10, losses = 3 }, "string map")
  check.eq({ t.equipped[1].name, t.equipped[-5].id }, { "Sword", 9 }, "message map")
  check.eq(t.titles, { "Hero", "", "Champion" }, "repeated strings keep empty ones")
  check.eq({ t.buffs[1].delta, t.buffs[2].delta }, { -7, 7 }, "sint32 in nested messages")
  check.eq(t.kinds, { "WEAPON", "ITEM_NONE", "ARMOR" }, "repeated enums")
  check.eq(t.phone, nil, "other oneof member absent")
end)

check.case("byte-exact encodings", function()
  local cases = {
    { "game.Item", { id = 150 }, "08 96 01" },
    { "game.Item", { id = 1, name = "a", kind = "WEAPON" }, "08 01 12 01 61 18 01" },
    { "game.Item", { stats = { 1, 2, 3 } }, "2A 03 01 02 03" },
    { "game.Item", { stats = { -1 } }, "2A 0A FF FF FF FF FF FF FF FF FF 01" },
    { "game.Item", { tags = { 1, 2 } }, "30 01 30 02" },
    { "game.Player", { titles = { "a", "" } }, "6A 01 61 6A 00" },
    { "game.Player", { buffs = { { delta = -1 } } }, "72 02 10 01" },
    { "game.Player", { pos = {} }, "32 00" },
    { "game.Player", { counters = { a = 1 } }, "42 05 0A 01 61 10 01" },
    { "game.Player", { counters = { b = 0 } }, "42 03 0A 01 62" },
    { "game.Player", { counters = { [""] = 0 } }, "42 00" },
    { "game.Player", { equipped = { [0] = {} } }, "4A 02 12 00" },
    { "game.Player", { kinds = { "ARMOR", 1 } }, "82 01 02 02 01" },
    { "legacy.Settings", { packed_ids = { 1, 300 } }, "3A 03 01 AC 02" },
    { "legacy.Settings", { loose_ids = { 1, 300 } }, "40 01 40 AC 02" },
    { "game.common.Vec2", { x = 1.0 }, "0D 00 00 80 3F" },
  }
  for _, c in ipairs(cases) do check.eq(hex(c[1], c[2]), c[3], c[1] .. " " .. check.show(c[2])) end
end)

check.case("proto3 presence", function()
  local skipped = {
    { "game.Item", { id = 0, name = "", kind = "ITEM_NONE", rarity = 0, blob = "", stats = {}, tags = {} } },
    { "game.Player", { vip = false, gold = 0.0, uid = 0, status = "OFFLINE", bag = {}, counters = {} } },
    { "game.Ints", { fl = 0.0, db = 0, b = false, u64 = 0, s64 = 0, f64 = 0, sf32 = 0 } },
  }
  for _, c in ipairs(skipped) do check.eq(pb.encode(c[1], c[2]), "", "zero values of " .. c[1]) end
  -- Oneof members, proto3 optional and sub-messages are written whenever they are set.
  check.eq(hex("game.Player", { email = "" }), "52 00", "empty oneof string")
  check.eq(hex("game.Player", { phone = 0 }), "58 00", "zero oneof number")
  check.eq(hex("game.Player", { guild = 0 }), "60 00", "proto3 optional zero")
  -- proto2 writes whatever is set.
  check.eq(hex("legacy.Settings", { plain = 0, music = false, lang = "" }), "12 00 18 00 30 00", "proto2 zeros")
end)

check.case("encode_default_values writes proto3 zeros", function()
  pb.option("encode_default_values")
  local ok, err = pcall(function()
    check.eq(hex("game.Item", { id = 0, name = "" }), "08 00 12 00", "zero scalars")
    check.eq(hex("game.Item", { stats = {} }), "2A 00", "empty packed list")
    check.eq(hex("game.Item", { kind = "ITEM_NONE" }), "18 00", "zero enum")
  end)
  pb.option("no_encode_default_values")
  if not ok then error(err, 0) end
  check.eq(pb.encode("game.Item", { id = 0 }), "", "switched back")
end)

check.case("keys that are not fields are ignored", function()
  check.eq(hex("game.Item", { id = 3, junk = "x", [1] = 5, [true] = {} }), "08 03", "extra keys")
  -- repeated fields stop at the first hole
  local list = { 1, 2 }
  list[4] = 4
  check.eq(hex("game.Item", { tags = list }), "30 01 30 02", "stops at the first nil")
end)

check.case("enums accept names, numbers and numeric text", function()
  local cases = { { "WEAPON", "18 01" }, { 2, "18 02" }, { "2", "18 02" }, { 99, "18 63" }, { 1.0, "18 01" } }
  for _, c in ipairs(cases) do check.eq(hex("game.Item", { kind = c[1] }), c[2], "kind=" .. check.show(c[1])) end
  check.raises(function() pb.encode("game.Item", { kind = "SPOON" }) end, "SPOON", "unknown enum name")
  check.eq(pb.decode("game.Item", "\24\99").kind, 99, "unknown number decodes to the integer")
  check.eq(pb.decode("legacy.Settings", "\32\1").color, "CRIMSON", "aliases decode to the last declared name")
  check.eq(pb.decode("legacy.Settings", "\32\3").color, "BLUE", "plain proto2 enum")
  pb.option("enum_as_value")
  local t = pb.decode("game.Player", pb.encode("game.Player", { status = "AWAY", kinds = { "ARMOR" } }))
  pb.option("enum_as_name")
  check.eq({ t.status, t.kinds }, { 2, { 2 } }, "enum_as_value")
  check.eq(pb.decode("game.Player", "\120\2").status, "AWAY", "back to names")
end)

check.case("integer fields accept integral floats and numeric strings", function()
  local cases = {
    { 5, 5 }, { 5.0, 5 }, { "5", 5 }, { "#5", 5 }, { "0x10", 16 }, { "-0x10", -16 }, { "#-0x10", -16 },
    { "+7", 7 }, { "-3", -3 }, { "#-9", -9 },
  }
  for _, c in ipairs(cases) do
    check.eq(pb.decode("game.Ints", pb.encode("game.Ints", { i64 = c[1] })).i64, c[2], "i64=" .. check.show(c[1]))
  end
  check.raises(function() pb.encode("game.Ints", { i32 = 1.5 }) end, nil, "non-integral float")
  check.raises(function() pb.encode("game.Ints", { i32 = "1.5x" }) end, nil, "non-numeric string")
  check.exact(pb.decode("game.Ints", pb.encode("game.Ints", { fl = "2.5", db = "-0.125" })).db, -0.125,
    "numeric strings for doubles")
  check.exact(pb.decode("game.Ints", pb.encode("game.Ints", { fl = 3 })).fl, 3.0, "integer for a float field")
end)

check.case("bool takes the truthiness of any value", function()
  for _, v in ipairs { 0, "", "no", {}, 1 } do
    check.eq(pb.decode("game.Ints", pb.encode("game.Ints", { b = v })).b, true, "b=" .. check.show(v))
  end
  check.eq(pb.decode("legacy.Settings", pb.encode("legacy.Settings", { music = false })).music, false, "false")
end)

check.case("wrong Lua types raise and name the field", function()
  local cases = {
    { "game.Player", { nick = 5 }, "nick" },
    { "game.Player", { nick = {} }, "nick" },
    { "game.Player", { level = "many" }, "level" },
    { "game.Player", { level = {} }, "level" },
    { "game.Player", { gold = "lots" }, "gold" },
    { "game.Player", { gold = true }, "gold" },
    { "game.Player", { pos = 5 }, "pos" },
    { "game.Player", { pos = "x" }, "pos" },
    { "game.Player", { titles = { "a", 7 } }, "titles" },
    { "game.Player", { bag = { 5 } }, "bag" },
    { "game.Player", { bag = { { name = 1 } } }, "name" },
    { "game.Player", { counters = { a = "b" } }, "" },
    { "game.Item", { stats = { 1, "x" } }, "stats" },
    { "game.Item", { blob = 12 }, "blob" },
  }
  for _, c in ipairs(cases) do
    check.raises(function() pb.encode(c[1], c[2]) end, c[3], check.show(c[2]))
  end
  check.raises(function() pb.encode("game.Nope", {}) end, nil, "unknown type")
  check.raises(function() pb.encode("game.Item", 5) end, nil, "not a table")
  check.raises(function() pb.encode("game.Item") end, nil, "no table")
  check.raises(function() pb.decode("game.Nope", "") end, nil, "decode of an unknown type")
end)

check.case("repeated fields must be tables", function()
  check.raises(function() pb.encode("game.Item", { stats = 5 }) end, "stats", "number for a list")
  check.raises(function() pb.encode("game.Player", { counters = "x" }) end, "counters", "string for a map")
end)

check.case("packed and unpacked input both decode", function()
  check.eq(pb.decode("game.Item", pb.fromhex("28 01 28 02 2A 02 03 04")).stats, { 1, 2, 3, 4 }, "proto3 packed field")
  check.eq(pb.decode("game.Item", pb.fromhex("32 02 01 02 30 03")).tags, { 1, 2, 3 }, "packed=false field")
  check.eq(pb.decode("legacy.Settings", pb.fromhex("40 01 42 02 02 03")).loose_ids, { 1, 2, 3 }, "proto2")
end)

check.case("oneofs", function()
  local t = pb.decode("game.Player", pb.encode("game.Player", { phone = 5551234 }))
  check.eq({ t.phone, t.contact, t.email }, { 5551234, "phone", nil }, "phone")
  -- Several members on the wire: each is kept and the oneof key names the last.
  t = pb.decode("game.Player", pb.fromhex("52 01 61 58 07"))
  check.eq({ t.email, t.phone, t.contact }, { "a", 7, "phone" }, "email then phone")
  t = pb.decode("game.Player", pb.fromhex("58 07 52 01 61"))
  check.eq(t.contact, "email", "phone then email")
  t = pb.decode("game.Player", pb.fromhex("60 00"))
  check.eq({ t.guild, t._guild }, { 0, "guild" }, "proto3 optional")
  t = pb.decode("game.Player", "")
  check.eq({ t.guild, t._guild, t.contact, t.email }, {}, "absent oneofs stay nil")
end)

check.case("maps with missing keys or values", function()
  local t = pb.decode("game.Player", pb.fromhex("42 00 42 03 0A 01 62 42 02 10 05"))
  -- the last entry has no key either, so it overwrites the empty-key entry
  check.eq(t.counters, { [""] = 5, b = 0 }, "string map")
  t = pb.decode("game.Player", pb.fromhex("4A 02 08 05 4A 00"))
  check.eq(type(t.equipped[5]), "table", "missing message value")
  check.eq(type(t.equipped[0]), "table", "missing key and value")
  -- Map entries arriving in any order, and a repeated key, last wins.
  t = pb.decode("game.Player", pb.fromhex("42 05 10 01 0A 01 61 42 05 0A 01 61 10 02"))
  check.eq(t.counters, { a = 2 }, "reordered entry, repeated key")
end)

check.case("unknown fields are skipped", function()
  -- field 99 varint, field 100 fixed64, field 101 bytes, field 102 fixed32, then id
  local bytes = pb.fromhex("98 06 01 A1 06 01 02 03 04 05 06 07 08 AA 06 02 61 62 B5 06 01 02 03 04 08 07")
  local t = pb.decode("game.Item", bytes)
  check.eq(t.id, 7, "known field after unknown ones")
  for k in pairs(t) do check.truthy(pb.field("game.Item", k), "only known fields, got " .. tostring(k)) end
end)

check.case("malformed bytes raise", function()
  local cases = {
    { "08", "truncated varint" },
    { "08 FF FF FF FF FF FF FF FF FF FF 01", "varint longer than ten bytes" },
    { "12 05 61", "length past the end" },
    { "12 FF FF FF FF 0F", "huge length" },
    { "0A 01 61", "wire type mismatch on id" },
    { "2D 00 00 00 00", "fixed32 for a varint list" },
    { "32 05 0D 00 00", "truncated sub-message" },
    { "0B", "group start (unsupported)" },
    { "0F", "wire type 7" },
    { "00", "field number zero" },
    { "0E", "wire type 6" },
  }
  for _, c in ipairs(cases) do
    local tname = c[1]:find("^32") and "game.Player" or "game.Item"
    check.raises(function() pb.decode(tname, pb.fromhex(c[1])) end, nil, c[2])
  end
  local err = check.raises(function() pb.decode("game.Item", pb.fromhex("08 01 12 02 61 62 0A 01 61")) end)
  check.matches(err, "id", "mismatch names the field")
end)

check.case("random bytes never crash decode", function()
  local seed = 99
  for round = 1, 2000 do
    local bytes = {}
    for i = 1, (round % 24) + 1 do
      seed = (seed * 1103515245 + 12345) % 2147483648
      bytes[i] = string.char((seed >> 8) % 256)
    end
    local ok, r = pcall(pb.decode, "game.Player", table.concat(bytes))
    check.truthy(ok or type(r) == "string", "decode fails with a message")
  end
end)

check.case("decode into a given table", function()
  local target = { stats = { 9 }, note = "kept" }
  local r = pb.decode("game.Item", pb.encode("game.Item", { id = 4, stats = { 1, 2 } }), target)
  check.truthy(r == target, "returns the same table")
  check.eq({ target.id, target.note, target.stats }, { 4, "kept", { 9, 1, 2 } }, "filled in place, list appended")
  local empty = pb.decode("game.Item")
  check.eq(empty.id, 0, "no data gives defaults only")
end)

check.case("type names with and without the leading dot", function()
  local a = pb.encode(".game.Item", { id = 5 })
  check.eq(a, pb.encode("game.Item", { id = 5 }), "encode")
  check.eq(pb.decode(".game.Item", a).id, 5, "decode")
end)

check.case("large and deep values", function()
  local big = string.rep("x", 1 << 20)
  check.eq(#pb.decode("game.Item", pb.encode("game.Item", { name = big })).name, 1 << 20, "1 MiB string")
  local stats = {}
  for i = 1, 10000 do stats[i] = i - 5000 end
  check.eq(pb.decode("game.Item", pb.encode("game.Item", { stats = stats })).stats, stats, "10000 packed values")
  local node = { value = 0 }
  local root = node
  for i = 1, 50 do
    node.child = { value = i }
    node = node.child
  end
  local t = pb.decode("game.Node", pb.encode("game.Node", root))
  for _ = 1, 50 do t = t.child end
  check.eq(t.value, 50, "50 levels deep")
end)

check.case("hostile nesting does not crash", function()
  -- 100000 nested Node.child headers, each claiming the rest of the bytes.
  local parts, len = {}, 0
  for i = 1, 100000 do
    local v, b = len, {}
    repeat
      local byte = v & 0x7F
      v = v >> 7
      b[#b + 1] = string.char(v > 0 and (byte | 0x80) or byte)
    until v == 0
    local head = "\18" .. table.concat(b)
    parts[i] = head
    len = len + #head
  end
  local reversed = {}
  for i = #parts, 1, -1 do reversed[#reversed + 1] = parts[i] end
  local ok = pcall(pb.decode, "game.Node", table.concat(reversed))
  check.truthy(ok == true or ok == false, "answered")
  local deep = {}
  local cur = deep
  for _ = 1, 100000 do
    cur.child = {}
    cur = cur.child
  end
  ok = pcall(pb.encode, "game.Node", deep)
  check.truthy(ok == true or ok == false, "answered")
  local cyc = { value = 1 }
  cyc.child = cyc
  check.raises(function() pb.encode("game.Node", cyc) end, nil, "a cycle raises")
end)

check.finish("pb_codec")
