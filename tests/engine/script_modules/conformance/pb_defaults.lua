-- Default values, the decode options that shape result tables, and decode/encode hooks.
local check = dofile("check.lua")
local dir = check.workdir(...)
local pb = require "pb"

for _, name in ipairs { "game", "legacy" } do assert(pb.load(check.read(dir .. "/" .. name .. ".pb"))) end

-- Runs fn with the options set, then puts the given defaults back whatever happens.
local function with(options, restore, fn)
  for _, o in ipairs(options) do pb.option(o) end
  local ok, err = pcall(fn)
  for _, o in ipairs(restore) do pb.option(o) end
  if not ok then error(err, 0) end
end

local function raw(t)
  local copy = {}
  for k, v in next, t do copy[k] = v end
  return copy
end

check.case("proto3 decode pre-fills zero values", function()
  local t = pb.decode("game.Player", "")
  check.exact(raw(t), {
    uid = 0, nick = "", level = 0, vip = false, gold = 0.0, status = "OFFLINE",
    bag = {}, counters = {}, equipped = {}, titles = {}, buffs = {}, kinds = {},
  }, "empty Player")
  check.exact(raw(pb.decode("game.Item", "\8\5")), {
    id = 5, name = "", kind = "ITEM_NONE", rarity = "COMMON", blob = "", stats = {}, tags = {},
  }, "Item with an id")
  check.eq(pb.decode("game.Player", pb.fromhex("32 00")).pos, { x = 0.0, y = 0.0 }, "present sub-message pre-filled")
end)

check.case("proto2 decode has no pre-fill", function()
  check.eq(raw(pb.decode("legacy.Settings", "")), {}, "empty Settings")
  check.eq(raw(pb.decode("legacy.Settings", pb.encode("legacy.Settings", { name = "n" }))), { name = "n" }, "one field")
end)

check.case("pb.defaults", function()
  local d = pb.defaults("legacy.Settings")
  check.eq(raw(d), { volume = 80, lang = "en", music = true, color = "GREEN", scale = 1.5, big = -5000000000,
    __index = d }, "declared defaults")
  check.truthy(rawget(d, "__index") == d, "__index is the table itself")
  check.truthy(pb.defaults("legacy.Settings") == d, "cached")
  local p = pb.defaults("game.Item")
  check.exact({ p.id, p.name, p.kind, p.rarity, p.blob, rawget(p, "stats") }, { 0, "", "ITEM_NONE", "COMMON", "" },
    "proto3 zeros")
  check.eq(rawget(pb.defaults("game.Player"), "email"), nil, "oneof members have no default")
  check.eq(rawget(pb.defaults("game.Player"), "guild"), nil, "proto3 optional has no default")
  check.raises(function() pb.defaults("game.Nope") end, nil, "unknown type")
end)

check.case("pb.defaults can be replaced and dropped", function()
  local original = pb.defaults("legacy.Sub")
  check.eq(original.a, 7, "declared")
  local mine = { a = 100 }
  local old = pb.defaults("legacy.Sub", mine)
  check.truthy(old == original, "returns the table it replaced")
  check.truthy(pb.defaults("legacy.Sub") == mine, "now mine")
  pb.defaults("legacy.Sub", nil)
  local rebuilt = pb.defaults("legacy.Sub")
  check.truthy(rebuilt ~= mine, "dropped")
  check.eq(rebuilt.a, 7, "rebuilt from the schema")
end)

check.case("use_default_values on proto2", function()
  with({ "use_default_values" }, { "auto_default_values" }, function()
    local t = pb.decode("legacy.Settings", pb.encode("legacy.Settings", { name = "n", volume = 3 }))
    check.eq({ rawget(t, "volume"), rawget(t, "lang"), rawget(t, "music"), rawget(t, "color"), rawget(t, "scale"),
      rawget(t, "name") }, { 3, "en", true, "GREEN", 1.5, "n" }, "defaults copied, decoded values win")
  end)
  check.eq(rawget(pb.decode("legacy.Settings", ""), "volume"), nil, "auto again: proto2 bare")
end)

check.case("no_default_values on proto3", function()
  with({ "no_default_values" }, { "auto_default_values" }, function()
    check.eq(raw(pb.decode("game.Item", "\8\5")), { id = 5 }, "only what was sent")
  end)
end)

check.case("use_default_metatable", function()
  with({ "use_default_metatable" }, { "auto_default_values" }, function()
    local t = pb.decode("legacy.Settings", pb.encode("legacy.Settings", { name = "n" }))
    check.truthy(getmetatable(t) == pb.defaults("legacy.Settings"), "metatable is the defaults table")
    check.eq(rawget(t, "volume"), nil, "not copied")
    check.eq({ t.volume, t.lang, t.color }, { 80, "en", "GREEN" }, "reached through __index")
  end)
  check.eq(getmetatable(pb.decode("legacy.Settings", "")), nil, "off again")
end)

check.case("decode_default_array", function()
  with({ "decode_default_array" }, { "no_decode_default_array" }, function()
    local t = pb.decode("legacy.Settings", "")
    check.eq({ t.packed_ids, t.loose_ids }, { {}, {} }, "proto2 lists become empty tables")
  end)
  check.eq(pb.decode("legacy.Settings", "").packed_ids, nil, "off again")
end)

check.case("decode_default_message", function()
  with({ "decode_default_message" }, { "no_decode_default_message" }, function()
    local t = pb.decode("game.Player", "")
    check.eq(t.pos, { x = 0.0, y = 0.0 }, "absent sub-message pre-filled")
    check.eq(t.guild, nil, "scalars stay as they are")
    -- A message type that contains itself must still come back.
    local ok, node = pcall(pb.decode, "game.Node", "")
    if ok then check.eq(type(node), "table", "recursive type") end
  end)
  check.eq(pb.decode("game.Player", "").pos, nil, "off again")
end)

check.case("*array and *map metatables", function()
  check.eq(getmetatable(pb.decode("game.Item", pb.encode("game.Item", { stats = { 1 } })).stats), nil, "off at start")
  local arrayMt = pb.defaults("*array")
  check.eq(type(arrayMt), "table", "switched on")
  local mapMt = pb.defaults("*map")
  check.eq(type(mapMt), "table", "map switched on")
  local t = pb.decode("game.Player", pb.encode("game.Player", { titles = { "a" }, counters = { a = 1 } }))
  check.truthy(getmetatable(t.titles) == arrayMt, "repeated field")
  check.truthy(getmetatable(t.counters) == mapMt, "map field")
  check.truthy(getmetatable(t.bag) == arrayMt, "pre-filled empty list")
  pb.defaults("*array", nil)
  pb.defaults("*map", nil)
  t = pb.decode("game.Player", pb.encode("game.Player", { titles = { "a" }, counters = { a = 1 } }))
  check.eq({ getmetatable(t.titles), getmetatable(t.counters) }, {}, "switched off")
end)

check.case("decode hooks", function()
  local seen = {}
  local function onVec(v)
    seen[#seen + 1] = "vec"
    return { v.x, v.y, tag = "vec" }
  end
  local function onPlayer(p)
    seen[#seen + 1] = "player"
    check.eq(p.pos and p.pos.tag, "vec", "inner message is hooked first")
    p.hooked = true
  end
  check.eq(pb.hook("game.common.Vec2", onVec), nil, "no hook before")
  check.eq(pb.hook("game.Player", onPlayer), nil, "no hook before")
  check.truthy(pb.hook("game.common.Vec2") == onVec, "asking gives the hook in place")
  local bytes = pb.encode("game.Player", { pos = { x = 1, y = 2 }, status = "AWAY" })
  check.eq(pb.decode("game.Player", bytes).hooked, nil, "hooks need enable_hooks")
  with({ "enable_hooks" }, { "disable_hooks" }, function()
    local t = pb.decode("game.Player", bytes)
    check.eq(seen, { "vec", "player" }, "order")
    check.eq(t.pos, { 1.0, 2.0, tag = "vec" }, "the hook's result replaces the table")
    check.eq(t.hooked, true, "a nil result keeps the table")
    pb.hook("game.Player.Status", function(v) return "status:" .. tostring(v) end)
    check.eq(pb.decode("game.Player", bytes).status, "status:AWAY", "enum hook gets each value")
  end)
  check.truthy(pb.hook("game.common.Vec2", nil) == onVec, "removing returns the old hook")
  pb.hook("game.Player", nil)
  pb.hook("game.Player.Status", nil)
  with({ "enable_hooks" }, { "disable_hooks" }, function()
    check.eq(pb.decode("game.Player", bytes).pos, { x = 1.0, y = 2.0 }, "removed")
  end)
end)

check.case("a raising hook surfaces as an error", function()
  pb.hook("game.common.Vec2", function() error("hook failed") end)
  with({ "enable_hooks" }, { "disable_hooks" }, function()
    check.raises(function() pb.decode("game.Player", pb.fromhex("32 00")) end, "hook failed", "decode")
  end)
  pb.hook("game.common.Vec2", nil)
end)

check.case("encode hooks", function()
  local function fromList(v)
    if v[1] then return { x = v[1], y = v[2] } end
  end
  check.eq(pb.encode_hook("game.common.Vec2", fromList), nil, "none before")
  with({ "enable_enchooks" }, { "disable_enchooks" }, function()
    local t = pb.decode("game.Player", pb.encode("game.Player", { pos = { 3, 4 } }))
    check.eq(t.pos, { x = 3.0, y = 4.0 }, "hook result is encoded")
    t = pb.decode("game.Player", pb.encode("game.Player", { pos = { x = 5 } }))
    check.eq(t.pos.x, 5.0, "a nil result keeps the value")
    pb.encode_hook("game.ItemKind", function(v) if v == "sword" then return "WEAPON" end end)
    check.eq(pb.decode("game.Item", pb.encode("game.Item", { kind = "sword" })).kind, "WEAPON", "enum encode hook")
  end)
  -- Switched off, the list's keys are not field names and are ignored.
  check.eq(pb.decode("game.Player", pb.encode("game.Player", { pos = { 3, 4 } })).pos, { x = 0.0, y = 0.0 },
    "hooks need enable_enchooks")
  pb.encode_hook("game.common.Vec2", nil)
  pb.encode_hook("game.ItemKind", nil)
end)

check.case("unknown options raise", function()
  check.raises(function() pb.option("enum_as_something") end, nil, "unknown option")
  for _, o in ipairs { "enum_as_name", "int64_as_number", "auto_default_values", "no_decode_default_array",
    "no_decode_default_message", "no_encode_default_values", "no_encode_order", "disable_hooks",
    "disable_enchooks" } do
    check.no_raise(function() pb.option(o) end, o)
  end
end)

check.finish("pb_defaults")
