local pb = require "pb"
local t = require "testlib"

local cases = {}

local function hex(s) return pb.tohex(s) end

function cases.wire_bytes_of_scalars()
    t.load_schema("game")
    local rows = {
        {"game.Item", {id = 150}, "08 96 01"},
        {"game.Item", {id = -1}, "08 FF FF FF FF FF FF FF FF FF 01"},
        {"game.Item", {name = "hi"}, "12 02 68 69"},
        {"game.Item", {weight = 1.0}, "29 00 00 00 00 00 00 F0 3F"},
        {"game.Item", {ratio = 0.5}, "35 00 00 00 3F"},
        {"game.Item", {stackable = true}, "38 01"},
        {"game.Player", {delta = -3}, "18 05"},
        {"game.Player", {f32 = 1}, "2D 01 00 00 00"},
        {"game.Player", {sf64 = -2}, "41 FE FF FF FF FF FF FF FF"},
        {"game.Item", {tags = {1, 2, 3}}, "22 03 01 02 03"},          -- proto3 packs by default
        {"game.Player", {unpacked = {1, 2}}, "70 01 70 02"},          -- unless [packed=false]
        {"game.Item", {tags = {1, nil, 3}}, "22 01 01"},              -- a list stops at its first nil
        {"game.Player", {weapon = {id = 1}}, "52 02 08 01"},
        {"game.Player", {stats = {a = 0}}, "62 03 0A 01 61"},         -- zero map values are left out
        {"game.Player", {email = ""}, "7A 00"},                        -- oneof members are always written
        {"game.Player", {lucky = 0}, "88 01 00"},                      -- and so is proto3 optional
    }
    for _, row in ipairs(rows) do t.eq(hex(pb.encode(row[1], row[2])), row[3], row[3]) end
end

function cases.proto3_zero_values_are_skipped()
    t.load_schema("game")
    local zeros = {id = 0, name = "", stackable = false, kind = "KIND_NONE", weight = 0.0, tags = {}, blob = ""}
    t.eq(pb.encode("game.Item", zeros), "")
    pb.option("encode_default_values")
    t.eq(hex(pb.encode("game.Item", {id = 0, tags = {}})), "08 00 22 00")
end

function cases.integer_inputs_and_truncation()
    t.load_schema("game")
    local function id_of(v) return pb.decode("game.Item", pb.encode("game.Item", {id = v})).id end
    t.eq(id_of(3.0), 3)
    t.eq(id_of("0x10"), 16)
    t.eq(id_of("#-12"), -12)
    t.eq(id_of("+7"), 7)
    t.eq(id_of((1 << 32) + 7), 7)
    t.eq(id_of(0x80000000), -2147483648)
    local p = pb.decode("game.Player", pb.encode("game.Player", {level = -1, gold = "18446744073709551615"}))
    t.eq(p.level, 4294967295)
    t.eq(p.gold, -1) -- uint64 at or above 2^63 wraps negative
    t.raises("integer representation for field 'id'", pb.encode, "game.Item", {id = 3.5})
    t.raises("field 'id'", pb.encode, "game.Item", {id = "abc"})
    t.raises("integer expected for field 'id', got boolean", pb.encode, "game.Item", {id = true})
    t.raises("string expected for field 'name', got number", pb.encode, "game.Item", {name = 5})
    t.raises("number expected for field 'weight'", pb.encode, "game.Item", {weight = "heavy"})
    t.raises("number expected for field 'weight', got table", pb.encode, "game.Item", {weight = {}})
    t.raises("table expected for field 'weapon'", pb.encode, "game.Player", {weapon = 1})
    t.raises("table expected for field 'bag'", pb.encode, "game.Player", {bag = "x"})
    t.eq(pb.decode("game.Item", pb.encode("game.Item", {weight = "2.5"})).weight, 2.5)
    t.eq(pb.decode("game.Item", pb.encode("game.Item", {stackable = 0})).stackable, true) -- truthiness
end

function cases.integers_and_floats_stay_apart()
    t.load_schema("game")
    local p = pb.decode("game.Player", pb.encode("game.Player", {
        uid = math.mininteger, gold = math.maxinteger, big_delta = -5, f64 = 9, sf32 = -7,
        weapon = {weight = 2.0, ratio = 0.25, id = 2},
    }))
    t.eq(p.uid, math.mininteger)
    t.eq(p.gold, math.maxinteger)
    t.eq(p.big_delta, -5)
    t.eq(p.f64, 9)
    t.eq(p.sf32, -7)
    t.eq(p.weapon.weight, 2.0)
    t.eq(p.weapon.ratio, 0.25)
    t.eq(p.weapon.id, 2)
end

function cases.int64_string_modes()
    t.load_schema("game")
    local bytes = pb.encode("game.Player", {uid = -5000000000, gold = -1, big_delta = 3000000000, level = 7,
        f64 = 1 << 32})
    pb.option("int64_as_string")
    local p = pb.decode("game.Player", bytes)
    t.eq(p.uid, "#-5000000000")
    t.eq(p.gold, "#18446744073709551615")
    t.eq(p.big_delta, 3000000000) -- inside [-2^31, 2^32-1] stays a number
    t.eq(p.f64, "#4294967296")
    t.eq(p.level, 7)
    pb.option("int64_as_hexstring")
    p = pb.decode("game.Player", bytes)
    t.eq(p.uid, "#-0x12A05F200")
    t.eq(p.gold, "#0xFFFFFFFFFFFFFFFF")
    -- and the strings encode back to the same bytes
    t.eq(pb.encode("game.Player", p), pb.encode("game.Player", pb.decode("game.Player", bytes)))
end

function cases.nested_repeated_and_maps_round_trip()
    t.load_schema("game")
    local player = {
        uid = 42,
        weapon = {id = 3, name = "blade", kind = "KIND_SWORD", tags = {1, 2}},
        bag = {{id = 1}, {id = 2, name = "b", blob = "\0\1\2"}},
        stats = {hp = 10, mp = 0},
        items_by_id = {[5] = {id = 5, name = "five"}, [-1] = {id = 9}},
        slot_kinds = {[1] = "KIND_SWORD", [2] = "KIND_NONE"},
        kinds = {"KIND_SHIELD", 1, 7},
        nick = {"a", "b"},
        unpacked = {3, 4},
        mentor = {uid = 1, mentor = {uid = 2, weapon = {id = 8}}},
    }
    local back = pb.decode("game.Player", pb.encode("game.Player", player))
    t.eq(back.uid, 42)
    t.eq(back.weapon.kind, "KIND_SWORD")
    t.same(back.weapon.tags, {1, 2})
    t.eq(back.bag[2].blob, "\0\1\2")
    t.eq(back.bag[1].name, "")
    t.same(back.stats, {hp = 10, mp = 0})
    t.eq(back.items_by_id[5].name, "five")
    t.eq(back.items_by_id[-1].id, 9)
    t.same(back.slot_kinds, {[1] = "KIND_SWORD", [2] = "KIND_NONE"})
    t.same(back.kinds, {"KIND_SHIELD", "KIND_SWORD", 7}) -- an unknown number stays a number
    t.same(back.nick, {"a", "b"})
    t.same(back.unpacked, {3, 4})
    t.eq(back.mentor.mentor.weapon.id, 8)
end

function cases.packed_and_unpacked_input_both_decode()
    t.load_schema("game")
    t.same(pb.decode("game.Item", pb.fromhex("20 01 20 02")).tags, {1, 2})
    t.same(pb.decode("game.Player", pb.fromhex("72 02 01 02")).unpacked, {1, 2})
    t.same(pb.decode("game.Item", pb.fromhex("22 01 05 20 06")).tags, {5, 6})
end

function cases.map_entries_with_missing_parts()
    t.load_schema("game")
    t.eq(pb.decode("game.Player", pb.fromhex("62 02 10 05")).stats[""], 5)
    t.eq(pb.decode("game.Player", pb.fromhex("62 03 0A 01 61")).stats.a, 0)
    local p = pb.decode("game.Player", pb.fromhex("6A 02 08 07"))
    t.eq(type(p.items_by_id[7]), "table")
    t.eq(pb.decode("game.Player", pb.fromhex("AA 01 02 08 01")).slot_kinds[1], "KIND_NONE")
end

function cases.oneof_names_its_member()
    t.load_schema("game")
    local p = pb.decode("game.Player", pb.encode("game.Player", {email = "a@b"}))
    t.eq(p.email, "a@b")
    t.eq(p.contact, "email")
    local both = pb.encode("game.Player", {email = "a"}) .. pb.encode("game.Player", {phone = "1"})
    p = pb.decode("game.Player", both)
    t.eq(p.email, "a")
    t.eq(p.phone, "1")
    t.eq(p.contact, "phone")
    p = pb.decode("game.Player", pb.encode("game.Player", {lucky = 0}))
    t.eq(p.lucky, 0)
    t.eq(p._lucky, "lucky")
    t.eq(pb.decode("game.Player", "").lucky, nil)
end

function cases.enums_by_name_or_number()
    t.load_schema("game")
    t.load_schema("legacy")
    t.eq(pb.decode("game.Item", pb.encode("game.Item", {kind = "2"})).kind, "KIND_SHIELD")
    t.eq(pb.decode("game.Item", pb.encode("game.Item", {kind = 9})).kind, 9)
    t.raises("unknown enum value 'NOPE' for field 'kind'", pb.encode, "game.Item", {kind = "NOPE"})
    t.raises("field 'kind'", pb.encode, "game.Item", {kind = true})
    t.eq(pb.decode("legacy.Config", pb.encode("legacy.Config", {alias = "FIRST"})).alias, "PRIMARY")
    pb.option("enum_as_value")
    t.eq(pb.decode("game.Item", pb.encode("game.Item", {kind = "KIND_SWORD"})).kind, 1)
end

function cases.decode_in_place_appends_and_merges()
    t.load_schema("game")
    local target = {tags = {9}, name = "keep"}
    local result = pb.decode("game.Item", pb.encode("game.Item", {tags = {1}, id = 3}), target)
    t.eq(result, target)
    t.same(target.tags, {9, 1})
    t.eq(target.name, "keep")
    t.eq(target.id, 3)
    local twice = pb.encode("game.Player", {weapon = {id = 1}}) .. pb.encode("game.Player", {weapon = {name = "n"}})
    local p = pb.decode("game.Player", twice)
    t.eq(p.weapon.id, 1)
    t.eq(p.weapon.name, "n")
end

function cases.proto2_writes_every_present_field()
    t.load_schema("legacy")
    t.eq(hex(pb.encode("legacy.Config", {plain = 0})), "38 00")
    t.eq(hex(pb.encode("legacy.Config", {packed_ids = {1, 2}, ids = {3}})), "42 02 01 02 48 03")
    local c = pb.decode("legacy.Config", pb.encode("legacy.Config", {key = "k", child = {count = 1}, ext_level = 7}))
    t.eq(c.key, "k")
    t.eq(c.child.count, 1)
    t.eq(c.ext_level, 7) -- an extension reads as an ordinary field
end

function cases.encode_order_is_by_field_number()
    t.load_schema("game")
    pb.option("encode_order")
    t.eq(hex(pb.encode("game.Item", {stackable = true, name = "a", id = 1})), "08 01 12 01 61 38 01")
end

function cases.bad_arguments_raise()
    t.load_schema("game")
    t.raises("does not exist", pb.encode, "game.Nope", {})
    t.raises("does not exist", pb.decode, "game.Nope", "")
    t.raises("not a message type", pb.encode, "game.Kind", {})
    t.raises("bad argument #2", pb.encode, "game.Item", "x")
    t.raises("bad argument #2", pb.decode, "game.Item", {})
    t.raises("bad argument #3", pb.decode, "game.Item", "", "x")
    t.raises("bad argument #3", pb.encode, "game.Item", {}, "x")
end

function cases.list_values_split_by_other_fields_land_in_one_list()
    t.load_schema("game")
    local e = function(v) return pb.encode("game.Player", v) end
    -- unpacked values, map entries and messages of one field, with other fields between them
    local bytes = e({unpacked = {1, 2}}) .. e({level = 3}) .. e({unpacked = {4}, stats = {a = 1}}) ..
        e({bag = {{id = 1}}}) .. e({stats = {b = 2}, nick = {"x"}}) .. e({bag = {{id = 2}, {id = 3}}})
    local p = pb.decode("game.Player", bytes)
    t.same(p.unpacked, {1, 2, 4})
    t.same(p.stats, {a = 1, b = 2})
    t.eq(#p.bag, 3)
    t.eq(p.bag[3].id, 3)
    t.eq(p.level, 3)
    -- packed, unpacked and packed again for one field
    t.same(pb.decode("game.Item", pb.fromhex("22 02 01 02 20 03 22 01 04")).tags, {1, 2, 3, 4})
    -- in place: each kind of list appends to the one the table has
    local target = {unpacked = {0}, bag = {{id = 9}}, stats = {z = 26}}
    pb.decode("game.Player", bytes, target)
    t.same(target.unpacked, {0, 1, 2, 4})
    t.eq(#target.bag, 4)
    t.same(target.stats, {z = 26, a = 1, b = 2})
end

function cases.decoded_tables_follow_the_defaults_table_and_hooks()
    t.load_schema("game")
    local d = pb.defaults("game.Item")
    d.name = "unnamed" -- a script may change the cached defaults
    local item = pb.decode("game.Item", pb.encode("game.Item", {id = 1}))
    t.eq(item.name, "unnamed")
    t.eq(item.id, 1)
    d.name = nil
    t.eq(rawget(pb.decode("game.Item", ""), "name"), nil)
    -- a hook that switches list metatables on mid-decode: the lists decoded after it get them
    pb.option("enable_hooks")
    local mt
    pb.hook("game.Item", function() mt = mt or pb.defaults("*array") end)
    local p = pb.decode("game.Player", pb.encode("game.Player", {weapon = {id = 1}, nick = {"a"}}))
    t.eq(getmetatable(p.nick), mt)
    t.eq(getmetatable(p.weapon.tags), nil)
    pb.hook("game.Item", nil)
    pb.defaults("*array", nil)
end

function cases.encodes_in_a_row_follow_the_schema_and_write_nested_types_alike()
    t.load_schema("game")
    -- the type named by the last call is looked up again once the schema changes
    t.eq(hex(pb.encode("game.Item", {id = 1})), "08 01")
    pb.clear("game.Item")
    t.raises("does not exist", pb.encode, "game.Item", {id = 1})
    t.load_schema("game")
    t.eq(hex(pb.encode("game.Item", {id = 2})), "08 02")
    -- a type written many times in one call, and one nesting itself, as when written alone
    local function record(v) return string.char(0x9A, 0x01, #v) .. v end -- Player.mentor (19), short
    local items = {{id = 1, kind = "KIND_SWORD", tags = {5}}, {id = 2, kind = "KIND_SHIELD", name = "s"}}
    local inner = {uid = 1, bag = items, slot_kinds = {[1] = "KIND_SWORD"}}
    local middle = {uid = 2, mentor = inner, bag = items}
    local bytes = pb.encode("game.Player", {mentor = middle})
    t.eq(hex(bytes), hex(record(pb.encode("game.Player", {uid = 2, bag = items}) ..
        record(pb.encode("game.Player", inner)))))
    -- a long encode, then short ones: each result holds its own bytes only
    t.eq(#pb.encode("game.Item", {name = string.rep("x", 5000)}), 5003)
    t.eq(hex(pb.encode("game.Item", {id = 3})), "08 03")
    local buffer = require("pb.buffer").new()
    pb.encode("game.Item", {id = 4}, buffer)
    t.eq(buffer:tohex(), "08 04")
end

return cases
