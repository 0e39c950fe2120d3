-- The sample's shop: what the store reports, purchases checked with the game's server and confirmed before
-- anything is granted, the coin balance and owned goods kept in the preferences, rewarded ads, the daily
-- reminder and sharing. ShopWindow shows it; the host's iapManager reports arrive here.
local rapidjson = require "rapidjson"

Shop = {
  COINS = "com.example.gamehost.coins_100",
  NO_ADS = "com.example.gamehost.no_ads",
  VIP = "com.example.gamehost.vip_monthly",
  products = {},    -- id -> the store's product
  vipUntil = 0,     -- Unix seconds
  status = "",      -- the last text key shown to the player
  onChange = nil,   -- the open window's refresh
}

local COINS_KEY, GRANTED_KEY, NO_ADS_KEY = "shop.coins", "shop.granted", "shop.noAds"

function Shop.Coins() return Engine.Prefs.GetInt(COINS_KEY, 0) end
function Shop.HasNoAds() return Engine.Prefs.GetInt(NO_ADS_KEY, 0) == 1 end
function Shop.HasVip() return Shop.vipUntil > Mobile.GameNotificationsManager.Now end

local function Changed(statusKey)
  if statusKey then Shop.status = statusKey end
  if Shop.onChange then Shop.onChange() end
end

-- Clicks are tracked through analytics with the button's name.
function Shop.Track(button)
  Mobile.Analytic.FirebaseManager.Instance:SendAnalyticsEventString("ui_click", "button", button)
end

-- A transaction is granted once: its id is remembered with the balance, in one save.
local function Granted(transaction)
  return string.find(Engine.Prefs.GetString(GRANTED_KEY, ""), "|" .. transaction .. "|", 1, true) ~= nil
end

local function Grant(product)
  local transaction = product.transactionID
  if Granted(transaction) then return end
  if product.id == Shop.COINS then
    Engine.Prefs.SetInt(COINS_KEY, Shop.Coins() + 100)
  elseif product.id == Shop.NO_ADS then
    Engine.Prefs.SetInt(NO_ADS_KEY, 1)
  end
  local granted = Engine.Prefs.GetString(GRANTED_KEY, "")
  if granted == "" then granted = "|" end
  Engine.Prefs.SetString(GRANTED_KEY, granted .. transaction .. "|")
  Engine.Prefs.Save()
  print(string.format("[shop] granted %s, coins %d", product.id, Shop.Coins()))
end

-- Waits on a web request from the frame updates, then calls done(request).
local function WhenDone(request, done)
  local lua = Managers.LuaManager.Instance
  local poll
  poll = function()
    if not request.isDone then return end
    lua:RemoveUpdate(poll)
    done(request)
  end
  lua:AddUpdate(poll)
end

-- The game's server checks the receipt; only then is the purchase confirmed and granted. A purchase that
-- cannot be checked now stays with the store, which offers it again at the next start.
function Shop.Verify(product)
  local address = Settings.ServicesAddress
  if address == "" then
    Changed("shop_offline")
    return
  end
  Changed("shop_checking")
  local body = rapidjson.encode({ receipt = product.receipt })
  local request = Engine.WebRequest.Post(address .. "/iap/validate", body, "application/json")
  request:SendWebRequest()
  WhenDone(request, function(r)
    local answer = r.responseCode > 0 and rapidjson.decode(r.text) or nil
    if not (answer and answer.valid) then
      Changed(r.responseCode == 400 and "shop_invalid" or "shop_offline")
      return
    end
    Managers.IAPManager.Instance:ConfirmPendingPurchase(product)
    Grant(product)
    if product.id == Shop.VIP then Shop.vipUntil = answer.expiryTime end
    Changed(product.restored and "shop_restored" or "shop_thanks")
  end)
end

-- Reports of the host's IAPManager.
function Shop.OnProduct(product) Shop.products[product.id] = product; Changed() end
function Shop.OnSubscription(product, expiry) Shop.vipUntil = expiry; Changed() end
function Shop.OnPurchaseSuccess(product) Shop.Verify(product) end
function Shop.OnPurchaseFail(product) Changed("shop_failed") end
function Shop.OnPurchaseRefused(id, reason)
  Changed(reason == "in_progress" and "shop_wait" or "shop_unavailable")
end
function Shop.OnDeferred(product) Changed("shop_deferred") end
function Shop.OnSetUpFailed(reason) Changed("shop_unavailable") end

function Shop.Buy(id)
  if id == Shop.NO_ADS and Shop.HasNoAds() then return Changed("shop_owned") end
  Changed("shop_buying")
  Managers.IAPManager.Instance:PurchaseButtonClick(id)
end

-- A rewarded ad gives 10 coins when watched to the end.
function Shop.WatchAd()
  local ads = Mobile.AdsManager.Instance
  if not ads:IsRewardAdLoaded() then
    if ads.Initialized then ads:LoadRewarded() else ads:Init() end  -- Init asks again after a failed start
    return Changed("ad_not_ready")
  end
  ads:ShowRewardedAd(function()
    Engine.Prefs.SetInt(COINS_KEY, Shop.Coins() + 10)
    Engine.Prefs.Save()
    Changed("ad_rewarded")
  end, function() Changed("ad_quit") end)
end

-- A reminder for tomorrow's reward, replacing the one scheduled before.
function Shop.ScheduleDailyReminder(title, body)
  local m = Mobile.GameNotificationsManager.Instance
  local previous = Engine.Prefs.GetInt("shop.reminder", 0)
  if previous ~= 0 then m:CancelNotification(previous) end
  local n = m:CreateNotification()
  if not n then return end
  n.Title, n.Body, n.Group = title, body, "reminder_channel1"
  n.DeliveryTime = Mobile.GameNotificationsManager.Now + 24 * 3600
  Engine.Prefs.SetInt("shop.reminder", m:ScheduleNotification(n))
  Engine.Prefs.Save()
end
