-- Dragging, resizing, on-screen fitting and rectangle watchers: a drag moves by canvas units under canvas
-- scaling, resizing stays within its limits, and zero-size rectangles or a missing canvas group are handled.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp
local V2 = Engine.Vector2

kit.run("geometry", function()
  -- Twice as many screen pixels as canvas units: the canvas is 540 x 960 units on the 1080 x 1920 screen.
  local root = kit.canvas("DragCanvas", {
    node("Panel", { size = { 200, 100 } }, {
      comp("Engine.Image"),
      comp("UI.Components.UIDrag", { target = "#/Panel" }),
    }),
    node("Box", { size = { 300, 200 }, pos = { 0, -300 } }, {}, {
      node("Corner", { size = { 60, 60 } }, {
        comp("Engine.Image"),
        comp("UI.Components.UIDragAndResize", { target = "#/Box", widthMin = 100, widthMax = 400,
                                                 heightMin = 150, heightMax = 150 }),
      }),
    }),
  }, { scaleMode = "Fixed", scaleFactor = 2 })
  local events = root:AddComponent("Engine.EventSystem")
  events.pixelDragThreshold = 1
  kit.frames(1)
  local panel = kit.find(root, "Panel").transform
  local drag = kit.find(root, "Panel"):GetComponent("UI.Components.UIDrag")

  check.case("a drag moves the rectangle by the pointer's travel in canvas units", function()
    local ended = 0
    drag.onDragEnd = function() ended = ended + 1 end
    events:Drag(V2(540, 960), V2(640, 1060), 4)
    check.eq({ panel.anchoredPosition.x, panel.anchoredPosition.y }, { 50.0, 50.0 }, "moved by half the pixels")
    check.eq(ended, 1, "onDragEnd after a real move")
    events:Drag(V2(640, 1060), V2(700, 1060), 2)
    events:Drag(V2(700, 1060), V2(640, 1060), 2)
    check.eq(panel.anchoredPosition.x, 50.0, "there and back")
  end)

  check.case("resizing stays within the limits and keeps a dimension whose limits meet", function()
    local box = kit.find(root, "Box").transform
    -- The corner sits at the box's centre: canvas (0, -300) is screen (540, 360).
    events:Drag(V2(540, 360), V2(1040, 100), 4)
    check.eq({ box.sizeDelta.x, box.sizeDelta.y }, { 400.0, 200.0 }, "width at its maximum, height kept")
    events:Drag(V2(540, 360), V2(0, 360), 4)
    check.eq(box.sizeDelta.x, 130.0, "narrower by the pointer's travel in canvas units")
    events:Drag(V2(540, 360), V2(0, 360), 4)
    check.eq(box.sizeDelta.x, 100.0, "width at its minimum")
  end)

  check.case("fitting a zero-size popup in a zero-size parent without a canvas group", function()
    local fitRoot = kit.canvas("FitCanvas", {
      node("Parent", { size = { 0, 0 } }, {}, {
        node("Popup", { size = { 0, 0 }, anchors = { { 0, 1 }, { 0, 1 } }, pivot = { 0, 1 } }, {
          comp("InScreenRect", { parentRT = "#/Parent", targetRT = "#/Parent/Popup", paddingLeft = 10,
                                 paddingTop = 10, paddingRight = 20, paddingDown = 20 }),
        }),
      }),
    })
    local fit = kit.find(fitRoot, "Parent/Popup"):GetComponent("InScreenRect")
    fit:AdjustPosition()
    kit.frames(3)
    local p = kit.find(fitRoot, "Parent/Popup").transform.anchoredPosition
    check.eq({ p.x, p.y }, { 10.0, -10.0 }, "left and top paddings win")
    fit.targetRT = nil
    kit.frames(2)  -- a rectangle gone from under it is reported, not crashed on
    fit.enabled = false  -- which ends its fitting routine
  end)

  check.case("rectangles without area: a point normalizes to 0 and nothing shows inside one", function()
    local zeroRoot = kit.canvas("ZeroCanvas", {
      node("Flat", { size = { 0, 0 } }, { comp("UI.Components.UIRectViewPort") }),
      node("Seen", { size = { 100, 100 } }, {
        comp("UI.Components.VisibleInRectangle", { visibilityRect = "#/Flat" }),
      }),
    })
    local port = kit.find(zeroRoot, "Flat"):GetComponent("UI.Components.UIRectViewPort")
    local p = port:Convert(V2(540, 960))
    check.eq({ p.x, p.y, p.z }, { 0.0, 0.0, 0.0 }, "the centre of a rectangle without area")
    local watcher = kit.find(zeroRoot, "Seen"):GetComponent("UI.Components.VisibleInRectangle")
    local shown = 0
    watcher.IsVisible:AddListener(function() shown = shown + 1 end)
    kit.frames(3)
    check.eq(shown, 0, "nothing is visible inside a rectangle without area")
  end)
end)
