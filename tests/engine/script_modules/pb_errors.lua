local pb = require "pb"
local t = require "testlib"

local cases = {}

function cases.malformed_bytes_raise_with_field_and_offset()
    t.load_schema("game")
    local rows = {
        {"game.Item", "08 96", "invalid varint for field 'id' at offset 0"},
        {"game.Item", "38 01 08 FF FF FF FF FF FF FF FF FF FF 01", "invalid varint for field 'id' at offset 2"},
        {"game.Item", "0A 01 01", "type mismatch for field 'id' at offset 0"},
        {"game.Item", "12 05 61 62", "invalid length for field 'name' at offset 0"},
        {"game.Item", "22 02 01", "invalid length for field 'tags' at offset 0"},
        {"game.Item", "22 01 FF", "invalid varint for field 'tags' at offset 2"},
        {"game.Player", "2D 01 02", "truncated fixed32 for field 'f32' at offset 0"},
        {"game.Player", "52 03 08 01", "invalid length for field 'weapon' at offset 0"},
        {"game.Player", "52 02 12 05", "invalid length for field 'name' at offset 2"},
        {"game.Player", "62 02 0A 05", "invalid length for field 'key' at offset 2"},
        {"game.Player", "62 01 08", "type mismatch for field 'key' at offset 2"},
        {"game.Player", "12 01", "type mismatch for field 'gold'"},
        {"game.Item", "00", "invalid tag at offset 0"},
        {"game.Item", "9E 06 00", "invalid unknown field at offset 0"},
        {"game.Item", "A3 06", "invalid unknown field at offset 0"},   -- a group that never ends
        {"game.Item", "0C", "type mismatch for field 'id'"},            -- end-group wire type
        {"game.Item", "FF FF FF FF FF FF", "invalid tag at offset 0"},
    }
    for _, row in ipairs(rows) do
        local err = t.raises("", pb.decode, row[1], pb.fromhex(row[2]))
        assert(tostring(err):find(row[3], 1, true), string.format("%s: %q", row[2], tostring(err)))
    end
end

function cases.overlong_forms_read_as_protobuf_reads_them()
    t.load_schema("game")
    local rows = {
        {"08 FF FF FF FF FF FF FF FF FF 7F", -1},   -- ten bytes: the bits past 64 are dropped
        {"88 80 80 80 80 00 05", 5},                -- a tag of six bytes keeps its low 32 bits
        {"08 85 80 80 80 80 80 80 80 80 00", 5},    -- padded with continuation bytes
        {"22 03 01 02 03 08 07 22 01 04", 7},       -- a length ending at a packed list's own limit
    }
    for _, row in ipairs(rows) do
        t.eq(pb.decode("game.Item", pb.fromhex(row[1])).id, row[2])
    end
    t.eq(#pb.decode("game.Item", pb.fromhex("22 03 01 02 03 08 07 22 01 04")).tags, 4)
end

function cases.unknown_fields_are_skipped()
    t.load_schema("game")
    local bytes = pb.fromhex("A0 06 01 A2 06 02 61 62 A5 06 01 02 03 04 A9 06 01 02 03 04 05 06 07 08 A3 06 08 01 A4 06")
        .. pb.encode("game.Item", {id = 5})
    local item = pb.decode("game.Item", bytes)
    t.eq(item.id, 5)
    t.eq(item[100], nil)
end

function cases.deep_nesting_is_refused()
    t.load_schema("game")
    local bytes = ""
    for _ = 1, 200 do bytes = "\x9A\x01" .. t.varint(#bytes) .. bytes end
    t.raises("nested too deep", pb.decode, "game.Player", bytes)
    local shallow = ""
    for _ = 1, 50 do shallow = "\x9A\x01" .. t.varint(#shallow) .. shallow end
    t.eq(type(pb.decode("game.Player", shallow).mentor.mentor), "table")
    local deep = {}
    local cur = deep
    for _ = 1, 200 do
        cur.mentor = {}
        cur = cur.mentor
    end
    t.raises("nested too deep", pb.encode, "game.Player", deep)
    local cycle = {}
    cycle.mentor = cycle
    t.raises("nested too deep", pb.encode, "game.Player", cycle)
    local groups = string.rep("\xA3\x06", 5000)
    t.raises("invalid unknown field", pb.decode, "game.Item", groups)
end

function cases.load_reports_bad_bytes_without_raising()
    local good = t.read(DESCRIPTORS .. "/game.pb")
    local ok, pos = pb.load(good:sub(1, #good - 3))
    t.eq(ok, false)
    assert(math.type(pos) == "integer" and pos >= 1 and pos <= #good, tostring(pos))
    ok, pos = pb.load("\x0a\x05abc")
    t.eq(ok, false)
    t.eq(pos, 3)
    ok, pos = pb.load("\x0a\x80")
    t.eq(ok, false)
    ok, pos = pb.load("")
    t.eq(ok, true)
    t.eq(pos, 1)
    ok, pos = pb.load(good)
    t.eq(ok, true)
    t.eq(pos, #good + 1)
    t.raises("bad argument #1", pb.load, {})
end

function cases.load_refuses_inconsistent_descriptors()
    t.load_schema("descriptor")
    local function file_set(fields)
        return pb.encode("google.protobuf.FileDescriptorSet", {file = {{
            name = "bad.proto", package = "bad", syntax = "proto3",
            message_type = {{name = "M", field = fields}},
        }}})
    end
    local ok, pos, message = pb.load(file_set({
        {name = "a", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32"},
        {name = "b", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32"},
    }))
    t.eq(ok, false)
    t.eq(math.type(pos), "integer")
    assert(message:find("bad.proto"), message)
    t.eq(pb.type("bad.M"), nil)
    ok = pb.load(file_set({{name = "a", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32"}}))
    t.eq(ok, true)
    t.eq(select(2, pb.type("bad.M")), "M")
end

function cases.loadfile_reports_open_failures()
    local value, message, code = pb.loadfile(SCRATCH .. "/missing/schema.pb")
    t.eq(value, nil)
    assert(message:find("schema.pb"), message)
    t.eq(math.type(code), "integer")
    t.eq(pb.loadfile(DESCRIPTORS .. "/game.pb"), true)
    t.eq(select(3, pb.type("game.Item")), "message")
end

return cases
