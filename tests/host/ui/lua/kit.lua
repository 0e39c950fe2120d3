-- What the widget scripts share: the assertion kit of the module conformance scripts, interface trees made
-- from template JSON, and cases that run over real frames.
local kit = {}

-- The first argument is the folder of the shared assertion kit.
function kit.load(folder)
  kit.check = dofile(assert(folder, "usage: gamehost lua SCRIPT CHECK_FOLDER") .. "/check.lua")
  return kit.check
end

-- A JSON object template from a Lua table: a scene-object tree with rectangle transforms.
local function encode(v)
  local t = type(v)
  if t == "string" then return string.format("%q", v) end
  if t == "number" or t == "boolean" then return tostring(v) end
  if t ~= "table" then error("cannot encode " .. t) end
  if #v > 0 or next(v) == nil and getmetatable(v) == kit.array then
    local parts = {}
    for i, item in ipairs(v) do parts[i] = encode(item) end
    return "[" .. table.concat(parts, ",") .. "]"
  end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = string.format("%q", k) .. ":" .. encode(v[k]) end
  return "{" .. table.concat(parts, ",") .. "}"
end
kit.array = {}
kit.encode = encode

-- node("Name", {size = {w, h}, pos = {x, y}}, {components...}, {children...})
function kit.node(name, placement, components, children)
  placement = placement or {}
  local transform = { type = "Engine.RectTransform" }
  if placement.size then transform.sizeDelta = placement.size end
  if placement.pos then transform.anchoredPosition = placement.pos end
  if placement.anchors then
    transform.anchorMin = placement.anchors[1]
    transform.anchorMax = placement.anchors[2]
  end
  if placement.pivot then transform.pivot = placement.pivot end
  local n = { name = name, transform = transform }
  if components and #components > 0 then n.components = components end
  if children and #children > 0 then n.children = children end
  return n
end

function kit.comp(type, fields)
  return { type = type, fields = fields }
end

-- A canvas of 1080 x 1920 units on a screen of that many pixels holding `children`; returns the canvas
-- object. `canvasFields` replace the canvas's own (a fixed scale factor, for instance).
function kit.canvas(name, children, canvasFields)
  Engine.Canvas.SetScreenSize(Engine.Vector2(1080, 1920))
  local tree = kit.node(name, {}, { kit.comp("Engine.Canvas", canvasFields) }, children)
  return gamehost.Instantiate(name, encode(tree))
end

function kit.find(root, path)
  local t = root.transform:Find(path)
  assert(t, "no object at " .. path)
  return t.sceneObject
end

function kit.frames(n)
  for _ = 1, n or 1 do coroutine.yield(nil) end
end

-- Waits (in real frames) until `done()` holds, at most `seconds`.
function kit.until_(done, seconds)
  local limit = Engine.Time.realtimeSinceStartup + (seconds or 3)
  while not done() do
    if Engine.Time.realtimeSinceStartup > limit then return false end
    coroutine.yield(nil)
  end
  return true
end

-- Runs `body` in a routine (so cases may wait for frames), then reports; a failed case fails the run.
function kit.run(script, body)
  Managers.LuaManager.Instance:StartRoutine(function()
    coroutine.yield(nil)
    body()
    kit.check.finish(script)
  end)
end

return kit
