local json = require "rapidjson"
local t = require "testlib"

local cases = {}

function cases.construction()
    t.eq(json.Document():stringify(), "null")
    t.eq(json.Document('{"a":1}'):stringify(), '{"a":1}')
    t.eq(json.Document({1, 2}):stringify(), "[1,2]")
    t.eq(json.Document("{broken"):stringify(), "null") -- parse errors are silent here
    t.raises("bad argument #1", json.Document, nil)
    t.raises("bad argument #1", json.Document, 5)
end

function cases.parse_reports_offsets()
    local doc = json.Document()
    t.eq(doc:parse('{"x":[1,2]}'), true)
    local ok, message = doc:parse('{"x":[1,2}')
    t.eq(ok, nil)
    assert(message:find("%(at Offset 9%)$"), message)
    t.eq(doc:get("/x/1"), 2) -- a failed parse keeps the previous value
    local file = SCRATCH .. "/doc.json"
    t.write(file, '\xEF\xBB\xBF{"y":true}')
    t.eq(doc:parseFile(file), true)
    t.eq(doc:get("/y"), true)
    ok, message = doc:parseFile(SCRATCH .. "/missing/doc.json")
    t.eq(ok, nil)
    assert(message:find("cannot open"), message)
end

function cases.pointers_get_and_set()
    local doc = json.Document({a = {10, 20}, ["s/l"] = 1, ["t~l"] = 2})
    t.eq(doc:get("/a/1"), 20)
    t.eq(doc:get("/s~1l"), 1)
    t.eq(doc:get("/t~0l"), 2)
    t.eq(getmetatable(doc:get("")).__jsontype, "object")
    t.eq(doc:get("/missing"), nil)
    t.eq(doc:get("/missing", "fallback"), "fallback")
    doc:set("/x/y/0", 5)
    t.same(doc:get("/x"), {y = {5}})
    doc:set("/a/-", 30)
    t.eq(doc:get("/a/2"), 30)
    doc:set("", {replaced = true})
    t.eq(doc:stringify(), '{"replaced":true}')
    t.raises("invalid JSON pointer", doc.get, doc, "no-slash")
    t.raises("invalid JSON pointer", doc.set, doc, "no-slash", 1)
    t.raises("array index too large", doc.set, doc, "/big/4000000000", 1)
end

function cases.stringify_and_save()
    local doc = json.Document({k = {1}})
    t.eq(doc:stringify({pretty = true}), '{\n    "k": [\n        1\n    ]\n}')
    local file = SCRATCH .. "/saved.json"
    doc:save(file)
    t.eq(t.read(file), '{"k":[1]}')
    t.raises("cannot open", doc.save, doc, SCRATCH .. "/missing/saved.json")
    t.raises("bad argument #1", doc.get, {}, "")
end

function cases.schema_validation()
    local sd = json.SchemaDocument({
        type = "object",
        required = {"name"},
        properties = {name = {type = "string"}, age = {type = "integer", minimum = 0}},
    })
    local validator = json.SchemaValidator(sd)
    t.eq(validator:validate(json.Document({name = "x", age = 3})), true)
    local ok, message = validator:validate(json.Document({age = 3}))
    t.eq(ok, false)
    t.eq(message, 'invalid "required" in document at pointer "#"')
    ok, message = validator:validate(json.Document({name = 1}))
    t.eq(ok, false)
    t.eq(message, 'invalid "type" in document at pointer "#/name"')
    ok, message = validator:validate(json.Document({name = "y", age = -1}))
    t.eq(message, 'invalid "minimum" in document at pointer "#/age"')
    t.eq(validator:validate(json.Document({name = "again"})), true) -- reusable after a failure
    t.eq(json.SchemaValidator(json.SchemaDocument()):validate(json.Document("[1]")), true)
    t.eq(json.SchemaValidator(json.SchemaDocument('{"type":"array"}')):validate(json.Document("{}")), false)
    t.raises("bad argument #1", json.SchemaValidator, {})
end

function cases.collected_objects_are_refused()
    local doc = json.Document("[1]")
    local gc = getmetatable(doc).__gc
    gc(doc)
    gc(doc)
    t.raises("already collected", doc.stringify, doc)
    local sd = json.SchemaDocument({type = "string"})
    local validator = json.SchemaValidator(sd)
    getmetatable(sd).__gc(sd) -- the validator keeps its schema alive
    t.eq(validator:validate(json.Document('"s"')), true)
end

return cases
