-- The player's account as the login server describes it, kept as a "game.Account" record. The last account
-- is cached in the preference store, compressed, so the login window can greet a returning player before
-- the server has answered.
local pb = require "pb"
local rapidjson = require "rapidjson"
local zlib = require "zlib"

Account = { current = nil }

local CACHE_KEY = "sample.lastAccount"

local function ToHex(bytes)
  return (bytes:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

local function FromHex(text)
  if #text % 2 ~= 0 or text:find("[^%x]") then return nil end
  return (text:gsub("%x%x", function(pair) return string.char(tonumber(pair, 16)) end))
end

-- The record from a /login answer body; nil and a reason when the body is not a successful answer.
function Account.FromLoginBody(body)
  local answer, err = rapidjson.decode(body)
  if type(answer) ~= "table" then return nil, "unreadable answer (" .. tostring(err) .. ")" end
  if answer.Result ~= 1 then return nil, "result " .. tostring(answer.Result) end
  local types = {}
  for i, kind in ipairs(answer.AuthLoginTypes or {}) do types[i] = math.tointeger(kind) or 0 end
  return {
    user_id = math.tointeger(answer.UserId) or 0,
    nickname = tostring(answer.Nickname or ""),
    login_type = math.tointeger(answer.LoginType) or 0,
    auth_login_types = types,
  }
end

function Account.Save(account)
  local encoded = pb.encode("game.Account", account)
  local packed = zlib.deflate()(encoded, "finish")
  Engine.Prefs.SetString(CACHE_KEY, ToHex(packed))
  Engine.Prefs.Save()
end

-- The cached account, or nil when there is none or it cannot be read back.
function Account.LoadCached()
  if not Engine.Prefs.HasKey(CACHE_KEY) then return nil end
  local packed = FromHex(Engine.Prefs.GetString(CACHE_KEY, ""))
  if not packed then return nil end
  local ok, encoded = pcall(function() return zlib.inflate()(packed) end)
  if not ok or not encoded then return nil end
  local decoded = pb.decode("game.Account", encoded)
  if type(decoded) ~= "table" then return nil end
  return decoded
end

function Account.Forget()
  Engine.Prefs.DeleteKey(CACHE_KEY)
  Engine.Prefs.Save()
end

local KIND_NAMES = { [1] = "GUEST", [2] = "FACEBOOK", [3] = "GOOGLE", [4] = "GOOGLE_PLAY", [5] = "APPLE" }

function Account.KindName(kind)
  return KIND_NAMES[kind] or tostring(kind)
end
