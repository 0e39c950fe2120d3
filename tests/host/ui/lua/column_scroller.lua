-- The column scroller: a column size of 0, an endless strip one move short, an index far below zero and a
-- move left half-done by disabling the component neither crash, divide by zero nor block later moves.
local kit = dofile("kit.lua")
local check = kit.load(...)
local node, comp = kit.node, kit.comp

-- A strip of `columns` cells `cell` wide, paged by `perMove`, endless when `loop`.
local function Strip(name, columns, perMove, cell, loop)
  local items = {}
  for i = 1, columns do items[i] = node("Item" .. i, { size = { cell, 100 } }) end
  local root = kit.canvas(name, {
    node("View", { size = { 500, 100 } }, {
      comp("UI.Components.UIScroller", { columnsPerMove = perMove, scrollTime = 0.05, cellSize = "#/View/Content",
                                          targetRect = "#/View/Content", isScrollLoopable = loop,
                                          leftButtons = { { name = "l", value = "#/Left" } },
                                          rightButtons = { { name = "r", value = "#/Right" } } }),
    }, {
      node("Content", { anchors = { { 0, 0 }, { 0, 1 } }, pivot = { 0, 0.5 } }, {
        comp("Engine.GridLayoutGroup", { cellSize = { cell, 100 }, constraint = "FixedRowCount", constraintCount = 1 }),
      }, items),
    }),
    node("Left", {}, { comp("Engine.Button") }),
    node("Right", {}, { comp("Engine.Button") }),
  })
  local scroller = kit.find(root, "View"):GetComponent("UI.Components.UIScroller")
  -- The grid's cell size and count are properties, which copies of a template do not take over.
  local grid = kit.find(root, "View/Content"):GetComponent("Engine.GridLayoutGroup")
  grid.cellSize = Engine.Vector2(cell, 100)
  grid.constraintCount = 1
  kit.frames(1)
  scroller:Init()
  kit.frames(3)
  return scroller, kit.find(root, "View/Content").transform, root
end

local function Settle()
  kit.frames(12)  -- well past a 0.05 s move at 60 frames a second
end

kit.run("column_scroller", function()
  check.case("a column size of 0 scrolls nothing and greys out both buttons", function()
    local scroller, content, root = Strip("Flat", 12, 5, 0, false)
    check.eq(scroller.TotalColumns, 0, "total columns")
    scroller:MoveRight()
    scroller:MoveLeftAll()
    Settle()
    check.eq(content.anchoredPosition.x, 0.0, "content position")
    check.eq(kit.find(root, "Right"):GetComponent("Engine.Button").interactable, false, "right button")
    check.eq(kit.find(root, "Left"):GetComponent("Engine.Button").interactable, false, "left button")
  end)

  check.case("an endless strip one move short ends its moves without wrapping", function()
    local scroller, content = Strip("Short", 4, 5, 100, true)
    check.eq(scroller.TotalColumns, -1, "total columns")
    scroller:MoveLeft()
    Settle()
    scroller:MoveRight()
    Settle()
    check.truthy(content.anchoredPosition.x == content.anchoredPosition.x, "a position that is a number")
    check.eq(scroller:GetContentCount(), 4, "no child lost")
  end)

  check.case("an index far below zero wraps into the strip's positions", function()
    local scroller, content = Strip("Loop", 8, 1, 100, true)
    scroller:MoveLeft()  -- stays at 0, then rotates: the loop has begun
    Settle()
    scroller:MoveToColumn(-1000000000)
    Settle()
    local x = content.anchoredPosition.x
    check.truthy(x <= 0 and x >= -100 * scroller.TotalColumns, "position " .. x .. " inside the strip")
    scroller:MoveRight()
    Settle()
    check.truthy(content.anchoredPosition.x <= 0, "a later move still runs inside the strip")
  end)

  check.case("disabling mid-move finishes the move, so later moves run", function()
    local scroller, content = Strip("Paged", 12, 5, 100, false)
    local completed = {}
    scroller.onMoveComplete:AddListener(function(c) completed[#completed + 1] = c end)
    scroller:MoveRight()
    kit.frames(1)
    scroller.enabled = false
    check.eq(content.anchoredPosition.x, -500.0, "the move ended in place")
    scroller.enabled = true
    scroller:MoveLeft()
    Settle()
    check.eq(content.anchoredPosition.x, 0.0, "the next move ran")
    check.eq(completed[#completed], 0, "and completed at column 0")
  end)
end)
