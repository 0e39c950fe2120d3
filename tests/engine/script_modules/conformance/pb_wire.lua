-- Raw wire helpers: hex, buffers and slices for hand-built frames, pack/unpack, and pb.io files.
local check = dofile("check.lua")
local dir = check.workdir(...)
local pb = require "pb"
local buffer = require "pb.buffer"
local slice = require "pb.slice"
local pbio = require "pb.io"

assert(pb.load(check.read(dir .. "/game.pb")))

check.case("tohex, fromhex, result", function()
  check.eq(pb.tohex("\10\3\1"), "0A 03 01", "tohex")
  check.eq(pb.tohex(""), "", "empty")
  check.eq(pb.fromhex("0A 03 01"), "\10\3\1", "fromhex with spaces")
  check.eq(pb.fromhex("0a0301"), "\10\3\1", "fromhex lower case, no spaces")
  local all = {}
  for i = 0, 255 do all[#all + 1] = string.char(i) end
  all = table.concat(all)
  check.eq(pb.fromhex(pb.tohex(all)), all, "every byte round trips")
  check.eq(pb.result("abcdef", 2, 4), "bcd", "substring")
  check.eq(pb.result("abcdef"), "abcdef", "whole")
  check.eq(pb.result("abcdef", -2), "ef", "from the end")
end)

check.case("encode into a buffer, decode from buffers and slices", function()
  local b = buffer.new()
  local r = pb.encode("game.Item", { id = 1 }, b)
  check.truthy(r == b, "returns the buffer")
  pb.encode("game.Item", { id = 2 }, b)
  check.eq(b:result(), "\8\1\8\2", "appended")
  check.eq(b:tohex(), "08 01 08 02", "buffer tohex")
  check.eq(pb.decode("game.Item", b).id, 2, "decode a buffer: last value wins")
  check.eq(pb.decode("game.Item", slice.new("\8\7")).id, 7, "decode a slice")
  check.eq(pb.tohex(b), "08 01 08 02", "pb.tohex of a buffer")
end)

check.case("buffer:pack and slice:unpack", function()
  local b = buffer.new()
  b:pack("v", 150)
  check.eq(b:result(), "\150\1", "varint")
  b = buffer.new()
  b:pack("vdq", 1, 2, 3)
  check.eq(b:tohex(), "01 02 00 00 00 03 00 00 00 00 00 00 00", "varint, fixed32, fixed64")
  b = buffer.new()
  b:pack("sbjJ", "hi", true, -1, -2)
  check.eq(b:tohex(), "02 68 69 01 01 03", "bytes, bool, sint32, sint64")
  b = buffer.new()
  b:pack("fF", 1.0, 1.0)
  check.eq(b:tohex(), "00 00 80 3F 00 00 00 00 00 00 F0 3F", "float, double")

  local s = slice.new(pb.fromhex("01 02 00 00 00 03 00 00 00 00 00 00 00"))
  check.eq(table.pack(s:unpack("vdq")), { n = 3, 1, 2, 3 }, "unpack what was packed")
  s = slice.new(pb.fromhex("02 68 69 01 01 03"))
  check.eq(table.pack(s:unpack("sbjJ")), { n = 4, "hi", true, -1, -2 }, "bytes, bool, zigzag")
  s = slice.new(pb.fromhex("00 00 80 3F 00 00 00 00 00 00 F0 3F"))
  check.exact(table.pack(s:unpack("fF")), { n = 2, 1.0, 1.0 }, "floats")
end)

check.case("a hand-built message decodes as the schema says", function()
  -- Player{ level = 3, pos = { x = 1.0 } }, built field by field.
  local inner = buffer.new()
  inner:pack("vf", (1 << 3) | 5, 1.0)
  local b = buffer.new()
  b:pack("vv", (3 << 3) | 0, 3)
  b:pack("vs", (6 << 3) | 2, inner:result())
  local t = pb.decode("game.Player", b:result())
  check.eq({ t.level, t.pos.x }, { 3, 1.0 }, "decoded")
end)

check.case("slices walk into sub-messages", function()
  local bytes = pb.encode("game.Player", { pos = { x = 1.0, y = 2.0 } })
  local s = slice.new(bytes)
  check.eq(s:unpack("v"), (6 << 3) | 2, "tag of pos")
  s:enter()
  local fields = {}
  while true do
    local tag = s:unpack("v")
    if not tag then break end
    fields[tag >> 3] = s:unpack("f")
  end
  s:leave()
  check.eq(fields, { 1.0, 2.0 }, "fields inside")
  check.eq(s:unpack("v"), nil, "end of the outer message")
end)

check.case("unpacking past the end does not read beyond the data", function()
  for _, case in ipairs { { "\1", "d" }, { "\1\2\3", "q" }, { "\5ab", "s" }, { "\255", "v" }, { "\3", "c" } } do
    local s = slice.new(case[1])
    local ok, r = pcall(s.unpack, s, case[2], 3)
    check.truthy(not ok or r == nil or #tostring(r) <= #case[1], "short input for " .. case[2])
  end
end)

check.case("pack and unpack by field order", function()
  local bytes = pb.pack("game.Envelope", "chat", "hello", 3)
  check.eq(pb.tohex(bytes), "0A 04 63 68 61 74 12 05 68 65 6C 6C 6F 18 03", "fields in number order")
  check.eq(table.pack(pb.unpack("game.Envelope", bytes)), { n = 3, "chat", "hello", 3 }, "unpacked")
  check.eq(pb.decode("game.Envelope", bytes), { kind = "chat", body = "hello", seq = 3 }, "same as encode")
end)

check.case("pb.io dump and read", function()
  local path = dir .. "/pb_wire_io.bin"
  local bytes = pb.encode("game.Envelope", { kind = "k", body = "\0\1\2\255", seq = 9 })
  pbio.dump(path, bytes)
  check.eq(check.read(path), bytes, "dump writes the bytes")
  check.eq(pbio.read(path), bytes, "read gives them back")
  pbio.dump(path, "a", "b")
  check.eq(pbio.read(path), "ab", "several pieces")
  os.remove(path)
  local ok, r = pcall(pbio.read, dir .. "/no/such/file.bin")
  check.truthy(not ok or r == nil, "a missing file raises or gives nil")
end)

check.case("tags of every width, up to the largest field number", function()
  assert(require("protoc"):load([[syntax = "proto3"; package wide; message Tags { int32 a = 15; int32 b = 16;
    int32 c = 2047; int32 d = 2048; int32 e = 262143; int32 f = 262144; repeated int32 p = 536870910;
    int32 g = 536870911; }]]))
  local bytes = pb.encode("wide.Tags", { a = 1, b = 1, c = 1, d = 1, e = 1, f = 1, p = { 1, 2 }, g = 1 })
  check.eq(pb.tohex(bytes),
    "78 01 80 01 01 F8 7F 01 80 80 01 01 F8 FF 7F 01 80 80 80 01 01 F2 FF FF FF 0F 02 01 02 F8 FF FF FF 0F 01",
    "one to five tag bytes")
end)

check.finish("pb_wire")
