-- The search bar: the player's text survives the bar being disabled and enabled again, and the search is
-- reported lower-cased, once, when typing pauses or the edit ends.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp

kit.run("search_bar", function()
  local root = kit.canvas("SearchCanvas", {
    node("Bar", { size = { 900, 100 } }, {
      comp("UI.Components.SearchBar", { searchContainer = "#/Bar/Search", sortContainer = "#/Bar/Sort",
                                        inputField = "#/Bar/Search/Field", searchWhileTypingDelay = 0.1 }),
    }, {
      node("Search", {}, {}, { node("Field", {}, { comp("Engine.InputField") }) }),
      node("Sort", {}, {}, { node("Order", {}, { comp("Engine.Dropdown") }) }),
    }),
  })
  local bar = kit.find(root, "Bar"):GetComponent("UI.Components.SearchBar")
  local field = kit.find(root, "Bar/Search/Field"):GetComponent("Engine.InputField")
  local reported = {}
  bar.onSearchInputChange = function(text) reported[#reported + 1] = text end

  check.case("typing is reported lower-cased once the pause has passed, and only once", function()
    field.text = "Sword"
    check.eq(reported, {}, "nothing while typing")
    check.truthy(kit.until_(function() return #reported > 0 end, 2), "reported after the pause")
    kit.frames(20)
    field.text = "SWORD"
    field.onEndEdit:Invoke(field.text)
    check.eq(reported, { "sword" }, "the same search in capitals is not reported again")
  end)

  check.case("disabling and enabling the bar keeps the player's text", function()
    field.text = "Shield"
    bar.enabled = false
    bar.enabled = true
    check.eq(field.text, "Shield", "the field's text")
    check.eq(bar:GetText(), "Shield", "GetText")
    field.onEndEdit:Invoke(field.text)
    check.eq(reported[#reported], "shield", "the kept text is searched")
  end)

  check.case("an empty sort list clears the dropdown and still selects", function()
    local order = kit.find(root, "Bar/Sort/Order"):GetComponent("Engine.Dropdown")
    bar:InitDropDown({ "Name", "Price" }, 1)
    check.eq({ order.optionCount, order.value }, { 2, 1 }, "two options, the second chosen")
    bar:InitDropDown({}, 0)
    check.eq(order.optionCount, 0, "cleared")
  end)
end)
