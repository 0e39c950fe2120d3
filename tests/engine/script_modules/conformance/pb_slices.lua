-- The raw wire submodules on their own: each loads without "pb" required first; buffers and slices as the
-- module tables, constructors, pack and unpack formats, cursors and views; the raw-pointer forms.
local check = dofile("check.lua")
local dir = check.workdir(...)

-- Before anything requires "pb".
local buffer = require "pb.buffer"
local slice = require "pb.slice"
local conv = require "pb.conv"
local pbio = require "pb.io"
local unsafe = require "pb.unsafe"

local function hex(s) return (s:gsub(".", function(c) return string.format("%02X", c:byte()) end)) end

check.case("submodules load on their own", function()
  check.eq(package.loaded.pb, nil, "pb not required yet")
  for name, m in pairs { buffer = buffer, slice = slice, conv = conv, io = pbio, unsafe = unsafe } do
    check.eq(type(m), "table", name)
  end
  check.eq(conv.encode_sint32(-1), 1, "conv works without pb")

  check.eq(buffer.new("ab"):result(), "ab", "buffer works without pb")
end)

check.case("module tables are callable as new; new and reset concatenate", function()
  check.eq(buffer("\1\2"):tohex(), "01 02", "buffer(data)")
  check.eq(buffer():result(), "", "buffer()")
  local b = buffer.new("ab", buffer("cd"), slice("xefx", 2, 3))
  check.eq(b:result(), "abcdef", "strings, buffers and slices")
  check.eq(#b, 6, "#b")
  b:reset("x", "y")
  check.eq(b:result(), "xy", "reset with values")
  b:reset(b, b)
  check.eq(b:result(), "xyxy", "reset from itself")
  b:reset()
  check.eq(#b, 0, "reset() empties")
  check.matches(tostring(b), "^pb%.Buffer: ", "tostring names the type")
  local s = slice("abcdef", 2, -2)
  check.eq(s:result(), "bcde", "slice(data, i, j)")
  s:reset("xyz", 2)
  check.eq(s:result(), "yz", "s:reset(data, i)")
  s:reset("a", buffer("b"), s)
  check.eq(s:result(), "abyz", "s:reset concatenates")
  s:reset()
  check.eq(#s, 0, "s:reset() empties")
  check.matches(tostring(s), "^pb%.Slice: ", "slice tostring")
  b = buffer("abc")
  b:delete()
  check.eq(#b, 0, "delete frees the contents")
end)

check.case("buffer ranges", function()
  local b = buffer("abcdef")
  check.eq(b:result(2, 3), "bc", "result(i, j)")
  check.eq(b:result(-2), "ef", "negative from the end")
  check.eq(b:result(5, 2), "", "empty range")
  check.eq(b:tohex(1, 2), "61 62", "tohex(i, j)")
end)

check.case("pack letters", function()
  local cases = {
    { "v", { 150 }, "96 01" },
    { "i", { -1 }, "FF FF FF FF FF FF FF FF FF 01" },
    { "u", { -1 }, "FF FF FF FF 0F" },
    { "j", { -2 }, "03" },
    { "J", { -3 }, "05" },
    { "I", { -1 }, "FF FF FF FF FF FF FF FF FF 01" },
    { "U", { "#0xFFFFFFFFFFFFFFFF" }, "FF FF FF FF FF FF FF FF FF 01" },
    { "d", { 1 }, "01 00 00 00" },
    { "x", { "#0x01020304" }, "04 03 02 01" },
    { "y", { -1 }, "FF FF FF FF" },
    { "q", { 2 }, "02 00 00 00 00 00 00 00" },
    { "X", { "#-1" }, "FF FF FF FF FF FF FF FF" },
    { "Y", { -2 }, "FE FF FF FF FF FF FF FF" },
    { "b", { false }, "00" },
    { "f", { 1.5 }, "00 00 C0 3F" },
    { "F", { -2 }, "00 00 00 00 00 00 00 C0" },
    { "s", { "hi" }, "02 68 69" },
    { "c", { "raw" }, "72 61 77" },
    { "c", { 2, "raw" }, "72 61" },
    { "v v", { 1, 2 }, "01 02" },
  }
  for _, c in ipairs(cases) do
    local b = buffer.new()
    check.truthy(b:pack(c[1], table.unpack(c[2])) == b, "pack returns the buffer")
    check.eq(b:tohex(), c[3], "pack '" .. c[1] .. "'")
  end
end)

check.case("pack ( ) and #", function()
  local b = buffer()
  b:pack("v(vs(v))v", 0x0A, 0x08, "ab", 7, 9)
  -- 0A, then a 6-byte value (08 02 61 62, then 07 as a value of its own), and 09 after it
  check.eq(b:tohex(), "0A 06 08 02 61 62 01 07 09", "nested length-delimited values")
  b = buffer()
  b:pack("v", 0x12)
  local mark = #b + 1
  b:pack("ss", "x", "yz")
  b:pack("#", mark)
  check.eq(b:tohex(), "12 05 01 78 02 79 7A", "# inserts the length written since the offset")
  b = buffer()
  b:pack("(c)", string.rep("a", 200))
  check.eq(b:tohex(1, 2), "C8 01", "lengths widen past one byte")
  check.eq(#b, 202, "payload kept")
end)

check.case("unpack letters read back what pack wrote", function()
  local b = buffer()
  b:pack("vijJIUdxyqXYbfFsc", 150, -1, -2, -3, -4, 5, 6, 7, -8, 9, 10, -11, true, 1.5, 2.5, "hi", "raw")
  local s = slice(b)
  check.exact(table.pack(s:unpack("vijJIUdxyqXYbfFs")),
    { n = 16, 150, -1, -2, -3, -4, 5, 6, 7, -8, 9, 10, -11, true, 1.5, 2.5, "hi" }, "values")
  check.eq(s:unpack("c", 3), "raw", "c reads a count of raw bytes")
  check.eq(table.pack(s:unpack("v")), { n = 1, nil }, "nil at the end of the view")
  check.eq(table.pack(slice.unpack("\8\150\1", "vv")), { n = 2, 8, 150 }, "slice.unpack on a string")
  local src = slice("\1\2")
  check.eq(slice.unpack(src, "v"), 1, "slice.unpack on a slice")
  check.eq(#src, 2, "the slice given to slice.unpack does not move")
end)

check.case("cursor letters", function()
  local s = slice("\1\2\3\4\5")
  check.eq(table.pack(s:unpack("@v@")), { n = 3, 1, 1, 2 }, "@ is the position, 1 at the start")
  check.eq(table.pack(s:unpack("*v", 4)), { n = 1, 4 }, "* sets the position")
  check.eq(table.pack(s:unpack("+v", -3)), { n = 1, 2 }, "+ moves it, backwards too")
  s:unpack("+", 100)
  check.eq(s:unpack("v"), nil, "a move past the end reads nothing beyond the data")
  s = slice("\3abc\9")
  s:enter()
  check.eq(table.pack(s:unpack("@c@", 2)), { n = 3, 1, "ab", 3 }, "@ counts from the view's start")
end)

check.case("views: enter, level, leave", function()
  local s = slice("\10\3\8\1\9\16\5")
  check.eq(s:level(), 1, "a new slice is at depth 1")
  check.eq(s:unpack("v"), 10, "tag")
  check.truthy(s:enter() == s, "enter returns the slice")
  check.eq(s:level(), 2, "depth 2")
  check.eq(#s, 3, "#s is the unread bytes of the view")
  check.eq(table.pack(s:level(2)), { n = 3, 3, 3, 5 }, "position, start and end of depth 2")
  check.eq(table.pack(s:level(1)), { n = 3, 6, 1, 7 }, "depth 1 saved after the value")
  check.eq(table.pack(s:level(-1)), { n = 3, 3, 3, 5 }, "negative counts from the top")
  check.eq(table.pack(s:level(3)), { n = 0 }, "a depth that does not exist")
  check.eq(table.pack(s:unpack("vvv")), { n = 3, 8, 1, 9 }, "inside")
  check.eq(table.pack(s:unpack("v")), { n = 1, nil }, "end of the inner view")
  check.eq(table.pack(s:leave()), { n = 2, s, 1 }, "leave gives the slice and the depth")
  check.eq(table.pack(s:unpack("vv")), { n = 2, 16, 5 }, "outer view goes on after the value")
  check.raises(function() s:leave() end, "1", "leaving more levels than exist")
  s = slice("abcdef")
  s:enter(2, 4)
  check.eq(s:result(), "bcd", "enter(i, j) enters a range")
  s:enter(2)
  check.eq(s:result(), "cd", "nested range")
  check.eq(select(2, s:leave(2)), 1, "leave(n)")
  local err = check.raises(function() s:leave(5) end)
  check.truthy(err:find("5", 1, true) and err:find("1", 1, true), "names both numbers: " .. err)
  err = check.raises(function() slice("\8\1"):enter() end, "bytes wireformat expected at offset 1")
end)

check.case("unpack errors", function()
  local cases = {
    { "\255", "v", "invalid varint value at offset 1" },
    { "\5ab", "s", "invalid bytes value at offset 1" },
    { "\1\2", "d", "invalid fixed32 value at offset 1" },
    { "\1\2\3", "q", "invalid fixed64 value at offset 1" },
    { "\1\2\3", "F", "invalid fixed64 value at offset 1" },
    { "\1\255", "vv", "invalid varint value at offset 2" },
  }
  for _, c in ipairs(cases) do
    local s = slice(c[1])
    check.raises(function() s:unpack(c[2]) end, c[3], hex(c[1]) .. " as " .. c[2])
  end
  check.raises(function() slice("abc"):unpack("c", 5) end, "invalid sub string value at offset 1", "c too long")
  check.raises(function() slice("\1"):unpack("Z") end, "invalid formater: 'Z'", "unknown unpack letter")
  check.raises(function() buffer():pack("Z", 1) end, "invalid formater: 'Z'", "unknown pack letter")
  check.raises(function() buffer.new(1) end, "string/buffer/slice expected, got number", "data arguments")
  local b = buffer("keep")
  pcall(b.pack, b, "vs", 1, {})
  check.eq(b:result(), "keep", "a failed pack leaves the buffer as it was")
end)

check.case("unsafe forms on pointers from touserdata", function()
  local pb = require "pb"
  local text = [[syntax = "proto3"; message Raw { int32 a = 1; string b = 2; }]]
  local bytes = require("protoc").new():compile(text, "raw.proto")
  local p = unsafe.touserdata(bytes)
  check.eq(type(p), "userdata", "a light userdata")
  check.eq(unsafe.load(p, #bytes), true, "unsafe.load")
  local msg = pb.encode("Raw", { a = 5, b = "x" })
  check.eq(unsafe.decode("Raw", unsafe.touserdata(msg), #msg), { a = 5, b = "x" }, "unsafe.decode")
  local s = unsafe.slice(unsafe.touserdata(msg), 2)
  check.eq(s:result(), msg:sub(1, 2), "unsafe.slice of a prefix")
  check.raises(function() unsafe.decode("Raw", "x", 1) end, "userdata expected, got string", "not a pointer")
  check.raises(function() unsafe.decode("Raw", unsafe.touserdata(msg), #msg + 1) end, "length", "too long")
  local null = require("rapidjson").null
  check.raises(function() unsafe.slice(null, 4) end, "pointer", "a pointer it did not hand out")
  check.eq(unsafe.use("global"), true, "use")
end)

check.case("pb.io write and dump", function()
  local path = dir .. "/pb_slices_io.bin"
  check.eq(pbio.dump(path, buffer("a"), slice("b"), "c"), true, "dump takes buffers and slices")
  check.eq(pbio.read(path), "abc", "read")
  os.remove(path)
end)

check.finish("pb_slices")
