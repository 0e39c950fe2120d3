-- The progress bar: the value held at 0 and above, captions in 64 bits however large the value, and "MAX"
-- giving way once the value drops below the maximum.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp

kit.run("progress_bar", function()
  local root = kit.canvas("BarCanvas", {
    node("Bar", { size = { 800, 60 } }, {
      comp("UI.Components.UIProgressBarC", { barImage = "#/Bar/Fill", BarText = "#/Bar/Text", textType = "Range" }),
    }, {
      node("Fill", { size = { 800, 60 } }, { comp("Engine.Image", { type = "Filled" }) }),
      node("Text", { size = { 800, 60 } }, { comp("Engine.TextLabel") }),
    }),
  })
  local bar = kit.find(root, "Bar"):GetComponent("UI.Components.UIProgressBarC")
  local fill = kit.find(root, "Bar/Fill"):GetComponent("Engine.Image")
  local caption = kit.find(root, "Bar/Text"):GetComponent("Engine.TextLabel")
  local Types = UI.Components.UIProgressBarC.ProgressbarCTextTypes
  bar:Refresh()  -- the layout's caption type takes effect

  check.case("a value below 0 is held at 0", function()
    bar.Max = 100
    bar.Value = 40
    bar.Value = -25
    check.eq(bar.Value, 0.0, "value")
    check.eq(fill.fillAmount, 0.0, "fill")
    check.eq(caption.text, "0 / 100", "caption")
    bar.Value = 0 / 0
    check.eq(bar.Value, 0.0, "not a number")
  end)

  check.case("captions of values far past the maximum stay within 64 bits", function()
    bar.CanExceedMax = true
    bar.Max = 1 << 40
    bar.Value = 2.0 ^ 41
    check.eq(caption.text, "2199023255552 / 1099511627776", "range past a 32-bit maximum")
    check.eq(fill.fillAmount, 1.0, "a full bar")
    bar.Max = 100
    bar.Value = 1e30
    check.eq(caption.text, "9223372036854775807 / 100", "range of a huge value")
    bar.TextType = Types.Percent
    bar:Refresh()
    check.eq(caption.text, "9223372036854775807%", "percent of a huge value")
    bar.Value = math.huge
    check.eq(caption.text, "9223372036854775807%", "percent of infinity")
    bar.CanExceedMax = false
    bar.Value = 150
    check.eq(bar.Value, 100.0, "held at Max without CanExceedMax")
  end)

  check.case("MAX shows at the maximum and gives way when the value drops", function()
    bar.showMax = true
    bar.TextType = Types.Percent
    bar:Refresh()
    bar.Value = 100
    check.eq(caption.text, "MAX", "at the maximum")
    bar.Value = 50
    check.eq(caption.text, "50%", "below it again")
    bar.Value = 100
    check.eq(caption.text, "MAX", "at the maximum again")
    bar.Max = 200
    check.eq(caption.text, "50%", "a larger maximum")
    bar.showMax = false
  end)

  check.case("a maximum below 1 changes neither bar nor caption", function()
    bar.Value = 20
    local before = caption.text
    bar.Max = 0
    bar.Value = 7
    check.eq(caption.text, before, "caption")
    check.eq(bar.Value, 0.0, "without CanExceedMax the value is held at the maximum, 0")
  end)
end)
