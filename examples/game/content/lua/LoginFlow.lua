-- The "loginManager" table: what the host's login manager reports, turned into windows. A failed login
-- leaves the login window open with the reason and its guest button; headless runs (nobody to press it)
-- try again by themselves after a pause.
LoginFlow = {}
LoginFlow.__index = LoginFlow

local GUEST = 1
local RETRY_SECONDS = 5

function LoginFlow.new()
  return setmetatable({ attempts = 0 }, LoginFlow)
end

local function LoginWindow()
  return app.uiManager:GetWindow("LoginMainWindow")
end

function LoginFlow.IsHeadless()
  local ok, headless = pcall(function() return Engine.Application.isBatchMode end)
  return ok and headless == true
end

function LoginFlow:LoginAsGuest()
  self.attempts = self.attempts + 1
  Managers.LoginManager.Instance:LoginAccount(GUEST)
end

function LoginFlow:OnStartConnecting()
  local window = LoginWindow()
  if window then window:ShowStatus("connecting") end
end

function LoginFlow:OnServerLoginSuccessful(body)
  local account, reason = Account.FromLoginBody(body)
  if not account then
    self:Failed("login_refused", reason)
    return
  end
  Account.current = account
  Account.Save(account)
  app.uiManager:OpenWindow("LobbyWindow", function(lobby)
    app.uiManager:CloseWindow("LoginMainWindow")
    lobby:Show(account)
  end)
end

function LoginFlow:OnServerLoginError(err)
  self:Failed("login_error", err)
end

function LoginFlow:Failed(textId, detail)
  LogUtil.Warning("Login failed: " .. tostring(detail))
  local window = LoginWindow()
  if window then window:ShowStatus(textId, detail) end
  if LoginFlow.IsHeadless() and window then
    window:RetryLater(RETRY_SECONDS, function() self:LoginAsGuest() end)
  end
end

function LoginFlow:OnBindAccountSuccess(body) end
function LoginFlow:OnBindAccountFail(err) LogUtil.Warning("Binding failed: " .. tostring(err)) end
function LoginFlow:OnFacebookLoginSuccessful(userId) end
