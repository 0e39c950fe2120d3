local pb = require "pb"
local t = require "testlib"

local cases = {}

function cases.decode_hooks_run_inner_first_and_may_replace()
    t.load_schema("game")
    local order = {}
    pb.hook("game.Item", function(item) order[#order + 1] = "Item" item.seen = true end)
    pb.hook("game.Player", function() order[#order + 1] = "Player" end)
    pb.hook("game.Kind", function(kind) return "K:" .. kind end)
    local bytes = pb.encode("game.Player", {weapon = {id = 1, kind = "KIND_SWORD"}})
    t.eq(pb.decode("game.Player", bytes).weapon.seen, nil) -- hooks need their option
    pb.option("enable_hooks")
    local p = pb.decode("game.Player", bytes)
    t.eq(p.weapon.seen, true)
    t.eq(p.weapon.kind, "K:KIND_SWORD")
    t.eq(table.concat(order, ","), "Item,Player")
    local replacement = function() return "replaced" end
    local previous = pb.hook("game.Player", replacement)
    t.eq(type(previous), "function")
    t.eq(pb.hook("game.Player"), replacement)
    t.eq(pb.decode("game.Player", bytes), "replaced")
    t.eq(pb.hook("game.Player", nil), replacement)
    t.raises("does not exist", pb.hook, "game.Nope", print)
    t.raises("bad argument #2", pb.hook, "game.Item", 5)
end

function cases.encode_hooks_rewrite_values()
    t.load_schema("game")
    pb.encode_hook("game.Item", function(item) return {id = item.id * 2} end)
    pb.encode_hook("game.Kind", function(kind) if kind == "shield" then return "KIND_SHIELD" end end)
    local input = {weapon = {id = 2, kind = "shield"}, kinds = {"shield", 1}}
    t.raises("unknown enum value 'shield'", pb.encode, "game.Player", input)
    pb.option("enable_enchooks")
    local p = pb.decode("game.Player", pb.encode("game.Player", input))
    t.eq(p.weapon.id, 4)
    t.eq(p.weapon.kind, "KIND_NONE") -- the hook's table has no kind
    t.same(p.kinds, {"KIND_SHIELD", "KIND_SWORD"})
end

function cases.hook_errors_come_back_as_lua_errors()
    t.load_schema("game")
    pb.option("enable_hooks")
    pb.hook("game.Item", function() error({code = 7}) end)
    local ok, err = pcall(pb.decode, "game.Player", pb.encode("game.Player", {weapon = {id = 1}}))
    t.eq(ok, false)
    t.eq(err.code, 7) -- the error value itself, not a copy of its text
    pb.hook("game.Item", function() error("boom") end)
    t.raises("boom", pb.decode, "game.Item", "")
end

function cases.hooks_that_change_the_schema_do_not_pull_it_away()
    t.load_schema("game")
    pb.option("enable_hooks")
    pb.option("enable_enchooks")
    pb.hook("game.Item", function() pb.clear() collectgarbage() end)
    local p = pb.decode("game.Player", pb.encode("game.Player", {bag = {{id = 1}, {id = 2}}, uid = 3}))
    t.eq(p.bag[2].id, 2)
    t.eq(p.uid, 3)
    t.load_schema("game")
    pb.encode_hook("game.Item", function(item) pb.state(nil) collectgarbage() return item end)
    local bytes = pb.encode("game.Player", {bag = {{id = 1}, {id = 2}}, stats = {a = 1}})
    t.eq(#bytes > 0, true)
end

function cases.hex_and_substrings()
    t.eq(pb.tohex("\1\2\255"), "01 02 FF")
    t.eq(pb.tohex(""), "")
    t.eq(pb.fromhex("01 02 ff\n0A"), "\1\2\255\10")
    t.raises("invalid hex", pb.fromhex, "zz")
    t.raises("invalid hex", pb.fromhex, "123")
    t.eq(pb.result("hello", 2, 3), "el")
    t.eq(pb.result("hello", -3), "llo")
    t.eq(pb.result("hello"), "hello")
    t.eq(pb.result("hello", 4, 2), "")
end

function cases.positional_pack_and_unpack()
    t.load_schema("game")
    local bytes = pb.pack("game.Item", 5, "sword", "KIND_SWORD")
    local item = pb.decode("game.Item", bytes)
    t.eq(item.id, 5)
    t.eq(item.name, "sword")
    local id, name, kind, tags, weight = pb.unpack("game.Item", bytes)
    t.eq(id, 5)
    t.eq(name, "sword")
    t.eq(kind, "KIND_SWORD")
    t.same(tags, {})
    t.eq(weight, 0.0)
end

function cases.buffers_and_slices()
    t.load_schema("game")
    local buffer = require "pb.buffer"
    local slice = require "pb.slice"
    local b = buffer.new()
    t.eq(pb.encode("game.Item", {id = 1}, b), b)
    pb.encode("game.Item", {id = 2}, b)
    t.eq(b:result(), "\8\1\8\2")
    t.eq(#b, 4)
    t.eq(b:tohex(), "08 01 08 02")
    t.eq(pb.decode("game.Item", b).id, 2)
    b:reset()
    b:pack("v s i j d F b", 150, "hi", -1, -1, 7, 0.5, true)
    t.eq(b:tohex(), "96 01 02 68 69 FF FF FF FF FF FF FF FF FF 01 01 07 00 00 00 00 00 00 00 00 00 E0 3F 01")
    local s = slice.new(b)
    local v, str, i, j, d, f, flag = s:unpack("v s i j d F b")
    t.same({v, str, i, j, d, f, flag}, {150, "hi", -1, -1, 7, 0.5, true})
    t.eq(s:unpack("v"), nil)
    local cut = slice.new("\255")
    t.raises("invalid varint value at offset 1", cut.unpack, cut, "v")
    local nested = slice.new(pb.encode("game.Player", {weapon = {id = 5}}))
    t.eq(nested:unpack("v"), 0x52)
    nested:enter()
    t.eq(nested:level(), 2)
    t.eq(pb.decode("game.Item", nested).id, 5)
    local tag, value = nested:unpack("vv")
    t.eq(tag, 8)
    t.eq(value, 5)
    nested:leave()
    t.eq(#nested, 0)
    t.raises("invalid formater: '?'", b.pack, b, "?", 1)
    t.raises("bad argument #1", b.result, {})
end

function cases.scalar_conversions()
    local conv = require "pb.conv"
    t.eq(conv.encode_sint32(-1), 1)
    t.eq(conv.decode_sint32(1), -1)
    t.eq(conv.encode_sint64(math.mininteger), -1)
    t.eq(conv.decode_sint64(3), -2)
    t.eq(conv.encode_int32((1 << 32) + 5), 5)
    t.eq(conv.encode_uint32(-1), 4294967295)
    t.eq(conv.decode_float(conv.encode_float(0.5)), 0.5)
    t.eq(conv.encode_float(1.0), 0x3F800000)
    t.eq(conv.decode_double(conv.encode_double(1.25)), 1.25)
    pb.option("int64_as_string")
    t.eq(conv.encode_double(-1.0), "#13830554455654793216")
    t.raises("bad argument #1", conv.encode_int32, {})
end

function cases.binary_files_and_checked_pointers()
    t.load_schema("game")
    local io_ = require "pb.io"
    local path = SCRATCH .. "/pb_io.bin"
    t.eq(io_.dump(path, "ab", "\0cd"), true)
    t.eq(io_.read(path), "ab\0cd")
    local value, message, code = io_.read(SCRATCH .. "/missing/pb_io.bin")
    t.eq(value, nil)
    assert(message:find("pb_io.bin"), message)
    t.eq(math.type(code), "integer")
    local unsafe = require "pb.unsafe"
    t.raises("userdata expected, got nil", unsafe.decode, "game.Item", nil, 0)
    -- Only pointers that touserdata handed out are read, and only within their string.
    t.raises("pointer not handed out", unsafe.slice, require("rapidjson").null, 1)
    local p = unsafe.touserdata("\8\5")
    t.eq(unsafe.decode("game.Item", p, 2).id, 5)
    t.raises("length out of range", unsafe.decode, "game.Item", p, 3)
end

return cases
