local json = require "rapidjson"
local t = require "testlib"

local cases = {}

function cases.scalars()
    local rows = {
        {1, "1"}, {1.0, "1"}, {-0.0, "0"}, {12.34, "12.34"}, {-0.5, "-0.5"},
        {1e20, "100000000000000000000.0"}, {math.mininteger, "-9223372036854775808"},
        {2.0 ^ 63, "9223372036854776000.0"}, {1e300, "1e300"}, {true, "true"}, {false, "false"}, {json.null, "null"},
        {"a\"b\\c\n\1/", '"a\\"b\\\\c\\n\\u0001/"'}, {"\xC3\xA9\xff", '"\xC3\xA9\xff"'}, {"a\0b", '"a\\u0000b"'},
    }
    for _, row in ipairs(rows) do t.eq(json.encode(row[1]), row[2], tostring(row[1])) end
    t.eq(json.encode(nil), "null")
    t.eq(json.encode(), "null")
end

function cases.unencodable_values_raise()
    t.raises("NaN or infinity", json.encode, 0 / 0)
    t.raises("NaN or infinity", json.encode, {math.huge})
    t.raises("NaN or infinity", json.encode, {x = -math.huge})
    t.raises("function", json.encode, print)
    t.raises("thread", json.encode, {coroutine.create(print)})
    t.raises("userdata", json.encode, io.stdout)
    t.raises("bad argument #2", json.encode, {}, 5)
    t.raises("max_depth", json.encode, {}, {max_depth = "deep"})
end

function cases.tables_choose_array_or_object()
    t.eq(json.encode({}), "{}")
    t.eq(json.encode({}, {empty_table_as_array = true}), "[]")
    t.eq(json.encode({1, 2, 3}), "[1,2,3]")
    t.eq(json.encode({1, 2, x = 1}), "[1,2]")          -- arrays drop other keys
    t.eq(json.encode({[1.5] = 1, a = 2}), '{"a":2}')   -- objects write only string keys
    t.eq(json.encode(json.object({1, 2, a = 1})), '{"a":1}')
    t.eq(json.encode(setmetatable({}, {__jsontype = "array"})), "[]")
    t.eq(json.encode(setmetatable({1}, {__jsontype = "object"})), "{}")
    t.eq(json.encode(setmetatable({}, {__jsontype = "anything"})), "{}")
    local hooked = setmetatable({}, {__index = function() return 1 end, __len = function() return 3 end})
    t.eq(json.encode(hooked), "{}")                     -- metamethods are ignored
    local holes = {1, 2, 3}
    holes[2] = nil
    t.eq(json.encode(holes), #holes == 3 and "[1,null,3]" or "[1]")
end

function cases.sort_keys_and_pretty()
    t.eq(json.encode({b = 1, a = 2, c = {z = 1, y = 2}, B = 0}, {sort_keys = true}),
        '{"B":0,"a":2,"b":1,"c":{"y":2,"z":1}}')
    t.eq(json.encode({a = {1, 2}}, {pretty = true}), '{\n    "a": [\n        1,\n        2\n    ]\n}')
end

function cases.depth_limit_catches_cycles()
    local function nest(n)
        local root = {}
        local cur = root
        for _ = 2, n do
            cur[1] = {}
            cur = cur[1]
        end
        return root
    end
    json.encode(nest(128))
    t.raises("max_depth", json.encode, nest(129))
    json.encode(nest(3), {max_depth = 3})
    t.raises("max_depth", json.encode, nest(4), {max_depth = 3})
    local cycle = {}
    cycle.self = cycle
    t.raises("max_depth", json.encode, cycle)
    t.raises("max_depth", json.encode, cycle, {max_depth = 1e9 // 1})
end

function cases.round_trip_keeps_types()
    local value = {i = 1, f = 1.5, s = "x\0y", b = false, n = json.null, arr = {1, 2.5, {}}, obj = {k = "v"}}
    local back = json.decode(json.encode(value))
    t.eq(back.i, 1)
    t.eq(back.f, 1.5)
    t.eq(back.s, "x\0y")
    t.eq(back.b, false)
    t.eq(back.n, json.null)
    t.eq(back.arr[2], 2.5)
    t.eq(back.obj.k, "v")
    t.eq(json.encode(back.arr[3]), "{}")
end

function cases.object_and_array_tag_tables()
    local fresh = json.array()
    t.eq(getmetatable(fresh).__jsontype, "array")
    local plain = {}
    t.eq(json.object(plain), plain)
    t.eq(getmetatable(plain), getmetatable(json.decode("{}")))
    local own = setmetatable({}, {__newindex = function() error("must not be used") end})
    json.array(own)
    t.eq(getmetatable(own).__jsontype, "array")
    t.eq(json.encode(own), "[]")
    t.raises("bad argument #1", json.object, 5)
    t.raises("bad argument #1", json.array, "x")
end

function cases.dump_and_load_files()
    local path = SCRATCH .. "/dump.json"
    t.eq(select("#", json.dump({a = {1, 2}}, path)), 0)
    t.same(json.load(path), {a = {1, 2}})
    json.dump({1}, path, {pretty = true})
    t.eq(t.read(path), "[\n    1\n]")
    t.write(path, "\xEF\xBB\xBF[7]")
    t.eq(json.load(path)[1], 7)
    t.write(path, "[7,")
    local value, message = json.load(path)
    t.eq(value, nil)
    assert(message:find("%(3%)$"), message)
    t.raises("cannot open", json.load, SCRATCH .. "/missing/nothing.json")
    t.raises("cannot open", json.dump, {}, SCRATCH .. "/missing/nothing.json")
    t.raises("bad argument #3", json.dump, {}, path, 1)
    t.raises("bad argument #2", json.dump, {})
    t.raises("function", json.dump, {print}, path)
end

return cases
