-- Schema loading and introspection as a game's boot code uses them: load compiled sets, look types and
-- fields up, reload a revised schema, drop types.
local check = dofile("check.lua")
local dir = check.workdir(...)
local pb = require "pb"

local function schema(name) return check.read(dir .. "/" .. name .. ".pb") end

local function load_all()
  for _, name in ipairs { "game", "legacy" } do
    local ok, pos = pb.load(schema(name))
    check.eq(ok, true, name .. " loads")
    check.eq(math.type(pos), "integer", name .. " position")
  end
end

check.case("load and loadfile", function()
  load_all()
  -- Loads accumulate: loading the same set again still succeeds and keeps everything.
  check.eq(pb.load(schema("game")), true, "second load")
  check.eq(pb.loadfile(dir .. "/legacy.pb"), true, "loadfile")
  check.eq((pb.type("legacy.Settings")), ".legacy.Settings", "still there")
end)

check.case("bad schema bytes give false and a position", function()
  local ok, pos = pb.load("\10\255\255\255\255\255\255\255\255\255\255")
  check.eq(ok, false, "truncated set")
  check.eq(math.type(pos), "integer", "position")
  check.truthy(pos >= 1, "position is 1-based")
  -- Whatever the bytes, load answers and never raises.
  local seed = 12345
  for round = 1, 300 do
    local bytes = {}
    for i = 1, (round % 40) + 1 do
      seed = (seed * 1103515245 + 12345) % 2147483648
      bytes[i] = string.char(seed % 256)
    end
    local r = table.pack(pcall(pb.load, table.concat(bytes)))
    check.eq(r[1], true, "load raised on random bytes (round " .. round .. ")")
    check.eq(type(r[2]), "boolean", "load result")
  end
  -- A set that is cut short anywhere must not take the host down either.
  local game = schema("game")
  for cut = 1, #game - 1, 7 do
    local r = table.pack(pcall(pb.load, game:sub(1, cut)))
    check.eq(r[1], true, "load raised on a cut set")
  end
  load_all()
end)

check.case("loadfile on a missing file", function()
  local r = table.pack(pb.loadfile(dir .. "/no-such-schema.pb"))
  check.eq(r[1], nil, "first result")
  check.eq(type(r[2]), "string", "message")
  check.eq(math.type(r[3]), "integer", "errno")
end)

check.case("pb.type", function()
  check.eq(table.pack(pb.type("game.Player")), { n = 3, ".game.Player", "Player", "message" }, "message")
  check.eq(table.pack(pb.type(".game.Player")), { n = 3, ".game.Player", "Player", "message" }, "leading dot")
  check.eq(table.pack(pb.type("game.Player.Buff")), { n = 3, ".game.Player.Buff", "Buff", "message" }, "nested")
  check.eq(table.pack(pb.type("game.ItemKind")), { n = 3, ".game.ItemKind", "ItemKind", "enum" }, "enum")
  check.eq(table.pack(pb.type("game.Player.Status")), { n = 3, ".game.Player.Status", "Status", "enum" },
    "nested enum")
  check.eq(table.pack(pb.type("game.Player.CountersEntry")),
    { n = 3, ".game.Player.CountersEntry", "CountersEntry", "map" }, "map entry")
  check.eq(check.count(pb.type("game.Nope")), 0, "unknown type gives nothing")
  check.eq(check.count(pb.type("game.Lobby")), 0, "services are not types")
end)

check.case("pb.types", function()
  local seen = {}
  for name, basename, kind in pb.types() do seen[name] = { basename, kind } end
  check.eq(seen[".game.Player"], { "Player", "message" }, "Player")
  check.eq(seen[".game.common.Vec2"], { "Vec2", "message" }, "imported Vec2")
  check.eq(seen[".game.common.Rarity"], { "Rarity", "enum" }, "imported enum")
  check.eq(seen[".game.Player.EquippedEntry"], { "EquippedEntry", "map" }, "map entry")
  check.eq(seen[".legacy.Color"], { "Color", "enum" }, "proto2 enum")
  check.eq(seen[".game.Lobby"], nil, "service")
end)

check.case("pb.field", function()
  check.eq(table.pack(pb.field("game.Player", "pos")), { n = 5, "pos", 6, ".game.common.Vec2", nil, "optional" },
    "message field")
  check.eq(table.pack(pb.field("game.Player", 6)), { n = 5, "pos", 6, ".game.common.Vec2", nil, "optional" },
    "by number")
  check.eq(table.pack(pb.field("game.Player", "uid")), { n = 5, "uid", 1, "int64", nil, "optional" }, "int64")
  check.eq(table.pack(pb.field("game.Item", "stats")), { n = 5, "stats", 5, "int32", nil, "packed" },
    "proto3 packed")
  check.eq(table.pack(pb.field("game.Item", "tags")), { n = 5, "tags", 6, "int32", nil, "repeated" },
    "packed=false")
  check.eq(table.pack(pb.field("game.Player", "bag")), { n = 5, "bag", 7, ".game.Item", nil, "repeated" },
    "repeated message")
  check.eq(table.pack(pb.field("game.Player", "titles")), { n = 5, "titles", 13, "string", nil, "repeated" },
    "strings never pack")
  check.eq(table.pack(pb.field("game.Item", "kind")), { n = 5, "kind", 3, ".game.ItemKind", nil, "optional" },
    "enum field")
  check.eq((select(3, pb.field("game.Player", "counters"))), ".game.Player.CountersEntry", "map field type")
  check.eq(table.pack(pb.field("game.Player", "email")),
    { n = 7, "email", 10, "string", nil, "optional", "contact", 0 }, "oneof member")
  check.eq(table.pack(pb.field("game.Player", 11)), { n = 7, "phone", 11, "uint64", nil, "optional", "contact", 0 },
    "second oneof member")
  check.eq(table.pack(pb.field("game.Player", "guild")),
    { n = 7, "guild", 12, "int32", nil, "optional", "_guild", 1 }, "proto3 optional")
  check.eq(table.pack(pb.field("legacy.Settings", "packed_ids")),
    { n = 5, "packed_ids", 7, "int32", nil, "packed" }, "proto2 packed=true")
  check.eq(table.pack(pb.field("legacy.Settings", "loose_ids")), { n = 5, "loose_ids", 8, "int32", nil, "repeated" },
    "proto2 unpacked")
  check.eq(check.count(pb.field("game.Player", "nope")), 0, "unknown field")
  check.eq(check.count(pb.field("game.Player", 99)), 0, "unknown number")
end)

check.case("declared defaults in pb.field", function()
  local cases = {
    { "volume", "80" }, { "lang", "en" }, { "music", "true" }, { "color", "GREEN" }, { "scale", "1.5" },
    { "big", "-5000000000" }, { "plain", nil },
  }
  for _, c in ipairs(cases) do
    check.eq((select(4, pb.field("legacy.Settings", c[1]))), c[2], "default of " .. c[1])
  end
end)

check.case("pb.fields", function()
  local byNumber = {}
  for name, number, typename, _, label in pb.fields("game.Item") do byNumber[number] = { name, typename, label } end
  check.eq(byNumber, {
    { "id", "uint32", "optional" }, { "name", "string", "optional" }, { "kind", ".game.ItemKind", "optional" },
    { "rarity", ".game.common.Rarity", "optional" }, { "stats", "int32", "packed" },
    { "tags", "int32", "repeated" }, { "blob", "bytes", "optional" },
  }, "Item fields")
  local values = {}
  for name, number in pb.fields("legacy.Color") do values[name] = number end
  check.eq(values, { RED = 1, CRIMSON = 1, GREEN = 2, BLUE = 3 }, "enum values")
  local oneofs = {}
  for name, _, _, _, _, oneof in pb.fields("game.Player") do
    if oneof then oneofs[name] = oneof end
  end
  check.eq(oneofs, { email = "contact", phone = "contact", guild = "_guild" }, "oneof names")
end)

check.case("pb.enum", function()
  check.eq(pb.enum("game.ItemKind", "ARMOR"), 2, "name to number")
  check.eq(pb.enum("game.ItemKind", 2), "ARMOR", "number to name")
  check.eq(pb.enum(".game.Player.Status", "AWAY"), 2, "nested, leading dot")
  check.eq(pb.enum("game.Player.Status", 0), "OFFLINE", "zero value")
  check.eq(pb.enum("legacy.Color", "RED"), 1, "alias name")
  check.eq(pb.enum("legacy.Color", "CRIMSON"), 1, "other alias name")
  local aliasName = pb.enum("legacy.Color", 1)
  check.truthy(aliasName == "RED" or aliasName == "CRIMSON", "alias number gives one of its names")
  check.eq(check.count(pb.enum("game.ItemKind", "NOPE")), 0, "unknown name")
  check.eq(check.count(pb.enum("game.ItemKind", 42)), 0, "unknown number")
end)

check.case("extensions become fields of the extended message", function()
  check.eq(table.pack(pb.field("legacy.Settings", "nickname")), { n = 5, "nickname", 100, "string", nil, "optional" },
    "extension field")
  local t = pb.decode("legacy.Settings", pb.encode("legacy.Settings", { name = "n", nickname = "ace" }))
  check.eq(t.nickname, "ace", "extension round trip")
end)

check.case("a type referenced before it is loaded", function()
  check.eq(pb.load(schema("holder")), true, "holder without its import")
  -- Until Part is known it behaves as an empty message: its keys are ignored and its bytes skipped.
  local bytes = pb.encode("late.Holder", { part = { x = 5 }, n = 2 })
  local t = pb.decode("late.Holder", bytes)
  check.eq(t.n, 2, "own field")
  check.eq(type(t.part), "table", "part is an (empty) message")
  check.eq(t.part.x, nil, "unknown contents")
  local full = pb.decode("late.Holder", pb.fromhex("0A 02 08 05 10 02"))
  check.eq(full.part.x, nil, "bytes of the unknown type are skipped")
  check.eq(pb.load(schema("part")), true, "part loads")
  full = pb.decode("late.Holder", pb.fromhex("0A 02 08 05 10 02"))
  check.eq(full.part.x, 5, "now decoded")
  check.eq(pb.decode("late.Holder", pb.encode("late.Holder", { part = { x = 9 } })).part.x, 9, "and encoded")
end)

check.case("reloading a type updates it", function()
  check.eq(pb.load(schema("card_v1")), true, "v1")
  check.eq(check.count(pb.field("deck.Card", "title")), 0, "v1 has no title")
  check.eq(pb.load(schema("card_v2")), true, "v2")
  check.eq((pb.field("deck.Card", "title")), "title", "v2 field")
  local t = pb.decode("deck.Card", pb.encode("deck.Card", { cost = 3, title = "Fireball" }))
  check.eq({ t.cost, t.title }, { 3, "Fireball" }, "v2 round trip")
end)

check.case("pb.state gives each state its own database", function()
  local old = pb.state(nil)
  check.eq(type(old), "userdata", "old state")
  check.eq(check.count(pb.type("game.Player")), 0, "fresh state is empty")
  pb.option("enum_as_value")
  check.eq(pb.load(schema("game")), true, "load into fresh state")
  check.eq(pb.decode("game.Item", "\24\1").kind, 1, "option of the fresh state")
  local fresh = pb.state(old)
  check.eq(type(fresh), "userdata", "returns the replaced state")
  check.eq(pb.decode("game.Item", "\24\1").kind, "WEAPON", "first state keeps its options")
  check.eq((pb.type("legacy.Settings")), ".legacy.Settings", "first state keeps its types")
  check.eq(pb.state(), old, "current state")
  check.eq(pb.state(), old, "asking does not change it")
end)

check.case("clear a field, a type, everything", function()
  pb.clear("game.Item", "name")
  check.eq(check.count(pb.field("game.Item", "name")), 0, "field dropped")
  check.eq(pb.encode("game.Item", { name = "x", id = 1 }), "\8\1", "dropped field's key is ignored")
  check.eq(rawget(pb.decode("game.Item", "\8\1\18\1x"), "name"), nil, "dropped field is skipped")

  pb.clear("game.common.Vec2")
  check.eq(check.count(pb.type("game.common.Vec2")), 0, "type dropped")
  check.eq(pb.encode("game.Player", { pos = { x = 1 }, level = 2 }), "\24\2", "field of a dropped type skipped")
  check.eq(pb.decode("game.Player", pb.fromhex("32 05 0D 00 00 80 3F 18 02")).pos, nil, "decodes as nil")
  check.eq(pb.decode("game.Player", pb.fromhex("32 05 0D 00 00 80 3F 18 02")).level, 2, "rest still decodes")

  check.no_raise(function()
    pb.clear("no.Such")
    pb.clear("game.Item", "no_such_field")
  end, "unknown names are ignored")

  pb.clear()
  check.eq(check.count(pb.type("game.Player")), 0, "all dropped")
  local any = false
  for _ in pb.types() do any = true end
  check.eq(any, false, "no types left")
  load_all()
  check.eq(pb.decode("game.Player", pb.fromhex("32 05 0D 00 00 80 3F")).pos.x, 1.0, "reloaded after clear")
  check.eq(pb.decode("game.Item", "\18\1x").name, "x", "cleared field back")
end)

check.finish("pb_schema")
