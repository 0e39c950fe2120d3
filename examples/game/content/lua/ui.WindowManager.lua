-- Opens the sample's windows by name: each window is an object template of that name, instantiated under
-- the interface canvas, whose script-bound component (module of the same name) is the window's table.
WindowManager = {}
WindowManager.__index = WindowManager

function WindowManager.new()
  return setmetatable({ windows = {}, opening = {} }, WindowManager)
end

local function Canvas()
  return Engine.SceneObject.FindWithTag("Canvas")
end

function WindowManager:OpenWindow(name, onOpened)
  if self.windows[name] then
    if onOpened then onOpened(self.windows[name]) end
    return
  end
  if self.opening[name] then return end
  self.opening[name] = true
  local canvas = Canvas()
  Managers.ResourceManager.Instance:InstantiateSceneObjectAsync_Overload1(name, canvas and canvas.transform,
    function(object)
      self.opening[name] = nil
      if not object then
        LogUtil.Error("The window " .. name .. " could not be made (the resource manager logged why just before)")
        return
      end
      local window = object:GetLuaComponent(name)
      window.sceneObject = object
      self.windows[name] = window
      if onOpened then onOpened(window) end
    end)
end

function WindowManager:GetWindow(name)
  return self.windows[name]
end

function WindowManager:CloseWindow(name)
  local window = self.windows[name]
  if not window then return end
  self.windows[name] = nil
  if window.OnClose then window:OnClose() end
  Managers.ResourceManager.Instance:ReleaseInstance(window.sceneObject)
end

function WindowManager:CloseAll()
  for name in pairs(self.windows) do self:CloseWindow(name) end
end
