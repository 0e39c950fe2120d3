-- JSON files, documents addressed by JSON Pointer, and schema validation of config and save data.
local check = dofile("check.lua")
local dir = check.workdir(...)
local json = require "rapidjson"

local function path(name) return dir .. "/json_files_" .. name end

check.case("dump and load round trip", function()
  local save = { slot = 2, name = "Ayla", items = { "sword", "shield" }, pos = { x = 1.5, y = -2 } }
  check.eq(check.count(json.dump(save, path("save.json"))), 0, "dump returns nothing")
  local back = json.load(path("save.json"))
  check.eq(back, { slot = 2, name = "Ayla", items = { "sword", "shield" }, pos = { x = 1.5, y = -2 } }, "loaded")
  json.dump(save, path("pretty.json"), { pretty = true, sort_keys = true })
  local text = check.read(path("pretty.json"))
  check.eq(text:sub(1, 6), '{\n    ', "pretty file")
  check.eq(json.decode(text), back, "pretty file parses")
  check.eq(text, json.encode(save, { pretty = true, sort_keys = true }), "same text as encode")
end)

check.case("load skips a BOM and reports parse errors", function()
  check.write(path("bom.json"), '\xEF\xBB\xBF{"a":1}')
  check.eq(json.load(path("bom.json")), { a = 1 }, "BOM skipped")
  check.write(path("bad.json"), '{"a":}')
  local r = table.pack(json.load(path("bad.json")))
  check.eq(r[1], nil, "parse error")
  check.matches(r[2], "%(%d+%)$", "message with offset")
  check.write(path("scalar.json"), "42")
  check.eq(json.load(path("scalar.json")), 42, "scalar file")
  check.raises(function() json.load(path("missing.json")) end, nil, "missing file raises")
end)

check.case("dump errors raise", function()
  check.raises(function() json.dump({}, dir .. "/no/such/folder/x.json") end, nil, "bad folder")
  check.raises(function() json.dump({}, path("x.json"), 5) end, nil, "bad options")
  check.raises(function() json.dump({ print }, path("fn.json")) end, nil, "unencodable value")
  check.raises(function() json.dump({}) end, nil, "no path")
end)

check.case("Document pointers", function()
  local doc = json.Document('{"a":{"b":[10,20,{"c":"deep"}]},"m~n":1,"p/q":2,"":3,"n":null}')
  check.eq(doc:get("/a/b/1"), 20, "array index")
  check.eq(doc:get("/a/b/2/c"), "deep", "nested")
  check.eq(doc:get("/m~0n"), 1, "~0 is ~")
  check.eq(doc:get("/p~1q"), 2, "~1 is /")
  check.eq(doc:get("/"), 3, "empty key")
  check.truthy(doc:get("/n") == json.null, "null node")
  check.eq(doc:get("/a/b"), { 10, 20, { c = "deep" } }, "subtree copy")
  check.eq(getmetatable(doc:get("/a/b")).__jsontype, "array", "copy keeps its kind")
  check.eq(doc:get(""), json.decode('{"a":{"b":[10,20,{"c":"deep"}]},"m~n":1,"p/q":2,"":3,"n":null}'), "root")
  check.eq(doc:get("/x"), nil, "missing")
  check.eq(doc:get("/x", "fallback"), "fallback", "default")
  check.eq(doc:get("/a/b/9", 0), 0, "index past the end")
  check.eq(doc:get("/a/b/-"), nil, "'-' names no element")
  local copy = doc:get("/a")
  copy.b = "changed"
  check.eq(doc:get("/a/b/0"), 10, "a copy, not a view")
end)

check.case("Document set and stringify", function()
  local doc = json.Document()
  doc:set("/player/name", "Ayla")
  doc:set("/player/level", 3)
  check.eq(doc:get("/player"), { name = "Ayla", level = 3 }, "parents created")
  doc:set("/player/level", 4)
  check.eq(doc:get("/player/level"), 4, "replaced")
  doc:set("/player/bag", { "a", "b" })
  check.eq(doc:get("/player/bag/1"), "b", "table value")
  local text = doc:stringify()
  check.eq(json.decode(text), { player = { name = "Ayla", level = 4, bag = { "a", "b" } } }, "stringify")
  check.truthy(not text:find("\n"), "compact by default")
  check.truthy(doc:stringify({ pretty = true }):find("\n    "), "pretty")
  doc:save(path("doc.json"))
  check.eq(json.load(path("doc.json")), json.decode(text), "save")
  doc:save(path("doc_pretty.json"), { pretty = true })
  check.eq(json.load(path("doc_pretty.json")), json.decode(text), "pretty save")
end)

check.case("Document construction and parsing", function()
  check.eq(json.Document({ a = { 1, 2 } }):get("/a/1"), 2, "from a table")
  check.no_raise(function() return json.Document("{bad json") end, "bad text is silent")
  check.raises(function() json.Document(nil) end, nil, "explicit nil")
  check.raises(function() json.Document(5) end, nil, "number")
  local doc = json.Document()
  check.eq(doc:parse('{"k":[1,2]}'), true, "parse")
  check.eq(doc:get("/k/0"), 1, "parsed")
  local r = table.pack(doc:parse("[1,"))
  check.eq(r[1], nil, "parse error")
  check.matches(r[2], "%(at Offset %d+%)$", "parse message")
  check.write(path("parse.json"), '{"from":"file"}')
  check.eq(doc:parseFile(path("parse.json")), true, "parseFile")
  check.eq(doc:get("/from"), "file", "parsed file")
  r = table.pack(doc:parseFile(path("missing.json")))
  check.eq(r[1], nil, "missing file")
  check.eq(type(r[2]), "string", "missing file message")
end)

check.case("schema validation", function()
  local schema = {
    type = "object",
    required = { "name", "level" },
    properties = {
      name = { type = "string", minLength = 1 },
      level = { type = "integer", minimum = 1, maximum = 99 },
      tags = { type = "array", items = { type = "string" } },
    },
  }
  local validator = json.SchemaValidator(json.SchemaDocument(schema))
  local function validate(text) return validator:validate(json.Document(text)) end
  check.eq(table.pack(validate('{"name":"a","level":5,"tags":["x"]}')), { n = 1, true }, "valid")
  local cases = {
    { '{"level":5}', "required", "#" },
    { '{"name":"a","level":0}', "minimum", "#/level" },
    { '{"name":"a","level":100}', "maximum", "#/level" },
    { '{"name":"","level":5}', "minLength", "#/name" },
    { '{"name":"a","level":1.5}', "type", "#/level" },
    { '{"name":"a","level":5,"tags":["x",3]}', "type", "#/tags/1" },
    { "[]", "type", "#" },
  }
  for _, c in ipairs(cases) do
    local ok, msg = validate(c[1])
    check.eq({ ok, msg }, { false, string.format('invalid "%s" in document at pointer "%s"', c[2], c[3]) }, c[1])
  end
  check.eq(validate('{"name":"b","level":99}'), true, "reusable after failures")
  local fromText = json.SchemaValidator(json.SchemaDocument('{"type":"array","maxItems":2}'))
  check.eq(fromText:validate(json.Document("[1,2]")), true, "schema from text")
  check.eq((fromText:validate(json.Document("[1,2,3]"))), false, "maxItems")
  local fromDoc = json.SchemaValidator(json.SchemaDocument(json.Document('{"enum":["a","b"]}')))
  check.eq((fromDoc:validate(json.Document('"c"'))), false, "schema from a document")
  check.eq(json.SchemaValidator(json.SchemaDocument()):validate(json.Document("{}")), true, "empty schema")
end)

for _, name in ipairs { "save.json", "pretty.json", "bom.json", "bad.json", "scalar.json", "doc.json",
  "doc_pretty.json", "parse.json" } do
  os.remove(path(name))
end

check.finish("json_files")
