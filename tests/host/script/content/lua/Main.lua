-- The smallest application the host accepts: "app" with its manager tables, and a window that opens at once.
require "ui.Window"
trace = trace or {}
app = {
  uiManager = {
    windows = {},
    OpenWindow = function(self, name) self.windows[name] = Window.new(name); trace[#trace + 1] = "OpenWindow " .. name end,
    GetWindow = function(self, name) return self.windows[name] end,
  },
  gameManager = { GetBICommonData = function() return nil end },
  Enter = function(self) trace[#trace + 1] = "Enter" end,
  CO_Preload = function(self)
    -- The entries are gone by now: the schema is read while the modules run.
    trace[#trace + 1] = "CO_Preload proto " .. tostring(#Managers.LuaManager.Instance:LoadProtoPB())
    return nil
  end,
  CO_Cleanup = function(self) trace[#trace + 1] = "CO_Cleanup" end,
  Exit = function(self) trace[#trace + 1] = "Exit" end,
}
