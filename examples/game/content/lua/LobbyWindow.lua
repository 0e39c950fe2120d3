-- The lobby: the player's account as the server gave it, and the ways back out (restart, restart with the
-- content downloaded again, log out, another language).
LobbyWindow = {}
LobbyWindow.__index = LobbyWindow

function LobbyWindow.new(module)
  return setmetatable({}, module)
end

local Text = LoginMainWindow.Text

function LobbyWindow:Init()
  Sound.OnClick(self.restartButton, function() Managers.GameManager.Instance:RestartGame(false) end)
  Sound.OnClick(self.redownloadButton, function() Managers.GameManager.Instance:RestartGame(true) end)
  Sound.OnClick(self.logoutButton, function() self:OnLogout() end)
  Sound.OnClick(self.languageButton, function() LanguageSwitch.Next() end)
  Sound.OnClick(self.volumeButton, function()
    self.volumeCaption.text = Text("music_volume", Sound.NextMusicVolume())
  end)
  Sound.OnClick(self.shopButton, function()
    Shop.Track("ShopButton")
    app.uiManager:OpenWindow("ShopWindow", function(window) window:Show() end)
  end)
  local atlas = Managers.ResourceManager.Instance:GetAtlas("ui")
  if atlas then
    LoginMainWindow.Dress(self, atlas)
    LoginMainWindow.SetSprite(self.restartButtonImage, atlas, "button_green")
    LoginMainWindow.SetSprite(self.redownloadButtonImage, atlas, "button_blue")
    LoginMainWindow.SetSprite(self.logoutButtonImage, atlas, "button_red")
    LoginMainWindow.SetSprite(self.languageButtonImage, atlas, "button_orange")
    LoginMainWindow.SetSprite(self.volumeButtonImage, atlas, "button_blue")
    LoginMainWindow.SetSprite(self.fieldButtonImage, atlas, "button_orange")
    LoginMainWindow.SetSprite(self.shopButtonImage, atlas, "button_green")
    LoginMainWindow.SetSprite(self.widgetsButtonImage, atlas, "button_blue")
  end
  Sound.OnClick(self.widgetsButton, function()
    app.uiManager:OpenWindow("WidgetsWindow", function(window) window:Show() end)
  end)
  Sound.OnClick(self.fieldButton, function()
    app.uiManager:OpenWindow("FieldWindow", function(field) field:Show() end)
  end)
end

function LobbyWindow:Show(account)
  self.titleText.text = Text("lobby_title")
  self.nicknameText.text = Text("lobby_nickname", account.nickname)
  self.userIdText.text = Text("lobby_user_id", account.user_id)
  self.kindText.text = Text("lobby_login_kind", Account.KindName(account.login_type))
  self.restartCaption.text = Text("restart")
  self.redownloadCaption.text = Text("restart_download")
  self.logoutCaption.text = Text("logout")
  self.languageCaption.text = Text("switch_language")
  self.volumeCaption.text = Text("music_volume", Sound.MusicVolumePercent())
  Sound.Music("lobby")
  self.fieldCaption.text = Text("field_open")
  self.shopCaption.text = Text("shop_open")
  self.widgetsCaption.text = Text("widgets_open")
  Shop.ScheduleDailyReminder(Text("reminder_title"), Text("reminder_body"))
  local coin = Managers.PoolManager.Instance:GetInstantiatedPoolAsset("Coin", Engine.Vector3(0, -460, 0))
  if coin then
    coin.transform:SetParent(self.sceneObject.transform, false)
    local atlas = Managers.ResourceManager.Instance:GetAtlas("ui")
    if atlas then LoginMainWindow.SetSprite(coin:GetComponent("Image"), atlas, "coin") end
    self.coin = coin
  end
  -- A game event, not a warning: printed as a line of its own on the console.
  print(string.format("Lobby ready: %s (user %d, %s, language %s)", account.nickname, account.user_id,
    Account.KindName(account.login_type), Managers.LocalizationManager.Instance:GetCurrentLangCode()))
end

-- The pooled coin goes back to its pool before the window goes (at a restart the pools may have been
-- emptied already; the coin then goes with the window).
function LobbyWindow:OnClose()
  local pool = Managers.PoolManager.Instance
  if self.coin and pool:IsObjectInPool(self.coin) then pool:FreeInstantiateAsset(self.coin) end
  self.coin = nil
end

function LobbyWindow:OnLogout()
  Managers.LoginManager.Instance:Logout()
  Account.Forget()
  -- The restarted login window then waits for the player, whoever is at the controls.
  Engine.Prefs.SetString(LoginMainWindow.LOGGED_OUT_KEY, "1")
  Engine.Prefs.Save()
  Managers.GameManager.Instance:RestartGame(false)
end

-- The language switch: the next supported language, applied by a restart of the game so that every text,
-- the splash screen's included, is shown in it.
-- The system-language numbers of the sample's LanguageSetting.
LanguageSwitch = { languages = { en = 10, cn = 40 } }
function LanguageSwitch.Next()
  local current = Managers.LocalizationManager.Instance:GetCurrentLangCode()
  local nextCode = current == "en" and "cn" or "en"
  LogUtil.Warning("Switching the language to " .. nextCode)
  Common.GameUtils.Instance:SetPreferredLanguage(LanguageSwitch.languages[nextCode])
  Managers.GameManager.Instance:RestartGame(false)
end
