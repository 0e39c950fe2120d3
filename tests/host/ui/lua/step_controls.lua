-- The stepped slider and scrollbar: a step count of 0 (or below) is refused instead of stepping by an
-- infinite amount, and the scrollbar's steps stop at its ends.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp

kit.run("step_controls", function()
  local root = kit.canvas("StepCanvas", {
    node("Volume", { size = { 600, 50 } }, {
      comp("Engine.Slider", { fillRect = "#/Volume/Fill" }),
      comp("UI.Components.UISlider", { btnMore = "#/More", btnLess = "#/Less" }),
    }, { node("Fill", { size = { 0, 0 } }) }),
    node("More", { size = { 90, 90 } }, { comp("Engine.Button") }),
    node("Less", { size = { 90, 90 } }, { comp("Engine.Button") }),
    node("Bar", { size = { 40, 600 } }, {
      comp("Engine.Scrollbar", { handleRect = "#/Bar/Handle" }),
      comp("UI.Components.UIScrollbar", { scrollbar = "#/Bar", btnMore = "#/Up", btnLess = "#/Down" }),
    }, { node("Handle", { size = { 0, 0 } }) }),
    node("Up", { size = { 90, 90 } }, { comp("Engine.Button") }),
    node("Down", { size = { 90, 90 } }, { comp("Engine.Button") }),
  })
  local slider = kit.find(root, "Volume"):GetComponent("UI.Components.UISlider")
  local more = kit.find(root, "More"):GetComponent("Engine.Button")
  local less = kit.find(root, "Less"):GetComponent("Engine.Button")

  check.case("a step count of 0 or below is refused and the slider keeps its steps", function()
    slider:InitValues(0, 50, 5)
    slider.Value = 20
    check.raises(function() slider:InitValues(0, 50, 0) end, "step count must be positive", "step 0")
    check.raises(function() slider:InitValues(0, 50, -3) end, "step count must be positive", "step -3")
    check.raises(function() slider:InitValues(0, math.huge, 4) end, "finite", "an infinite bound")
    more:Press()
    check.eq(slider.Value, 30.0, "one step of 10 after the refusals")
    less:Press()
    less:Press()
    check.eq(slider.Value, 10.0, "two steps down")
  end)

  check.case("the slider's buttons grey out at its ends", function()
    slider:InitValues(0, 50)
    slider.Value = 50
    check.eq({ more.interactable, less.interactable }, { false, true }, "at the maximum")
    less:Press()
    check.eq({ slider.Value, more.interactable }, { 45.0, true }, "one step down")
  end)

  check.case("the scrollbar steps by 0.05 without snapping steps and by 1/n with n, within 0 and 1", function()
    local bar = kit.find(root, "Bar"):GetComponent("UI.Components.UIScrollbar")
    local scrollbar = kit.find(root, "Bar"):GetComponent("Engine.Scrollbar")
    local up = kit.find(root, "Up"):GetComponent("Engine.Button")
    local down = kit.find(root, "Down"):GetComponent("Engine.Button")
    local seen = {}
    bar.onValueChanged = function(v) seen[#seen + 1] = v end
    bar:SetInitialValue(1.7)
    check.eq(scrollbar.value, 1.0, "1.7 is held at 1")
    up:Press()
    check.eq(scrollbar.value, 1.0, "no further than 1")
    down:Press()
    check.truthy(math.abs(scrollbar.value - 0.95) < 1e-6, "one step of 0.05 down")
    bar:SetNumberOfSteps(0)
    bar:SetInitialValue(0.02)
    down:Press()
    check.eq(scrollbar.value, 0.0, "no further than 0 with no steps")
    bar:SetNumberOfSteps(4)
    up:Press()
    -- A quarter up, then the scrollbar's own snapping to its four positions (0, 1/3, 2/3, 1).
    check.truthy(math.abs(scrollbar.value - 1 / 3) < 1e-6, "one of four steps, snapped: " .. scrollbar.value)
    check.truthy(#seen >= 4, "changes reported to the script")
  end)
end)
