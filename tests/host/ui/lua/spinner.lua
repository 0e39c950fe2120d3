-- The quantity spinner: 64-bit arithmetic held within Min and Max, the buttons' states from the stored
-- value, a change of Min or Max re-clamping at once, and typed text that is not a whole number.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp

local function MakeSpinner(name)
  local root = kit.canvas(name, {
    node("Qty", { size = { 400, 100 } }, {
      comp("UI.Components.Spinner", { inputField = "#/Qty/Field", _plusButton = "#/Qty/Plus",
                                      _minusButton = "#/Qty/Minus" }),
    }, {
      node("Field", { size = { 200, 100 } }, { comp("Engine.InputField") }),
      node("Plus", { size = { 100, 100 } }, { comp("UI.Components.ButtonAdvanced") }),
      node("Minus", { size = { 100, 100 } }, { comp("UI.Components.ButtonAdvanced") }),
    }),
  })
  local qty = kit.find(root, "Qty")
  return qty:GetComponent("UI.Components.Spinner"), kit.find(root, "Qty/Field"):GetComponent("Engine.InputField"),
    kit.find(root, "Qty/Plus"):GetComponent("UI.Components.ButtonAdvanced"),
    kit.find(root, "Qty/Minus"):GetComponent("UI.Components.ButtonAdvanced")
end

local INT_MAX, INT_MIN = 2147483647, -2147483648

kit.run("spinner", function()
  local spinner, field, plus, minus = MakeSpinner("SpinnerCanvas")
  kit.frames(1)  -- the spinner starts: its field and buttons are wired
  local changes, ends = {}, {}
  spinner.onValueChangeInt:AddListener(function(v) changes[#changes + 1] = v end)
  spinner.onEndEditInt:AddListener(function(v) ends[#ends + 1] = v end)

  check.case("steps past the 32-bit range stop at the bounds instead of wrapping", function()
    spinner.Min = INT_MIN
    spinner.Max = INT_MAX
    spinner.Step = INT_MAX
    spinner.Value = INT_MAX - 1
    spinner:Plus(2)
    check.eq(spinner.Value, INT_MAX, "after Plus(2)")
    check.eq(field.text, tostring(INT_MAX), "field")
    spinner:OnPlusClick()
    check.eq(spinner.Value, INT_MAX, "after a plus click at the top")
    spinner.Value = INT_MIN + 1
    spinner:Minus(3)
    check.eq(spinner.Value, INT_MIN, "after Minus(3)")
    spinner:Plus(-2)  -- a negative multiplier goes down, still clamped
    check.eq(spinner.Value, INT_MIN, "after Plus(-2)")
  end)

  check.case("requests outside Min and Max are clamped and the buttons follow the stored value", function()
    spinner.Step = 1
    spinner.Min = 0
    spinner.Max = 10
    spinner.Value = 15
    check.eq(spinner.Value, 10, "clamped to Max")
    check.eq({ plus.interactable, minus.interactable }, { false, true }, "plus, minus at Max")
    spinner.Value = -4
    check.eq(spinner.Value, 0, "clamped to Min")
    check.eq({ plus.interactable, minus.interactable }, { true, false }, "plus, minus at Min")
    spinner.Min = 5
    spinner.Max = 5
    spinner.Value = 3
    check.eq(spinner.Value, 5, "Min = Max")
    check.eq({ plus.interactable, minus.interactable }, { false, false }, "nowhere to go")
  end)

  check.case("a change of Min or Max re-clamps the value, its text and the buttons at once", function()
    spinner.Min = 0
    spinner.Max = 100
    spinner.Value = 80
    spinner.Max = 50
    check.eq(spinner.Value, 50, "after Max 50")
    check.eq(field.text, "50", "field after Max 50")
    check.eq(plus.interactable, false, "plus at the new Max")
    spinner.Min = 60  -- above Max: a value below Min takes Min
    check.eq(spinner.Value, 60, "after Min 60")
    spinner.Max = 100
    spinner.Min = 0
    check.eq(spinner.Value, 60, "widening keeps the value")
  end)

  check.case("text that is not a whole number in range keeps the last valid value", function()
    spinner.Value = 42
    changes, ends = {}, {}
    for _, text in ipairs({ "-", "12abc", "99999999999", "4.5", " " }) do
      field.text = text
      check.eq(spinner.Value, 42, "value after typing " .. string.format("%q", text))
    end
    check.eq(changes, {}, "no change events for rejected text")
    field.onEndEdit:Invoke(field.text)
    check.eq(spinner.Value, 42, "value after ending the edit")
    check.eq(field.text, "42", "the value's text is written back")
    check.eq(ends, {}, "no end-of-edit event for rejected text")
    field.text = "500"
    check.eq({ spinner.Value, field.text }, { 100, "100" }, "typing 500 with Max 100")
    check.eq(changes, { 100 }, "one change event with the clamped value")
    field.text = ""
    check.eq({ spinner.Value, field.text }, { 0, "0" }, "an empty field is Min")
  end)
end)
