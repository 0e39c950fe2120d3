-- Opens and keeps the sample's windows by name. A window here is a plain table; screens come later.
WindowManager = {}
WindowManager.__index = WindowManager

function WindowManager.new()
  return setmetatable({ windows = {} }, WindowManager)
end

function WindowManager:OpenWindow(name)
  self.windows[name] = { name = name }
end

function WindowManager:GetWindow(name)
  return self.windows[name]
end

function WindowManager:CloseAll()
  self.windows = {}
end
