-- The shop window: three products, restore, a rewarded ad and sharing; every result shows in its status
-- line, and the buttons stay there to try again.
ShopWindow = {}
ShopWindow.__index = ShopWindow

function ShopWindow.new(module)
  return setmetatable({}, module)
end

local Text = LoginMainWindow.Text

function ShopWindow:Init()
  local function on(button, name, action)
    Sound.OnClick(button, function() Shop.Track(name); action() end)
  end
  on(self.buyCoinsButton, "BuyCoinsButton", function() Shop.Buy(Shop.COINS) end)
  on(self.buyNoAdsButton, "BuyNoAdsButton", function() Shop.Buy(Shop.NO_ADS) end)
  on(self.buyVipButton, "BuyVipButton", function() Shop.Buy(Shop.VIP) end)
  on(self.restoreButton, "RestoreButton", function() Managers.IAPManager.Instance:RestoreButtonClick() end)
  on(self.watchAdButton, "WatchAdButton", function() Shop.WatchAd() end)
  on(self.shareButton, "ShareButton", function()
    local account = Account.current
    Managers.MediaRecordManager.Instance:ShareLink("share_text", { account and account.nickname or "" })
  end)
  on(self.closeButton, "CloseShopButton", function() self:Leave() end)
  local atlas = Managers.ResourceManager.Instance:GetAtlas("ui")
  if atlas then
    LoginMainWindow.Dress(self, atlas)
    for name, sprite in pairs({ buyCoins = "button_green", buyNoAds = "button_green", buyVip = "button_green",
                                restore = "button_blue", watchAd = "button_orange", share = "button_blue",
                                close = "button_red" }) do
      LoginMainWindow.SetSprite(self[name .. "ButtonImage"], atlas, sprite)
    end
  end
end

local function Price(id)
  local product = Shop.products[id]
  return product and product.localizedPriceString or Text("shop_no_price")
end

function ShopWindow:Refresh()
  self.titleText.text = Text("shop_title")
  self.coinsText.text = Text("shop_coins", Shop.Coins())
  self.statusText.text = Shop.status ~= "" and Text(Shop.status) or ""
  self.buyCoinsCaption.text = Text("shop_buy_coins", Price(Shop.COINS))
  self.buyNoAdsCaption.text = Shop.HasNoAds() and Text("shop_owned") or Text("shop_buy_no_ads", Price(Shop.NO_ADS))
  self.buyVipCaption.text = Shop.HasVip() and Text("shop_vip_active") or Text("shop_buy_vip", Price(Shop.VIP))
  self.restoreCaption.text = Text("shop_restore")
  self.watchAdCaption.text = Text("shop_watch_ad")
  self.shareCaption.text = Text("shop_share")
  self.closeCaption.text = Text("shop_close")
  print(string.format("[shop] coins %d%s%s", Shop.Coins(), Shop.HasNoAds() and ", no ads" or "",
    Shop.status ~= "" and (": " .. Text(Shop.status)) or ""))
end

-- The window rises from the bottom with its clip and sinks back with the same clip played backwards.
function ShopWindow:Show()
  Shop.onChange = function() self:Refresh() end
  self:Refresh()
  self.transition.playReverse = false
  self.transition:Animate(self.sceneObject.transform, function() end)
end

function ShopWindow:Leave()
  self.transition.playReverse = true
  self.transition:Animate(self.sceneObject.transform, function() app.uiManager:CloseWindow("ShopWindow") end)
end

function ShopWindow:OnClose()
  Shop.onChange = nil
end
