-- The field: fifty walkers seen from above. A tap on the ground (or on the map in the corner) sends them all
-- there, steering around each other; a tap on a walker makes the camera follow it. A short timeline plays the intro captions.
FieldWindow = {}
FieldWindow.__index = FieldWindow

function FieldWindow.new(module)
  return setmetatable({}, module)
end

local Text = LoginMainWindow.Text
local V3 = Engine.Vector3

local WALKERS = 50
local HALF_WIDTH, HALF_DEPTH = 11, 18       -- the field, in world units
local TRACK = { Activation = 2, TextSwitcher = 5 }

function FieldWindow:Init()
  self.backButton.onClick:AddListener(function() self:Leave() end)
  -- The map in the corner is the whole field, drawn small: a tap there sends the walkers to that place.
  self.miniMapButton.onClick:AddListener(function()
    local at = self.miniMap:Convert(self.miniMap.ScreenPosition)
    self:SendTo(V3((at.x * 2 - 1) * HALF_WIDTH, 0, (at.y * 2 - 1) * HALF_DEPTH))
  end)
  self.com:RegisterAction("Update", function() self:WatchArrival() end)
  self.com:RegisterAction("OnDestroy", function() self:Uncover() end)
end

-- Once most walkers stand around the point they were sent to, say so (the end-to-end test waits for it).
function FieldWindow:WatchArrival()
  if not self.sentTo then return end
  local near = 0
  for _, walker in ipairs(self.walkers) do
    local p = walker.sceneObject.transform.position
    if (p.x - self.sentTo.x) ^ 2 + (p.z - self.sentTo.z) ^ 2 < 36 then near = near + 1 end
  end
  if near >= WALKERS * 0.8 then
    print(string.format("Walkers gathered: %d of %d", near, #self.walkers))
    self.sentTo = nil
  end
end

-- A child of the field's root with a sprite lying flat, facing the camera above.
local function Flat(root, name, sprite, size, position, color)
  local object = Engine.SceneObject.New(name)
  object.transform:SetParent(root.transform, false)
  object.transform.position = position
  object.transform.eulerAngles = V3(90, 0, 0)
  local renderer = object:AddComponent("Engine.SpriteRenderer")
  renderer.sprite = sprite
  if color then renderer.color = color end
  local own = sprite.size  -- in world units at the sprite's pixels per unit
  object.transform.localScale = V3(size.x / own.x, size.y / own.y, 1)
  return object, renderer
end

function FieldWindow:Show()
  -- The lobby's backdrop would cover the field (and take its taps): it waits hidden until we leave.
  -- So would the splash screen's panel below it: it waits hidden too.
  self.lobby = app.uiManager:GetWindow("LobbyWindow")
  if self.lobby then self.lobby.sceneObject:SetActive(false) end
  self.splash = Engine.SceneObject.Find("SplashScreen")
  if self.splash then self.splash:SetActive(false) end
  self.hintText.text = ""
  self.backCaption.text = Text("field_back")
  local resources = Managers.ResourceManager.Instance
  local ground = resources:LoadSprite("ui", "panel_blue")
  local coin = resources:LoadSprite("ui", "coin")
  local flag = resources:LoadSprite("ui", "button_red")

  self.root = Engine.SceneObject.New("FieldWorld")
  if not Engine.Navigation.BuildFromGrid(V3(-HALF_WIDTH, 0, -HALF_DEPTH), HALF_WIDTH * 2, HALF_DEPTH * 2, 1) then
    LogUtil.Warning("The field has no navigation mesh; the walkers will stand still")
  end

  -- The ground takes the taps that send the walkers.
  local floor = Flat(self.root, "Ground", ground, Engine.Vector2(HALF_WIDTH * 2, HALF_DEPTH * 2), V3(0, -0.05, 0))
  floor:GetComponent("Engine.SpriteRenderer").sortingOrder = -1
  local box = floor:AddComponent("Engine.BoxCollider")
  local own = ground.size
  box.size = V3(own.x, own.y, 0.1)  -- in the ground's own scaled, turned space: the field, a little thick
  local groundTable = floor:AddLuaComponent("FieldGround")
  groundTable.window = self

  self.marker = Flat(self.root, "Marker", flag, Engine.Vector2(0.8, 0.8), V3(0, 0, 8), Engine.Color(1, 1, 1, 0.8))

  self.walkers = {}
  for i = 0, WALKERS - 1 do
    local x = -HALF_WIDTH + 2 + (i % 10) * 2
    local z = -HALF_DEPTH + 2 + math.floor(i / 10) * 1.6
    local tint = Engine.Color(0.6 + 0.4 * (i % 3) / 2, 0.8, 1 - 0.4 * (i % 5) / 4, 1)
    local object = Flat(self.root, "Walker" .. i, coin, Engine.Vector2(0.9, 0.9), V3(x, 0, z), tint)
    object:AddComponent("Engine.NavAgent")
    object:AddComponent("Engine.AvoidanceController")
    object:AddComponent("Engine.SphereCollider").radius = 0.5 * coin.size.x / 0.9  -- half a unit, unscaled
    local ai = object:AddComponent("SimpleRVOAI")
    ai:SetSpeed(4)
    ai:SetRadius(0.45)
    local walker = object:AddLuaComponent("FieldAgent")
    walker.sceneObject = object
    walker.window = self
    walker.ai = ai
    self.walkers[#self.walkers + 1] = walker
  end

  -- The camera above the field, and two placements for it: the whole field, and one walker close up.
  local cameraObject = Engine.SceneObject.New("FieldCamera")
  cameraObject.transform:SetParent(self.root.transform, false)
  cameraObject.tag = "MainCamera"
  local camera = cameraObject:AddComponent("Engine.Camera")
  camera.orthographic = true
  camera.orthographicSize = HALF_DEPTH + 2
  cameraObject:AddComponent("Engine.CameraBrain").blendTime = 0.8
  local overview = Engine.SceneObject.New("Overview")
  overview.transform:SetParent(self.root.transform, false)
  overview.transform.position = V3(0, 30, 0)
  overview.transform.eulerAngles = V3(90, 0, 0)
  overview:AddComponent("Engine.VirtualCamera").priority = 10
  local close = Engine.SceneObject.New("FollowCamera")
  close.transform:SetParent(self.root.transform, false)
  close.transform.eulerAngles = V3(90, 0, 0)
  self.followCamera = close:AddComponent("Engine.VirtualCamera")
  self.followCamera.priority = 5
  self.followCamera.hasComposer = false
  VirtualCameraExtensions.UpdateTransposerOffset(self.followCamera, V3(0, 30, 0))

  self:PlayIntro()
  print(string.format("Field ready: %d walkers", #self.walkers))
end

-- The intro: two captions, the marker shown once they are over; then the hint.
function FieldWindow:PlayIntro()
  local timeline = Engine.TimelineAsset.Create("FieldIntro")
  local captions = timeline:AddTrack(TRACK.TextSwitcher, "Captions", self.hintText)
  timeline:SetClipText(captions, timeline:AddClip(captions, "first", 0, 1.5), Text("field_intro_1"))
  timeline:SetClipText(captions, timeline:AddClip(captions, "second", 1.5, 1.5), Text("field_intro_2"))
  local marker = timeline:AddTrack(TRACK.Activation, "Marker", self.marker)
  timeline:AddClip(marker, "shown", 3, 0.1)
  local director = self.root:AddComponent("Engine.PlayableDirector")
  director.playableAsset = timeline
  self.onIntroDone = function()
    self.marker:SetActive(true)
    self.hintText.text = Text("field_hint")
    print("Field intro over")
  end
  TimelineExtensions.AddOnStopListener(director, self.onIntroDone)
  director:Play()
end

-- Every walker heads for the point; the ones already there stand still.
function FieldWindow:SendTo(point)
  self.marker.transform.position = V3(point.x, 0, point.z)
  for _, walker in ipairs(self.walkers) do
    walker.ai:ClearTarget()
    walker.ai:SetTarget(self.marker.transform, 1.5)
  end
  self.sentTo = V3(point.x, 0, point.z)
  print(string.format("Walkers sent to (%.1f, %.1f)", point.x, point.z))
end

function FieldWindow:Follow(walker)
  self.followCamera.follow = walker.sceneObject.transform
  self.followCamera.priority = self.followCamera.priority == 20 and 5 or 20
  print("Following " .. walker.sceneObject.name)
end

function FieldWindow:Leave()
  app.uiManager:CloseWindow("FieldWindow")
end

function FieldWindow:OnClose()
  if self.root then Engine.SceneObject.Destroy(self.root) end
  self.root = nil
  self.walkers = {}
  self.sentTo = nil
  Engine.Navigation.Clear()
  self:Uncover()
end

-- What the field hid comes back, however the window goes.
function FieldWindow:Uncover()
  if self.splash and not self.splash:IsNull() then self.splash:SetActive(true) end
  if self.lobby and self.lobby.sceneObject and not self.lobby.sceneObject:IsNull() then
    self.lobby.sceneObject:SetActive(true)
  end
  self.splash, self.lobby = nil, nil
end

-- The ground: a tap on it is cast from the camera to find the point.
FieldGround = {}
FieldGround.__index = FieldGround
function FieldGround.new(module) return setmetatable({}, module) end
function FieldGround:Init()
  self.com:RegisterAction("OnMouseDown", function()
    local camera = Engine.Camera.main
    if not camera or not self.window then return end
    local ray = camera:ScreenPointToRay(V3(Engine.WorldPointer.position.x, Engine.WorldPointer.position.y, 0))
    local hit, point = Engine.Physics.Raycast(ray, 100)
    if hit then self.window:SendTo(point) end
  end)
end

-- A walker: a tap on it hands the camera to it.
FieldAgent = {}
FieldAgent.__index = FieldAgent
function FieldAgent.new(module) return setmetatable({}, module) end
function FieldAgent:Init()
  self.com:RegisterAction("OnMouseDown", function()
    if self.window then self.window:Follow(self) end
  end)
end
