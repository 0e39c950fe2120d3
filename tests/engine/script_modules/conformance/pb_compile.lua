-- Schemas at run time: descriptor sets of every shape loading into "pb", sets built in Lua from the
-- descriptor types a fresh state carries, and the built-in "protoc" compiler (a protoc.lua on the path wins).
local check = dofile("check.lua")
local dir = check.workdir(...)

-- A protoc.lua on the Lua path is taken before the built-in compiler.
check.case("a protoc.lua on the path wins over the built-in", function()
  local folder = dir .. "/pb_compile_path"
  os.execute("mkdir -p '" .. folder .. "'")
  check.write(folder .. "/protoc.lua", "return { from_path = true, pb = require 'pb' }")
  local saved = package.path
  package.path = folder .. "/?.lua;" .. saved
  local found = require "protoc"
  package.path = saved
  package.loaded.protoc = nil
  os.remove(folder .. "/protoc.lua")
  check.eq(found.from_path, true, "the file on the path")
  check.eq(type(found.pb.load), "function", "and it runs on our pb")
  check.eq(require("protoc").from_path, nil, "without it, the built-in")
end)

local pb = require "pb"
local protoc = require "protoc"

local function files_of(set)
  local names = {}
  for _, file in ipairs(pb.decode(".google.protobuf.FileDescriptorSet", set).file) do names[#names + 1] = file.name end
  table.sort(names)
  return names
end

check.case("a fresh state knows the descriptor types", function()
  check.eq(table.pack(pb.type(".google.protobuf.FileDescriptorSet")),
    { n = 3, ".google.protobuf.FileDescriptorSet", "FileDescriptorSet", "message" }, "set")
  check.eq((pb.field("google.protobuf.FieldDescriptorProto", "type_name")), "type_name", "fields")
  check.eq(pb.enum("google.protobuf.FieldDescriptorProto.Type", "TYPE_INT32"), 5, "enums")
end)

check.case("a set encoded in Lua loads, as a Lua compiler makes it", function()
  local set = pb.encode(".google.protobuf.FileDescriptorSet", {
    file = { {
      name = "lua_made.proto",
      package = "made",
      syntax = "proto3",
      message_type = { {
        name = "Point",
        field = {
          { name = "x", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_SINT32" },
          { name = "tags", number = 2, label = "LABEL_REPEATED", type = "TYPE_UINT32" },
          { name = "kind", number = 3, label = "LABEL_OPTIONAL", type = "TYPE_ENUM", type_name = ".made.Kind" },
        },
      } },
      enum_type = { { name = "Kind", value = { { name = "NONE", number = 0 }, { name = "BIG", number = 1 } } } },
    } },
  })
  check.eq(pb.load(set), true, "loads")
  check.eq(pb.tohex(pb.encode("made.Point", { x = -1, tags = { 1, 2 }, kind = "BIG" })), "08 01 12 02 01 02 18 01",
    "proto3 packs repeated numbers")
  check.eq(pb.decode("made.Point", "\8\1\18\2\1\2\24\1"), { x = -1, tags = { 1, 2 }, kind = "BIG" }, "decodes")
end)

check.case("a proto2 set encoded in Lua with raw bytes, packed options and extensions", function()
  local set = pb.encode(".google.protobuf.FileDescriptorSet", { file = { {
    name = "raw.proto", package = "raw",
    message_type = { { name = "R", field = {
      { name = "b", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_BYTES", default_value = "\255\1" },
      { name = "p", number = 2, label = "LABEL_REPEATED", type = "TYPE_INT32", options = { packed = true } },
    }, extension_range = { { start = 100, ["end"] = 200 } } } },
    extension = { { name = "x", number = 100, label = "LABEL_OPTIONAL", type = "TYPE_INT32", extendee = ".raw.R" } },
  } } })
  check.eq(pb.load(set), true, "loads")
  check.eq(pb.tohex(pb.encode("raw.R", { p = { 1, 2 }, x = 3 })), "12 02 01 02 A0 06 03", "packed and extension")
end)

check.case("sets with extensions, packed fields, options and services", function()
  for _, name in ipairs { "options", "options_noimports" } do
    local ok, pos = pb.load(check.read(dir .. "/" .. name .. ".pb"))
    check.eq(ok, true, name .. " loads (stopped at " .. tostring(pos) .. ")")
  end
  check.eq(table.pack(pb.field("opts.Record", "extra")), { n = 5, "extra", 100, "int32", nil, "optional" }, "extension")
  check.eq(select(5, pb.field("opts.Record", "extra_list")), "packed", "packed extension")
  check.eq(select(5, pb.field("opts.Record", "samples")), "packed", "packed field")
  check.eq((pb.field("opts.Record.Inner", "tag")), "tag", "extension of a nested type")
  check.eq(select(4, pb.field("opts.Record", "note")), "none", "declared default")
  local bytes = pb.encode("opts.Record", { samples = { 1, 2 }, deltas = { -1 }, marks = { 7 }, extra_list = { 3 } },
    nil)
  local t = pb.decode("opts.Record", bytes)
  check.eq({ t.samples, t.deltas, t.marks, t.extra_list }, { { 1, 2 }, { -1 }, { 7 }, { 3 } }, "packed round trip")
  check.eq(pb.tohex(pb.encode("opts.Record", { samples = { 1, 2 } })), "12 02 01 02", "written packed")
  check.eq(pb.decode("opts.Record", "\16\1\16\2").samples, { 1, 2 }, "unpacked input accepted")
  check.eq(pb.decode("opts.Record", pb.encode("opts.Record", { word = "w", inner = { depth = 2, tag = "t" } })),
    { word = "w", pick = "word", inner = { depth = 2, tag = "t" } }, "oneof and extension inside")
  check.eq(check.count(pb.type("opts.Store")), 0, "services are ignored")
end)

check.case("bad bytes give false and the offset reached", function()
  local cases = {
    { "\10\5abc", 3 },                -- a file of 5 bytes with 3 there: stopped after the length
    { "\10\2\18\9", 5 },              -- inside the file, a package of 9 bytes
    { "\10", 2 },                     -- a tag with no length
    { "\10\3\8\255\255", 6 },         -- a varint cut short inside
  }
  for _, c in ipairs(cases) do
    local ok, pos = pb.load(c[1])
    check.eq({ ok, pos }, { false, c[2] }, pb.tohex(c[1]))
  end
end)

check.case("protoc: load, compile and the types", function()
  local p = protoc.new()
  local text = [[
    syntax = "proto3";
    package rt;
    message Hello { string name = 1; repeated int32 ids = 2; map<string, int32> counts = 3; }
  ]]
  check.eq(p:load(text, "hello.proto"), true, "load")
  check.eq(pb.decode("rt.Hello", pb.encode("rt.Hello", { name = "n", ids = { 1 }, counts = { a = 2 } })),
    { name = "n", ids = { 1 }, counts = { a = 2 } }, "round trip")
  local bytes = p:compile(text, "hello.proto")
  check.eq(type(bytes), "string", "compile gives bytes")
  check.eq(files_of(bytes), { "hello.proto" }, "one file")
  check.eq(pb.load(bytes), true, "the bytes load")
  check.eq(protoc:load('syntax = "proto2"; message Plain { optional int32 v = 1 [default = 4]; }'), true,
    "the module table works as a compiler too")
  check.eq(pb.decode("Plain", "", nil), {}, "proto2 rules")
  check.eq(select(4, pb.field("Plain", "v")), "4", "default text")
end)

check.case("protoc: errors name the line and column", function()
  local p = protoc.new()
  local cases = {
    { 'syntax = "proto3";\nmessage A {\n  int32 x = ;\n}\n', "bad.proto:3:13:" },
    { 'syntax = "proto3";\nmessage A {\n  Missing m = 1;\n}\n', "bad.proto:3:3:" },
    { 'syntax = "proto3";\nmessage A { int32 x = 1; int32 y = 1; }\n', "bad.proto:2:" },
    { 'syntax = "proto3";\nimport "nowhere.proto";\n', "bad.proto:2:" },
  }
  for _, c in ipairs(cases) do
    check.raises(function() p:compile(c[1], "bad.proto") end, c[2], c[1])
  end
end)

check.case("protoc: paths, imports and loadfile", function()
  local folder = dir .. "/pb_compile_protos"
  os.execute("mkdir -p '" .. folder .. "/sub'")
  check.write(folder .. "/sub/base.proto", 'syntax = "proto3"; package base; message Id { int64 v = 1; }')
  check.write(folder .. "/top.proto",
    'syntax = "proto3"; package top; import "sub/base.proto"; message User { base.Id id = 1; }')
  local p = protoc.new()
  p.paths[#p.paths + 1] = folder
  check.eq(files_of(p:compile(check.read(folder .. "/top.proto"), "top.proto")), { "top.proto" }, "without imports")
  p.include_imports = true
  check.eq(files_of(p:compile(check.read(folder .. "/top.proto"), "top.proto")), { "sub/base.proto", "top.proto" },
    "include_imports")
  check.eq(p:loadfile("top.proto"), true, "loadfile")
  check.eq(protoc.new():loadfile(folder .. "/sub/base.proto"), true, "loadfile of a path with no search paths")
  check.eq(pb.decode("top.User", pb.encode("top.User", { id = { v = 5 } })).id.v, 5, "imported type loaded too")
  check.raises(function() p:loadfile("absent.proto") end, "absent.proto", "a missing file names it")
  local wk = protoc.new()
  check.eq(wk:load('syntax = "proto3"; import "google/protobuf/timestamp.proto"; message At { google.protobuf.Timestamp t = 1; }'),
    true, "the library's own well-known types")
end)

check.case("protoc: unknown imports and types", function()
  local text = 'syntax = "proto3"; import "gone.proto"; message Uses { Other o = 1; int32 n = 2; }'
  local p = protoc.new()
  check.raises(function() p:compile(text, "u.proto") end, "gone.proto", "refused by default")
  p.unknown_import = true
  check.raises(function() p:compile(text, "u.proto") end, "Other", "then the type is missing")
  p.unknown_type = true
  check.eq(p:load(text, "u.proto"), true, "both allowed")
  check.eq(pb.decode("Uses", "\16\3").n, 3, "the known fields work")
  local asked = {}
  p.unknown_import = function(self, name)
    asked[#asked + 1] = name
    return 'syntax = "proto3"; message Other { int32 z = 1; }'
  end
  p.unknown_type = nil
  check.eq(p:load(text, "u2.proto"), true, "an import served by the function")
  check.eq(asked, { "gone.proto" }, "asked with the name")
  check.eq(pb.decode("Uses", pb.encode("Uses", { o = { z = 1 } })).o.z, 1, "and its types used")
  p.unknown_import = true
  p.unknown_type = function(self, name) return ".Renamed" end
  pb.load(protoc.new():compile('syntax = "proto3"; message Renamed { int32 r = 1; }', "r.proto"))
  check.eq(p:load('syntax = "proto3"; message Uses3 { Nowhere o = 1; }', "u3.proto"), true, "unknown_type function")
  check.eq((select(3, pb.field("Uses3", "o"))), ".Renamed", "names the type")
  p.unknown_import = function() error("refused by the script") end
  check.raises(function() p:load(text, "u4.proto") end, "refused by the script", "its error comes through")
end)

check.case("protoc: options read through metatables", function()
  local inherits = setmetatable({ paths = {} }, { __index = protoc })
  check.eq(type(inherits:compile('syntax = "proto3"; message Inherits {}', "i.proto")), "string", "methods and options inherited")
  local raising = setmetatable({}, { __index = function(_, key) error("no option " .. key) end })
  check.raises(function() protoc.compile(raising, 'syntax = "proto3"; message R {}') end, "no option", "its error comes through")
end)

check.case("protoc.reload puts the descriptor types back", function()
  pb.clear()
  check.eq(check.count(pb.type(".google.protobuf.FileDescriptorSet")), 0, "clear drops them")
  check.eq(protoc.reload(), true, "reload")
  check.eq((pb.type(".google.protobuf.FileDescriptorSet")), ".google.protobuf.FileDescriptorSet", "back")
end)

check.finish("pb_compile")
