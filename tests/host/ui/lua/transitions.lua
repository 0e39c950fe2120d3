-- Screen transitions: a run whose tweens are killed (by a later run or from outside) still calls its
-- callback exactly once, no split makes a phase negative, and the root is left reset.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp

kit.run("transitions", function()
  local root = kit.canvas("TransitionCanvas", {
    node("Screen", { size = { 400, 300 }, pos = { 7, 9 } }, {
      comp("ScaleScreenTransition", { duration = 0.1 }),
      comp("SlideScreenTransition", { duration = 0.1, origin = "Right" }),
      comp("SimpleFadeTransition", { fadeDuration = 0.1, fadeOut = true }),
    }),
  })
  local screen = kit.find(root, "Screen")
  local scale = screen:GetComponent("ScaleScreenTransition")
  local slide = screen:GetComponent("SlideScreenTransition")
  local fade = screen:GetComponent("SimpleFadeTransition")
  local rect = screen.transform

  check.case("a killed scale or slide run calls back exactly once", function()
    local calls = { first = 0, second = 0, slid = 0 }
    scale:Animate(rect, function() calls.first = calls.first + 1 end)
    kit.frames(2)
    scale:Animate(rect, function() calls.second = calls.second + 1 end)  -- kills the first run
    check.eq(calls.first, 1, "the first run's callback, at once")
    Engine.Tweens.Kill(rect)  -- the second killed from outside
    check.eq(calls.second, 1, "the second run's callback")
    kit.frames(15)
    check.eq(calls, { first = 1, second = 1, slid = 0 }, "no callback twice")
    local s = rect.localScale
    check.eq({ s.x, s.y, s.z }, { 1.0, 1.0, 1.0 }, "scale reset")

    slide:Animate(rect, function() calls.slid = calls.slid + 1 end)
    check.eq(rect.anchoredPosition.x, 400.0, "slides in from the right edge")
    Engine.Tweens.Kill(rect)
    kit.frames(15)
    check.eq(calls.slid, 1, "the killed slide's callback")
    check.eq({ rect.anchoredPosition.x, rect.anchoredPosition.y }, { 7.0, 9.0 }, "back where it was")
  end)

  check.case("no split of the scale's duration makes a phase negative", function()
    for _, split in ipairs({ -1, 0, 0.25, 1, 3 }) do
      scale.xYSplit = split
      local done = 0
      scale:Animate(rect, function() done = done + 1 end)
      check.truthy(kit.until_(function() return done > 0 end, 2), "split " .. split .. " finishes")
      kit.frames(2)
      check.eq(done, 1, "one callback with split " .. split)
      check.eq(rect.localScale.x, 1.0, "scale reset with split " .. split)
    end
  end)

  check.case("a fade-out ends at full alpha and a new fade finishes the old one at once", function()
    local alphaFirst, alphaEnd
    fade:Animate(rect, function() alphaFirst = screen:GetComponent("Engine.CanvasGroup").alpha end)
    local group = screen:GetComponent("Engine.CanvasGroup")
    check.truthy(group ~= nil, "a canvas group was added")
    kit.frames(2)
    fade:Animate(rect, function() alphaEnd = group.alpha end)
    check.eq(alphaFirst, 0.0, "the first fade's callback at its end value")
    check.truthy(kit.until_(function() return alphaEnd ~= nil end, 2), "the second fade finishes")
    check.eq(alphaEnd, 1.0, "alpha back at 1 when the callback runs")
  end)
end)
