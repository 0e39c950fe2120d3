-- The first window: greets a returning player, tries the automatic login, and offers a guest login and a
-- language switch. Its texts come from the "LoginMainWindow" template's bindings.
LoginMainWindow = {}
LoginMainWindow.__index = LoginMainWindow

function LoginMainWindow.new(module)
  return setmetatable({}, module)
end

local function Text(id, ...)
  local text = Managers.LocalizationManager.Instance:GetLocalizedText(id)
  local args = { ... }
  return (text:gsub("{(%d)}", function(i) return tostring(args[tonumber(i) + 1] or "") end))
end
LoginMainWindow.Text = Text

function LoginMainWindow:Init()
  self.com:RegisterAction("Start", function() self:Start() end)
  Sound.OnClick(self.guestButton, function() self:OnGuestClicked() end)
  Sound.OnClick(self.languageButton, function() LanguageSwitch.Next() end)
  local atlas = Managers.ResourceManager.Instance:GetAtlas("ui")
  if atlas then
    LoginMainWindow.Dress(self, atlas)
    LoginMainWindow.SetSprite(self.guestButtonImage, atlas, "button_green")
    LoginMainWindow.SetSprite(self.languageButtonImage, atlas, "button_orange")
  end
end

-- An image shows a sprite of the atlas in its own colours; without the sprite it keeps its look.
function LoginMainWindow.SetSprite(image, atlas, name)
  local sprite = atlas:GetSprite(name)
  if sprite then
    image.sprite = sprite
    image.color = Engine.Color(1, 1, 1, 1)
  end
end

-- A window's art from the atlas: the background, the panel behind its content and the star over its title.
function LoginMainWindow.Dress(window, atlas)
  LoginMainWindow.SetSprite(window.backgroundImage, atlas, "background")
  LoginMainWindow.SetSprite(window.panelImage, atlas, "panel_blue")
  LoginMainWindow.SetSprite(window.starImage, atlas, "star")
end

function LoginMainWindow:Start()
  self.titleText.text = Text("login_title")
  self.guestCaption.text = Text("guest_login")
  self.languageCaption.text = Text("switch_language")
  local cached = Account.LoadCached()
  self.welcomeText.text = cached and Text("welcome_back", cached.nickname) or ""
  self:ShowStatus("login_hint")
  Sound.Music("login")

  local login = Managers.LoginManager.Instance
  local saved = math.tointeger(login.SavedLoginType)
  login:TryAutoLogin()
  -- The window waits for the player, unless nobody can press its button (no window and no terminal, or
  -- --auto-login): then the guest login starts by itself. A player who logged out stays here.
  local loggedOut = Engine.Prefs.HasKey(LoginMainWindow.LOGGED_OUT_KEY)
  local automatic = saved ~= 99 and saved ~= 0
  if automatic then LogUtil.Warning("Signing in again automatically as " .. Account.KindName(saved)) end
  if not automatic and not loggedOut and LoginFlow.IsHeadless() then
    print("Nobody can press the guest button here (no window or terminal, or --auto-login): logging in as a guest")
    app.loginManager:LoginAsGuest()
  end
end

-- Set by the lobby's logout, cleared by the next login the player starts.
LoginMainWindow.LOGGED_OUT_KEY = "sample.loggedOut"

function LoginMainWindow:OnGuestClicked()
  Engine.Prefs.DeleteKey(LoginMainWindow.LOGGED_OUT_KEY)
  if self.retry then
    self.com:StopRoutine(self.retry)
    self.retry = nil
  end
  app.loginManager:LoginAsGuest()
end

function LoginMainWindow:ShowStatus(textId, detail)
  local text = Text(textId)
  if detail and detail ~= "" then text = text .. " (" .. tostring(detail) .. ")" end
  self.statusText.text = text
end

function LoginMainWindow:RetryLater(seconds, retry)
  if self.retry then return end
  LogUtil.Warning("Trying the login again in " .. seconds .. " seconds")
  self.retry = self.com:StartRoutine(function()
    coroutine.yield(Engine.WaitRealSeconds(seconds))
    self.retry = nil
    retry()
  end)
end
