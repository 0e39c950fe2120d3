-- A tiny assertion kit for the conformance scripts: each case runs on its own so one failure does not hide
-- the others, and the script fails at the end if any case did.
local check = {}

local failures = {}
local ran = 0

local function show(v, seen)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" then
    if math.type(v) == "float" then return string.format("%.17g(float)", v) end
    return tostring(v)
  end
  seen = seen or {}
  if seen[v] then return "<cycle>" end
  seen[v] = true
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = "[" .. show(k, seen) .. "]=" .. show(v[k], seen) end
  return "{" .. table.concat(parts, ", ") .. "}"
end
check.show = show

-- Structural equality on raw contents; metatables are not compared. Integers and floats differ only when
-- `strict_numbers` is set, so callers can insist on math.type where the API promises one.
local function same(a, b, strict_numbers, seen)
  if type(a) ~= type(b) then return false end
  if type(a) == "number" then
    if strict_numbers and math.type(a) ~= math.type(b) then return false end
    return a == b or (a ~= a and b ~= b)
  end
  if type(a) ~= "table" then return a == b end
  if a == b then return true end
  seen = seen or {}
  if seen[a] == b then return true end
  seen[a] = b
  for k, v in next, a do
    if not same(v, rawget(b, k), strict_numbers, seen) then return false end
  end
  for k in next, b do
    if rawget(a, k) == nil then return false end
  end
  return true
end
check.same = same

function check.eq(actual, expected, what)
  if not same(actual, expected, false) then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

-- Like eq, but 1 and 1.0 are different.
function check.exact(actual, expected, what)
  if not same(actual, expected, true) then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

function check.truthy(v, what)
  if not v then error((what or "condition") .. " is not true", 2) end
end

function check.matches(s, pattern, what)
  if type(s) ~= "string" or not s:find(pattern) then
    error(string.format("%s: %s does not match %q", what or "text", show(s), pattern), 2)
  end
end

-- fn must raise; when `pattern` is given the message must contain it (plain text).
function check.raises(fn, pattern, what)
  local ok, err = pcall(fn)
  if ok then error((what or "call") .. " did not raise", 2) end
  if pattern and not tostring(err):find(pattern, 1, true) then
    error(string.format("%s raised %s, expected it to mention %q", what or "call", show(err), pattern), 2)
  end
  return err
end

function check.no_raise(fn, what)
  local results = table.pack(pcall(fn))
  if not results[1] then error((what or "call") .. " raised: " .. tostring(results[2]), 2) end
  return table.unpack(results, 2, results.n)
end

function check.count(...) return select("#", ...) end

function check.case(name, fn)
  ran = ran + 1
  local ok, err = xpcall(fn, debug.traceback)
  if not ok then
    failures[#failures + 1] = name
    io.stderr:write("FAIL ", name, "\n  ", tostring(err), "\n")
  end
end

function check.finish(script)
  local summary = string.format("%s: %d cases, %d failed", script, ran, #failures)
  print(summary)
  if #failures > 0 then error(summary .. ": " .. table.concat(failures, ", "), 0) end
end

-- Scripts get the folder holding compiled schemas and scratch files as their first argument.
function check.workdir(argument)
  return assert(argument, "usage: gamehost lua SCRIPT WORKDIR")
end

function check.read(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  return s
end

function check.write(path, s)
  local f = assert(io.open(path, "wb"))
  f:write(s)
  f:close()
end

return check
