-- Arbitrary bytes into both decoders: every call must return or raise, never take the host down.
local pb = require "pb"
local json = require "rapidjson"
local t = require "testlib"

local cases = {}

local function random_bytes(rng, n)
    local bytes = {}
    for i = 1, n do bytes[i] = string.char(rng(0, 255)) end
    return table.concat(bytes)
end

local function mutate(rng, s)
    local bytes = {s:byte(1, -1)}
    for _ = 1, rng(1, 4) do
        local at = rng(1, math.max(#bytes, 1))
        bytes[at] = rng(0, 255)
    end
    return string.char(table.unpack(bytes))
end

function cases.pb_decode_of_noise_and_mutations()
    t.load_schema("game")
    math.randomseed(7)
    local rng = math.random
    local seed = pb.encode("game.Player", {uid = 1, weapon = {id = 2, tags = {1, 2}}, stats = {a = 1},
        items_by_id = {[3] = {name = "x"}}, email = "e", kinds = {1, 2}})
    pb.option("decode_default_message")
    for _ = 1, 3000 do
        local input = rng(2) == 1 and random_bytes(rng, rng(0, 40)) or mutate(rng, seed)
        local ok, result = pcall(pb.decode, "game.Player", input)
        assert(ok and type(result) == "table" or type(result) == "string")
    end
end

function cases.pb_load_of_noise_and_mutations()
    local good = t.read(DESCRIPTORS .. "/legacy.pb")
    math.randomseed(11)
    local rng = math.random
    for _ = 1, 300 do
        local input = rng(4) == 1 and random_bytes(rng, rng(0, 64)) or mutate(rng, good)
        local ok, pos = pb.load(input)
        assert(type(ok) == "boolean" and math.type(pos) == "integer")
    end
end

function cases.json_decode_of_noise_and_mutations()
    math.randomseed(3)
    local rng = math.random
    local seed = '{"a":[1,2.5,-3e4,"x\\u00e9",true,false,null,{"b":{}}],"c":"\\n"}'
    for _ = 1, 3000 do
        local input = rng(2) == 1 and random_bytes(rng, rng(0, 40)) or mutate(rng, seed)
        local value, message = json.decode(input)
        assert(value ~= nil or type(message) == "string")
    end
end

return cases
