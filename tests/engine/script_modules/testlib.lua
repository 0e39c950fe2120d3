-- Assertions for the module test scripts. Numbers compare with their subtype: 1 and 1.0 differ here.
local M = {}

local function describe(v)
    if math.type(v) then return string.format("%s (%s)", tostring(v), math.type(v)) end
    if type(v) == "string" then return string.format("%q", v) end
    return tostring(v)
end

local function same(a, b, path, seen)
    if math.type(a) ~= math.type(b) then return false, path end
    if type(a) ~= type(b) then return false, path end
    if type(a) ~= "table" then return a == b, path end
    if seen[a] == b then return true end
    seen[a] = b
    for k, v in pairs(a) do
        local ok, where = same(v, rawget(b, k), path .. "." .. tostring(k), seen)
        if not ok then return false, where end
    end
    for k in pairs(b) do
        if rawget(a, k) == nil then return false, path .. "." .. tostring(k) end
    end
    return true
end

function M.eq(actual, expected, what)
    if math.type(actual) ~= math.type(expected) or actual ~= expected then
        error(string.format("%sexpected %s, got %s", what and (what .. ": ") or "", describe(expected),
            describe(actual)), 2)
    end
end

function M.same(actual, expected, what)
    local ok, where = same(actual, expected, "", {})
    if not ok then
        error(string.format("%stables differ at %s", what and (what .. ": ") or "", where), 2)
    end
end

function M.raises(pattern, fn, ...)
    local ok, err = pcall(fn, ...)
    if ok then error("expected an error matching '" .. pattern .. "'", 2) end
    if not tostring(err):find(pattern) then
        error(string.format("error %q does not match '%s'", tostring(err), pattern), 2)
    end
    return err
end

function M.read(path)
    local f = assert(io.open(path, "rb"))
    local data = f:read("a")
    f:close()
    return data
end

function M.write(path, data)
    local f = assert(io.open(path, "wb"))
    f:write(data)
    f:close()
end

-- Loads a FileDescriptorSet that the build made with protoc.
function M.load_schema(name)
    local pb = require "pb"
    local data = M.read(DESCRIPTORS .. "/" .. name .. ".pb")
    local ok, pos = pb.load(data)
    assert(ok, "loading " .. name .. " stopped at " .. tostring(pos))
    return data
end

function M.varint(n)
    local bytes = {}
    repeat
        local b = n & 0x7F
        n = n >> 7
        bytes[#bytes + 1] = string.char(n ~= 0 and (b | 0x80) or b)
    until n == 0
    return table.concat(bytes)
end

return M
