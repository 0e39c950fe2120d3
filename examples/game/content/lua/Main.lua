-- The sample game's entry point: the application table the host drives, and its manager tables.
local pb = require "pb"
require "ui.WindowManager"

app = {
  uiManager = WindowManager.new(),
  gameManager = {
    GetBICommonData = function(self) return nil end,
  },
}

function app:Enter()
  -- The schema of the server records the game keeps, loaded from the "protoAll" content.
  local schema = Managers.LuaManager.Instance:LoadProtoPB()
  self.protoLoaded = schema ~= nil and #schema > 0 and pb.load(schema)
end

function app:CO_Preload()
  return nil
end

function app:CO_Cleanup()
  self.uiManager:CloseAll()
end

function app:Exit()
end
