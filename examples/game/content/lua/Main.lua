-- The sample game's entry point: the application table the host drives, and the manager tables it reads.
local pb = require "pb"
require "ui.WindowManager"
require "Account"
require "Sound"
require "LoginFlow"
require "LoginMainWindow"
require "LobbyWindow"
require "FieldWindow"
require "Shop"
require "ShopWindow"
require "WidgetsWindow"

app = {
  uiManager = WindowManager.new(),
  gameManager = {},
  loginManager = LoginFlow.new(),
  iapManager = {},
  appFlyerManager = {},
}

-- Called with no arguments at all: the analytics data every interface event carries.
function app.gameManager.GetBICommonData()
  local data = Engine.Dictionary()
  data.admin = false
  local account = Account.current
  if account then data.user_id = account.user_id end
  return data
end

-- Purchases go to the shop (Shop.lua), which grants only what the server checked and the store confirmed.
function app.iapManager:AddIAPProduct(product) Shop.OnProduct(product) end
function app.iapManager:AddSubscriptionRecord(product, expiry) Shop.OnSubscription(product, expiry) end
function app.iapManager:HandlePurchaseSuccess(product) Shop.OnPurchaseSuccess(product) end
function app.iapManager:HandlePurchaseFail(product) Shop.OnPurchaseFail(product) end
function app.iapManager:HandlePurchaseRefused(id, reason) Shop.OnPurchaseRefused(id, reason) end
function app.iapManager:HandlePurchaseDeferred(product) Shop.OnDeferred(product) end
function app.iapManager:OnIAPInitializeFailed(reason) Shop.OnSetUpFailed(reason) end

-- Attribution results are only logged.
function app.appFlyerManager:OnConversionDataSuccess(data) end
function app.appFlyerManager:OnConversionDataFail(err) LogUtil.Warning("Attribution failed: " .. tostring(err)) end
function app.appFlyerManager:OnAppOpenAttribution(data) end
function app.appFlyerManager:OnAppOpenAttributionFailure(err) end
function app.appFlyerManager:OnInviteLinkGenerated(link) end
function app.appFlyerManager:OnInviteLinkGeneratedFailure(err) end
function app.appFlyerManager:OnOpenStoreLinkGenerated(link) end

-- Product id -> 1 consumable, 2 non-consumable, 3 subscription.
function GetShopPaymentItems()
  local items = Engine.Dictionary()
  items["com.example.gamehost.coins_100"] = 1
  items["com.example.gamehost.no_ads"] = 2
  items["com.example.gamehost.vip_monthly"] = 3
  return items
end

REMOTE_CONFIG = {
  lobby_greeting = "welcome",
  daily_reward_coins = 50,
}

-- The schema of the records the game keeps, from the "protoAll" content (readable while the modules run).
local schema = Managers.LuaManager.Instance:LoadProtoPB()
app.protoLoaded = schema ~= nil and #schema > 0 and pb.load(schema)
if not app.protoLoaded then LogUtil.Error("The game's record schema did not load") end

function app:Enter()
end

function app:CO_Preload()
  return nil
end

function app:CO_Cleanup()
  self.uiManager:CloseAll()
  return nil
end

function app:Exit()
  Account.current = nil
end
