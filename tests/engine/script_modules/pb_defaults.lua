local pb = require "pb"
local t = require "testlib"

local cases = {}

function cases.proto3_tables_are_prefilled()
    t.load_schema("game")
    local item = pb.decode("game.Item")
    t.same(item, {id = 0, name = "", kind = "KIND_NONE", tags = {}, weight = 0.0, ratio = 0.0, stackable = false,
        blob = ""})
    local p = pb.decode("game.Player", "")
    t.eq(p.weapon, nil)   -- sub-messages stay nil
    t.eq(p.email, nil)    -- oneof members get no zero value
    t.eq(p.contact, nil)
    t.same(p.bag, {})
    t.same(p.stats, {})
    t.eq(p.gold, 0)
    pb.option("enum_as_value")
    t.eq(pb.decode("game.Item").kind, 0)
end

function cases.proto2_tables_are_not_prefilled()
    t.load_schema("legacy")
    t.eq(next(pb.decode("legacy.Config", "")), nil)
    pb.option("use_default_values")
    local c = pb.decode("legacy.Config", "")
    t.eq(c.count, 10)
    t.eq(c.title, "hello")
    t.eq(c.color, "GREEN")
    t.eq(c.scale, 1.5)
    t.eq(c.enabled, true)
    t.eq(c.big, -5000000000)
    t.eq(c.plain, nil)      -- no declared default
    t.eq(c.packed_ids, nil) -- arrays only in proto3
    t.eq(c.__index, nil)
    t.eq(pb.decode("legacy.Config", pb.encode("legacy.Config", {count = 3})).count, 3)
end

function cases.default_arrays_and_messages()
    t.load_schema("legacy")
    t.load_schema("game")
    pb.option("decode_default_array")
    t.same(pb.decode("legacy.Config", "").packed_ids, {})
    pb.option("no_decode_default_array")
    pb.option("decode_default_message")
    local p = pb.decode("game.Player", "")
    t.eq(p.weapon.id, 0)
    t.eq(p.weapon.kind, "KIND_NONE")
    t.eq(type(p.mentor), "table")  -- a type that contains itself is filled one level deep
    t.eq(p.mentor.mentor, nil)
end

function cases.default_metatable()
    t.load_schema("legacy")
    pb.option("use_default_metatable")
    local c = pb.decode("legacy.Config", "")
    t.eq(rawget(c, "count"), nil)
    t.eq(c.count, 10)
    t.eq(getmetatable(c), pb.defaults("legacy.Config"))
    pb.option("no_default_values")
    t.eq(getmetatable(pb.decode("legacy.Config", "")), nil)
end

function cases.defaults_table_and_replacement()
    t.load_schema("legacy")
    t.load_schema("game")
    local d = pb.defaults("legacy.Config")
    t.eq(d.__index, d)
    t.eq(d.count, 10)
    t.eq(d.color, "GREEN")
    t.eq(d.plain, nil)
    t.eq(pb.defaults("legacy.Config"), d) -- cached
    t.eq(pb.defaults("game.Item").kind, "KIND_NONE")
    t.eq(pb.defaults("game.Player").lucky, nil) -- proto3 optional sits in a hidden oneof
    local mine = {count = 99}
    t.eq(pb.defaults("legacy.Config", mine), d)
    pb.option("use_default_values")
    t.eq(pb.decode("legacy.Config", "").count, 99)
    t.eq(pb.defaults("legacy.Config", nil), mine)
    t.eq(pb.decode("legacy.Config", "").count, 10)
    t.raises("does not exist", pb.defaults, "legacy.Nope")
    t.raises("bad argument #2", pb.defaults, "legacy.Config", 5)
end

function cases.array_and_map_metatables()
    t.load_schema("game")
    local bytes = pb.encode("game.Player", {bag = {{id = 1}}, stats = {a = 1}})
    t.eq(getmetatable(pb.decode("game.Player", bytes).bag), nil)
    local array_mt = pb.defaults("*array")
    local map_mt = pb.defaults("*map")
    local p = pb.decode("game.Player", bytes)
    t.eq(getmetatable(p.bag), array_mt)
    t.eq(getmetatable(p.stats), map_mt)
    t.eq(getmetatable(p.nick), array_mt) -- prefilled arrays too
    t.eq(pb.defaults("*array", nil), array_mt)
    t.eq(getmetatable(pb.decode("game.Player", bytes).bag), nil)
end

function cases.options_are_checked()
    t.raises("invalid option 'enum_as_nothing'", pb.option, "enum_as_nothing")
    t.raises("bad argument #1", pb.option)
    for _, name in ipairs({"enum_as_name", "int64_as_number", "auto_default_values", "no_decode_default_message",
        "no_encode_default_values", "no_encode_order", "disable_hooks", "disable_enchooks"}) do
        pb.option(name)
    end
end

return cases
