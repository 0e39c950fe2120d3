local pb = require "pb"
local t = require "testlib"

local cases = {}

local function pack(...) return {n = select("#", ...), ...} end

function cases.type_lookup()
    t.load_schema("game")
    t.same(pack(pb.type("game.Item")), pack(".game.Item", "Item", "message"))
    t.same(pack(pb.type(".game.Kind")), pack(".game.Kind", "Kind", "enum"))
    t.same(pack(pb.type("game.Player.StatsEntry")), pack(".game.Player.StatsEntry", "StatsEntry", "map"))
    t.eq(select("#", pb.type("game.Nope")), 0)
    local seen = {}
    for full, base, kind in pb.types() do seen[full] = base .. ":" .. kind end
    t.eq(seen[".game.Item"], "Item:message")
    t.eq(seen[".game.Kind"], "Kind:enum")
end

function cases.field_tuples()
    t.load_schema("game")
    t.load_schema("legacy")
    local rows = {
        {{"game.Item", "id"}, pack("id", 1, "int32", nil, "optional")},
        {{"game.Item", 4}, pack("tags", 4, "int32", nil, "packed")},
        {{"game.Player", "weapon"}, pack("weapon", 10, ".game.Item", nil, "optional")},
        {{"game.Player", "unpacked"}, pack("unpacked", 14, "int32", nil, "repeated")},
        {{"game.Player", "stats"}, pack("stats", 12, ".game.Player.StatsEntry", nil, "repeated")},
        {{"game.Player", "phone"}, pack("phone", 16, "string", nil, "optional", "contact", 0)},
        {{"game.Player", "lucky"}, pack("lucky", 17, "int32", nil, "optional", "_lucky", 1)},
        {{"game.Player", "kinds"}, pack("kinds", 18, ".game.Kind", nil, "packed")},
        {{"legacy.Config", "count"}, pack("count", 1, "int32", "10", "optional")},
        {{"legacy.Config", "title"}, pack("title", 2, "string", "hello", "optional")},
        {{"legacy.Config", "color"}, pack("color", 3, ".legacy.Color", "GREEN", "optional")},
        {{"legacy.Config", "packed_ids"}, pack("packed_ids", 8, "int32", nil, "packed")},
        {{"legacy.Config", "ext_level"}, pack("ext_level", 100, "int32", nil, "optional")},
    }
    for _, row in ipairs(rows) do
        t.same(pack(pb.field(row[1][1], row[1][2])), row[2], row[1][1] .. "." .. tostring(row[1][2]))
    end
    t.eq(select("#", pb.field("game.Item", "nope")), 0)
    t.eq(select("#", pb.field("game.Item", 99)), 0)
    t.eq(select("#", pb.field("game.Nope", "id")), 0)
end

function cases.fields_and_enum_values()
    t.load_schema("game")
    local names = {}
    for name, number, typename in pb.fields("game.Item") do names[#names + 1] = name .. "=" .. number .. ":" .. typename end
    t.eq(table.concat(names, " "),
        "id=1:int32 name=2:string kind=3:.game.Kind tags=4:int32 weight=5:double ratio=6:float stackable=7:bool blob=8:bytes")
    local values = {}
    for name, number in pb.fields("game.Kind") do values[#values + 1] = name .. "=" .. number end
    t.eq(table.concat(values, " "), "KIND_NONE=0 KIND_SWORD=1 KIND_SHIELD=2")
    t.eq(pb.enum("game.Kind", "KIND_SWORD"), 1)
    t.eq(pb.enum("game.Kind", 2), "KIND_SHIELD")
    t.eq(select("#", pb.enum("game.Kind", 9)), 0)
    t.eq(select("#", pb.enum("game.Kind", "NOPE")), 0)
    t.raises("does not exist", pb.fields, "game.Nope")
end

function cases.clear_types_and_fields()
    t.load_schema("game")
    local with_weapon = pb.encode("game.Player", {uid = 1, weapon = {id = 2}})
    pb.clear("game.Item", "name")
    t.eq(select("#", pb.field("game.Item", "name")), 0)
    t.eq(pb.encode("game.Item", {name = "x", id = 1}), pb.encode("game.Item", {id = 1}))
    pb.clear(".game.Item")
    t.eq(select("#", pb.type("game.Item")), 0)
    -- fields of a cleared type are skipped both ways
    t.eq(pb.encode("game.Player", {uid = 1, weapon = {id = 2}, bag = {{id = 3}}}), pb.encode("game.Player", {uid = 1}))
    local p = pb.decode("game.Player", with_weapon)
    t.eq(p.uid, 1)
    t.eq(p.weapon, nil)
    pb.clear("game.NeverLoaded")
    pb.clear("game.Player", "no_such_field")
    t.load_schema("game") -- loading again brings it back
    t.eq(pb.decode("game.Player", with_weapon).weapon.id, 2)
    pb.clear()
    t.eq(select("#", pb.type("game.Player")), 0)
end

function cases.missing_types_act_as_empty_messages()
    t.load_schema("holder") -- built without its import
    t.eq(select(3, pb.field("holder.Holder", "inner")), ".shared.Shared")
    t.eq(pb.tohex(pb.encode("holder.Holder", {inner = {value = 5}, count = 1})), "0A 00 10 01")
    local h = pb.decode("holder.Holder", pb.fromhex("0A 02 08 05 10 01"))
    t.same(h.inner, {})
    t.load_schema("shared")
    t.eq(pb.tohex(pb.encode("holder.Holder", {inner = {value = 5}})), "0A 02 08 05")
    t.eq(pb.decode("holder.Holder", pb.fromhex("0A 02 08 05")).inner.value, 5)
end

function cases.reloading_updates_a_type()
    t.load_schema("descriptor")
    local function version(field)
        return pb.encode("google.protobuf.FileDescriptorSet", {file = {{
            name = "upd.proto", package = "upd", syntax = "proto3",
            message_type = {{name = "M", field = {{name = field, number = 1, label = "LABEL_OPTIONAL",
                type = "TYPE_STRING"}}}},
        }}})
    end
    assert(pb.load(version("first")))
    t.eq(pb.decode("upd.M", pb.fromhex("0A 01 61")).first, "a")
    assert(pb.load(version("second")))
    t.eq(select("#", pb.field("upd.M", "first")), 0)
    t.eq(pb.decode("upd.M", pb.fromhex("0A 01 61")).second, "a")
end

function cases.states_are_separate()
    t.load_schema("game")
    pb.option("enum_as_value")
    local first = pb.state()
    t.eq(pb.state(nil), first)
    t.eq(select("#", pb.type("game.Item")), 0)   -- a fresh state with default options
    t.eq(pb.defaults("*array") ~= nil, true)
    local second = pb.state()
    t.eq(pb.state(first), second)
    t.eq(pb.decode("game.Item", pb.encode("game.Item", {kind = 1})).kind, 1)
    t.raises("bad argument #1", pb.state, {})
end

return cases
