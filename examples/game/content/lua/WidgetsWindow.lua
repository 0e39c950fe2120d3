-- The widgets window, reached from the lobby: a shop strip paged by the column scroller, a quantity
-- spinner filling a bag (a progress bar), the music and effects volumes on stepped sliders, a searchable
-- and sortable item list with a stepped scrollbar (the list starting a frame late, at its top), tabs between
-- the three pages, and a note panel that is dragged, resized and kept on the screen. A coin follows the bag's
-- fill, the last of the goods says when it comes into view, and the bag's button and the endless toggle are
-- counted by analytics. It scales in when opened and slides out on the way back.
WidgetsWindow = {}
WidgetsWindow.__index = WidgetsWindow

function WidgetsWindow.new(module)
  return setmetatable({}, module)
end

local Text = LoginMainWindow.Text

-- The strip's goods (their names are localized texts) and the bag they go into.
local PRODUCTS = { "potion", "elixir", "bread", "apple", "arrow", "bomb", "torch", "rope", "map", "key", "gem",
                   "scroll" }
local PRICES = { 20, 45, 5, 3, 2, 30, 8, 12, 60, 25, 150, 40 }
local BAG_SIZE = 50
local PER_PAGE = 4

-- The list's items: every material with every kind, in this order (the "by material" sort).
local MATERIALS = { "wood", "iron", "silver", "gold" }
local KINDS = { "sword", "shield", "helmet", "boots", "ring", "bow" }
local SORTS = { "widgets_sort_az", "widgets_sort_za", "widgets_sort_material" }
local ROW_HEIGHT = 64

function WidgetsWindow:Init()
  Sound.OnClick(self.backButton, function() self:Leave() end)
  Sound.OnClick(self.addButton, function() self:AddToBag() end)
  Sound.OnClick(self.emptyButton, function()
    self.bag.Value = 0
    self:Note(Text("widgets_note_emptied"))
  end)
  Sound.OnClick(self.modeButton, function() self.searchBar:OnClickedToggleButton() end)
  local atlas = Managers.ResourceManager.Instance:GetAtlas("ui")
  if atlas then
    LoginMainWindow.Dress(self, atlas)
    LoginMainWindow.SetSprite(self.backButtonImage, atlas, "button_red")
    LoginMainWindow.SetSprite(self.addButtonImage, atlas, "button_green")
    LoginMainWindow.SetSprite(self.emptyButtonImage, atlas, "button_orange")
    LoginMainWindow.SetSprite(self.barTrackImage, atlas, "bar_track")
    LoginMainWindow.SetSprite(self.barFillImage, atlas, "bar_fill")
    LoginMainWindow.SetSprite(self.barEdgeImage, atlas, "coin")
    -- The tab that is on wears orange, the others blue.
    for _, swap in ipairs({ self.shopTabSwap, self.soundTabSwap, self.itemsTabSwap }) do
      swap.spriteOn = atlas:GetSprite("button_orange")
      swap.spriteOff = atlas:GetSprite("button_blue")
    end
    self.atlas = atlas
  end
end

function WidgetsWindow:Show()
  self.titleText.text = Text("widgets_title")
  self.backCaption.text = Text("widgets_back")
  self.shopTabCaption.text = Text("widgets_tab_shop")
  self.soundTabCaption.text = Text("widgets_tab_sound")
  self.itemsTabCaption.text = Text("widgets_tab_items")
  self.noteTitle.text = Text("widgets_note_title")
  self:Note(Text("widgets_note_hint"))
  self:ShowShop()
  self:ShowSound()
  self:ShowItems()
  self:ShowTabs()
  -- The note stays inside the window however it is dragged.
  self.noteDrag.onDragEnd = function() self:Note(Text("widgets_note_moved")) end
  self.noteResize.onDragEnd = function() self:Note(Text("widgets_note_resized")) end
  self.noteFit:AdjustPosition()
  local opened = function() print("Widgets ready") end
  self.openTransition:Animate(self.sceneObject.transform, opened)
end

function WidgetsWindow:Note(text)
  self.noteBody.text = text
end

-- ---- tabs: each tab's toggle event shows its page, faded in. The pages start active, so that every widget
-- on them has woken before the window sets it up, and the first tab's page stays.
function WidgetsWindow:ShowTabs()
  local pages = { self.shopPage, self.soundPage, self.itemsPage }
  local fades = { self.shopFade, self.soundFade, self.itemsFade }
  local events = { self.shopTabEvent, self.soundTabEvent, self.itemsTabEvent }
  local function ShowPage(i)
    for j, page in ipairs(pages) do page:SetActive(i == j) end
  end
  for i, event in ipairs(events) do
    event.onToggleEnable:AddListener(function()
      Sound.Click()
      ShowPage(i)
      fades[i]:Animate(pages[i].transform, function() end)
    end)
  end
  self.tabs:GoToTab(0)
  ShowPage(1)
end

-- ---- the shop page
function WidgetsWindow:ShowShop()
  self.stripTitle.text = Text("widgets_strip_title")
  self.stripLeftCaption.text = "<"
  self.stripRightCaption.text = ">"
  self.quantityLabel.text = Text("widgets_quantity")
  self.minusCaption.text = "-"
  self.plusCaption.text = "+"
  self.addCaption.text = Text("widgets_add")
  self.emptyCaption.text = Text("widgets_empty")
  self.endlessCaption.text = Text("widgets_endless")

  local scroller = self.scroller
  scroller:RemoveAllContent()
  for i, id in ipairs(PRODUCTS) do
    local card = Engine.SceneObject.Instantiate(self.cardTemplate)
    card.name = "Card" .. i
    card.transform:Find("Card/Name"):GetComponent("Engine.TextLabel").text = Text("widgets_product_" .. id)
    card.transform:Find("Card/Price"):GetComponent("Engine.TextLabel").text = Text("widgets_price", PRICES[i])
    if self.atlas then
      LoginMainWindow.SetSprite(card.transform:Find("Card/Icon"):GetComponent("Engine.Image"), self.atlas,
        i % 2 == 1 and "coin" or "star")
    end
    card:SetActive(true)
    scroller:AddContent(card)
    if i == #PRODUCTS then
      -- The last of the goods says when it is in view, all of it.
      local seen = card:AddComponent("UI.Components.VisibleInRectangle")
      seen.visibilityRect = self.stripView
      seen.beFullyVisible = true
      seen.IsVisible:AddListener(function() self:Note(Text("widgets_note_last")) end)
      seen.enabled = true  -- it switched itself off while it had no rectangle to watch
    end
  end
  scroller.onMoveComplete:AddListener(function(column) self:ShowStripPage(column) end)
  scroller:Init()
  self:ShowStripPage(0)
  Sound.OnClick(self.stripLeftButton, function() scroller:MoveLeft() end)
  Sound.OnClick(self.stripRightButton, function() scroller:MoveRight() end)
  self.endlessToggle.onValueChanged:AddListener(function(on)
    scroller.isScrollLoopable = on
    scroller:ResetToLeftMost()
    self:ShowStripPage(0)
  end)

  self.spinner.onValueChangeInt:AddListener(function(value)
    self:Note(Text("widgets_note_quantity", value))
  end)
  self.bag.Max = BAG_SIZE
  self.bag.Value = 0
  self.bag:Refresh()  -- the layout's caption, the range
end

function WidgetsWindow:ShowStripPage(column)
  if self.scroller.isScrollLoopable then
    self.stripPages.text = Text("widgets_strip_endless")
    return
  end
  local first = column + 1
  local last = math.min(column + PER_PAGE, #PRODUCTS)
  self.stripPages.text = Text("widgets_strip_pages", first, last, #PRODUCTS)
end

function WidgetsWindow:AddToBag()
  local quantity = self.spinner.Value
  local before = self.bag.Value
  self.bag.Value = before + quantity
  if before + quantity > BAG_SIZE then
    self:Note(Text("widgets_note_full"))
  else
    self:Note(Text("widgets_note_added", quantity))
  end
end

-- ---- the sound page: the sliders are the sound manager's own volumes (kept as preferences)
local function Percent(volume)
  return math.floor(volume * 100 + 0.5)
end

function WidgetsWindow:ShowSound()
  self.musicLessCaption.text = "-"
  self.musicMoreCaption.text = "+"
  self.effectsLessCaption.text = "-"
  self.effectsMoreCaption.text = "+"
  self.soundHint.text = Text("widgets_sound_hint")
  local music, effects = self.musicSlider, self.effectsSlider
  music:InitValues(0, 100, 10):SetIntegerOnly(true)
  effects:InitValues(0, 100, 10):SetIntegerOnly(true)
  music.Value = Percent(Audio.SoundManager.MusicVolume)
  effects.Value = Percent(Audio.SoundManager.EffectsVolume)
  local function Captions()
    self.musicLabel.text = Text("widgets_music", Percent(Audio.SoundManager.MusicVolume))
    self.effectsLabel.text = Text("widgets_effects", Percent(Audio.SoundManager.EffectsVolume))
  end
  music.onValueChanged = function()
    Audio.SoundManager.MusicVolume = music.Value / 100
    Captions()
  end
  effects.onValueChanged = function()
    Audio.SoundManager.EffectsVolume = effects.Value / 100
    Captions()
    Sound.Click()  -- heard at the new volume
  end
  Captions()
end

-- ---- the items page: the search bar filters, its sort mode orders, the scrollbar steps through
function WidgetsWindow:ShowItems()
  self.placeholderText.text = Text("widgets_search_hint")
  self.listUpCaption.text = "^"
  self.listDownCaption.text = "v"
  self.modeCaption.text = Text("widgets_mode_sort")
  self.items = {}
  for _, material in ipairs(MATERIALS) do
    for _, kind in ipairs(KINDS) do
      local name = Text("widgets_item", Text("widgets_material_" .. material), Text("widgets_kind_" .. kind))
      local row = Engine.SceneObject.Instantiate(self.rowTemplate)
      row.name = "Item" .. (#self.items + 1)
      row.transform:SetParent(self.listContent, false)
      row.transform:Find("Text"):GetComponent("Engine.TextLabel").text = name
      row:SetActive(true)
      self.items[#self.items + 1] = { name = name, key = string.lower(name), order = #self.items, row = row }
    end
  end
  self.query = ""
  self.sort = 0
  local bar = self.searchBar
  bar.onSearchInputChange = function(text)
    self.query = text
    self:Note(text == "" and Text("widgets_note_all") or Text("widgets_note_search", text))
    self:ListItems()
  end
  bar.onModeChanged = function(searchMode)
    self.modeCaption.text = searchMode and Text("widgets_mode_sort") or Text("widgets_mode_search")
  end
  bar.onSortChanged = function(index)
    self.sort = index
    self:ListItems()
  end
  local options = {}
  for i, id in ipairs(SORTS) do options[i] = Text(id) end
  bar:InitDropDown(options, 0)
  self.sortDropdown.onValueChanged:AddListener(function(index) bar:OnDropDownValueChanged(index) end)
  -- Properties, which copies of a template do not keep: the bar runs upwards and belongs to the list.
  self.listScrollbarControl.direction = Engine.DirectedControl.Direction.BottomToTop
  self.listView.verticalScrollbar = self.listScrollbarControl
  self.listScrollbar:SetNumberOfSteps(0)
  self:ListItems()
end

function WidgetsWindow:ListItems()
  local shown = {}
  for _, item in ipairs(self.items) do
    local match = self.query == "" or string.find(item.key, self.query, 1, true) ~= nil
    item.row:SetActive(match)
    if match then shown[#shown + 1] = item end
  end
  local sort = self.sort
  table.sort(shown, function(a, b)
    if sort == 1 then return a.key > b.key end
    if sort == 2 then return a.order < b.order end
    return a.key < b.key
  end)
  for i, item in ipairs(shown) do item.row.transform:SetSiblingIndex(i - 1) end
  self.listContent.sizeDelta = Engine.Vector2(0, #shown * (ROW_HEIGHT + 4))
  self.listView.verticalNormalizedPosition = 1
  self.itemCount.text = Text("widgets_item_count", #shown, #self.items)
end

-- ---- back to the lobby: the window slides out, then goes
function WidgetsWindow:Leave()
  if self.leaving then return end
  self.leaving = true
  local closed = function() app.uiManager:CloseWindow("WidgetsWindow") end
  self.closeTransition:Animate(self.sceneObject.transform, closed)
end

function WidgetsWindow:OnClose()
  print("Widgets closed")
end
