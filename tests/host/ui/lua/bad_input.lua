-- Bad input: template fields of the wrong kind are refused when the template loads, naming the template
-- and the field; script writes of the wrong kind are refused naming the field.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp

local function Load(name, components)
  return function() gamehost.Instantiate(name, kit.encode(node(name, {}, components))) end
end

kit.run("bad_input", function()
  check.case("wrong-kind template fields are refused naming the template and the field", function()
    local cases = {
      { "Quantity", "UI.Components.Spinner", { _max = "lots" }, "_max" },
      { "Quantity2", "UI.Components.Spinner", { Max = 2.5 }, "Max" },
      { "Shelf", "UI.Components.UIScroller", { columnsPerMove = "five" }, "columnsPerMove" },
      { "Shelf2", "UI.Components.UIScroller", { leftButtons = "#/Nowhere" }, "leftButtons" },
      { "Bag", "UI.Components.UIProgressBarC", { type = "Fancy" }, "type" },
      { "Bag2", "UI.Components.UIProgressBarC", { showMax = 1 }, "showMax" },
      { "Finder", "UI.Components.SearchBar", { inputField = "#/Nowhere" }, "inputField" },
      { "Finder2", "UI.Components.SearchBar", { searchWhileTypingDelay = "soon" }, "searchWhileTypingDelay" },
      { "Note", "UI.Components.UIDragAndResize", { widthMin = true }, "widthMin" },
      { "Opener", "ScaleScreenTransition", { ease = "Wobbly" }, "ease" },
    }
    for _, c in ipairs(cases) do
      local name, type, fields, field = c[1], c[2], c[3], c[4]
      local err = check.raises(Load(name, { comp(type, fields) }), "template '" .. name .. "'", name)
      check.truthy(tostring(err):find("'" .. field .. "'", 1, true), name .. " names the field: " .. tostring(err))
    end
  end)

  check.case("a well-formed template loads", function()
    local made = check.no_raise(Load("Good", { comp("UI.Components.Spinner", { Min = 1, Max = 9, Value = 50 }) }))
    check.eq(made, nil, "the loader's wrapper returns nothing")
  end)

  check.case("script writes of the wrong kind are refused naming the field", function()
    local object = gamehost.Instantiate("Spin", kit.encode(node("Spin", {}, { comp("UI.Components.Spinner") })))
    local spinner = object:GetComponent("UI.Components.Spinner")
    check.raises(function() spinner.Max = "lots" end, "Max", "Max from a string")
    check.raises(function() spinner.Value = {} end, "Value", "Value from a table")
    check.eq(spinner.Max, 100, "Max unchanged")
  end)
end)
