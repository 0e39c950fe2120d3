/*
 * Runs the shop's purchases between the platform store and the scripts' app.iapManager table.
 * Preload registers the scripts' products and a listener; once the store reports ready, the
 * products go to the scripts and purchases are allowed. A completed purchase is handed over
 * through ScriptReports and remembered in _delivered until the scripts call
 * ConfirmPendingPurchase, which alone tells the store it is finished. m_PurchaseInProgress admits
 * one purchase at a time and is released by the success, failure or deferral report. Cleanup cuts
 * the store off before the scripts go, and Preload must run again afterwards.
 */
#include "host/services/iap_manager.h"

#include <rapidjson/document.h>

#include <chrono>
#include <stdexcept>

#include "engine/platform/device.h"
#include "engine/script/host_dictionary.h"
#include "engine/services/platform_services.h"
#include "host/boot/log_util.h"
#include "host/script/lua_manager.h"
#include "host/services/script_reports.h"

namespace Managers {

namespace {

using engine::script::ScriptFunction;
using engine::script::ScriptTable;
using engine::script::ScriptValue;
using engine::services::InitializationFailure;
using engine::services::ProductType;
using engine::services::PurchaseFailure;
using engine::services::StoreProduct;

constexpr const char* kShop = "Shop";

engine::services::Store& Store() {
    return engine::services::CurrentStore();
}

// A new object for each report, so purchases are matched by transaction id and not by the identity
// of the Product the scripts hold.
std::shared_ptr<Product> Wrap(const StoreProduct& product) {
    return std::make_shared<Product>(product);
}

// Runs `body` on the manager if it still exists when the report comes.
template <class F>
auto Guarded(IAPManager* manager, F body) {
    // The body receives the manager as a parameter instead of capturing it, so it cannot run on a
    // destroyed one. The argument pack lets the same wrapper serve reports with no, one or two
    // arguments.
    return [self = engine::ObjectRef<IAPManager>(manager), body](const auto&... args) {
        if (IAPManager* m = self.Get()) body(*m, args...);
    };
}

}  // namespace

// Scripts see getters only. The type goes out as the number behind ProductType, so reordering that
// enum would change what they read, and hasReceipt is worked out from the receipt text.
void Product::Describe(engine::ClassBuilder<Product>& c) {
    c.Name("Product")
        .Namespace("Managers")
        .Property("id", [](const Product& p) { return p.data.id; })
        .Property("storeSpecificId", [](const Product& p) { return p.data.storeSpecificId; })
        .Property("type", [](const Product& p) { return static_cast<int32_t>(p.data.type); })
        .Property("availableToPurchase", [](const Product& p) { return p.data.availableToPurchase; })
        .Property("localizedTitle", [](const Product& p) { return p.data.title; })
        .Property("localizedPriceString", [](const Product& p) { return p.data.localizedPriceString; })
        .Property("localizedPrice", [](const Product& p) { return p.data.localizedPrice; })
        .Property("isoCurrencyCode", [](const Product& p) { return p.data.isoCurrencyCode; })
        .Property("hasReceipt", [](const Product& p) { return !p.data.receipt.empty(); })
        .Property("receipt", [](const Product& p) { return p.data.receipt; })
        .Property("transactionID", [](const Product& p) { return p.data.transactionId; })
        .Property("restored", [](const Product& p) { return p.data.restored; });
}

void IAPManager::Describe(engine::ClassBuilder<IAPManager>& c) {
    c.Name("IAPManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return IAPManager::Instance(); })
        .Property("Initialised", &IAPManager::Initialised)
        .Property("StoreReady", &IAPManager::StoreReady)
        .Field("m_PurchaseInProgress", &IAPManager::m_PurchaseInProgress)
        .Method("PurchaseButtonClick", &IAPManager::PurchaseButtonClick)
        .Method("ConfirmPendingPurchase", &IAPManager::ConfirmPendingPurchase)
        .Method("RestoreButtonClick", &IAPManager::RestoreButtonClick)
        .Method("SetObfuscatedAccountId", &IAPManager::SetObfuscatedAccountId);
}

ScriptTable IAPManager::Table() {
    // Only a table that was found is kept; an empty result is looked up again on the next call, so
    // the scripts may define the table late. Cleanup empties the cache so that a restarted
    // runtime's table replaces the old one.
    if (iapManager) return iapManager;
    iapManager = host::ScriptReports::AppTable("iapManager");
    return iapManager;
}

template <class... A>
void IAPManager::CallScript(bool required, const char* function, const A&... args) {
    ScriptTable table = Table();
    if (!table) {
        // With required set, a missing table or function throws, because the report would
        // otherwise be lost unnoticed; without it the handler is optional and the call ends
        // quietly.
        if (required) throw std::runtime_error("the scripts define no table app.iapManager");
        return;
    }
    ScriptFunction f = table.GetFunction(function);
    if (!f) {
        if (required) throw std::runtime_error(std::string("app.iapManager has no function \"") + function + "\"");
        return;
    }
    // The table goes first, as with Lua's colon call, so handlers are written as methods with a
    // self parameter.
    f.Call(table, args...);
}

// ---- start and cleanup ------------------------------------------------------------------------------------------

void IAPManager::Preload() {
    // Says that Preload has run. Purchases stay refused until OnInitialized sets _storeReady.
    _initialised = true;
    _storeReady = false;
    m_PurchaseInProgress = false;
    // Starting empty lets purchases that the store offers again reach the new scripts instead of
    // being taken for duplicates.
    _delivered.clear();
    m_IsGooglePlayStoreSelected = Store().StoreName() == "GooglePlay";

    std::vector<engine::services::ProductDefinition> products;
    engine::script::ScriptRuntime* runtime =
        LuaManager::IsRegistered() && LuaManager::Instance() ? LuaManager::Instance()->ScriptRuntime() : nullptr;
    ScriptFunction items = runtime ? runtime->GetGlobal("GetShopPaymentItems").AsFunction() : ScriptFunction{};
    // Without the catalogue the game still starts; the shop has nothing to sell and says why.
    if (!items) LogUtil::Error("the scripts define no global function \"GetShopPaymentItems\": no products registered");
    // With no function the result is nil, no dictionary comes of it, and the store is still
    // initialized below with an empty list.
    const ScriptValue result = items ? items.Call<ScriptValue>() : ScriptValue{};
    auto asset = result.TryGet<std::shared_ptr<engine::Asset>>();
    auto dictionary = asset ? std::dynamic_pointer_cast<engine::script::HostDictionary>(*asset) : nullptr;
    if (dictionary) {
        for (const auto& [id, kind] : dictionary->Entries()) {
            if (!kind.IsInteger()) continue;
            // The scripts' kind numbers: a dictionary with gems = 1, pass = 3 and other = 7
            // registers gems as a consumable and pass as a subscription. The unknown 7 is skipped
            // without a log line, as is a kind that is no integer.
            switch (kind.AsInt()) {
                case 3:
                    products.push_back({id, ProductType::Subscription});
                    break;
                case 2:
                    products.push_back({id, ProductType::NonConsumable});
                    break;
                case 1:
                    products.push_back({id, ProductType::Consumable});
                    break;
                default:
                    break;
            }
        }
    } else if (items) {
        LogUtil::Log(kShop, "GetShopPaymentItems gave no dictionary of product ids and kinds: no products registered");
    }

    // Filled completely before Initialize takes it over, so no report can meet an empty handler.
    engine::services::StoreListener listener;
    listener.onInitialized = Guarded(this, [](IAPManager& m) { m.OnInitialized(); });
    listener.onInitializeFailed =
        Guarded(this, [](IAPManager& m, InitializationFailure r) { m.OnInitializeFailed(r); });
    listener.processPurchase = Guarded(this, [](IAPManager& m, const StoreProduct& p) { m.ProcessPurchase(p); });
    listener.onPurchaseFailed =
        Guarded(this, [](IAPManager& m, const StoreProduct& p, PurchaseFailure r) { m.OnPurchaseFailed(p, r); });
    listener.onDeferred = Guarded(this, [](IAPManager& m, const StoreProduct& p) { m.OnDeferred(p); });
    Store().Initialize(std::move(products), std::move(listener));
}

void IAPManager::Cleanup() {
    Store().Disconnect();  // answers for the old scripts are dropped; the store offers them again at Preload
    // The cached table belongs to the runtime that is going away; keeping it would send later
    // reports to the old scripts.
    iapManager = {};
    _initialised = false;
    _storeReady = false;
    m_PurchaseInProgress = false;
    _delivered.clear();
}

// ---- the store's reports ----------------------------------------------------------------------------------------

std::optional<int64_t> IAPManager::SubscriptionExpiry(const std::string& receipt) {
    // The receipt is JSON whose "Payload" is a string that itself holds JSON, so it is parsed
    // twice. With a payload text of {"expiryTime":5000} the result is 5000. "Store" must be
    // present, though its value is not used.
    rapidjson::Document outer;
    // The iterative parser does not recurse, so deeply nested text cannot exhaust the call stack.
    outer.Parse<rapidjson::kParseIterativeFlag>(receipt.c_str());
    // Presence and type are tested before access, because RapidJSON asserts on a missing member or
    // a wrong type instead of reporting an error.
    if (outer.HasParseError() || !outer.IsObject() || !outer.HasMember("Store") || !outer.HasMember("Payload") ||
        !outer["Payload"].IsString()) {
        LogUtil::Log(kShop, "The product receipt does not contain enough information");
        return std::nullopt;
    }
    rapidjson::Document payload;
    payload.Parse<rapidjson::kParseIterativeFlag>(outer["Payload"].GetString());
    // An expiry time written as a string or a fraction counts as missing.
    if (payload.HasParseError() || !payload.IsObject() || !payload.HasMember("expiryTime") ||
        !payload["expiryTime"].IsInt64()) {
        LogUtil::Log(kShop, "The product receipt does not contain enough information, the expiry time is missing");
        return std::nullopt;
    }
    return payload["expiryTime"].GetInt64();
}

void IAPManager::OnInitialized() {
    _storeReady = true;
    LogUtil::Log(kShop, "Billing initialized");
    // Whole seconds, the unit the expiry times are compared in. A set clock replaces the system
    // time.
    const int64_t now =
        clock ? clock()
              : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
    std::vector<StoreProduct> products = Store().Products();
    host::ScriptReports::Instance().Deliver(
        "the store's products", [this, self = engine::ObjectRef<IAPManager>(this), products, now] {
            // Delivery may happen later than this method, so the manager is checked again; this is
            // used only after that check. The products and the time are captured as copies.
            if (!self.Get()) return;
            for (const StoreProduct& product : products) {
                if (!product.availableToPurchase) continue;
                auto wrapped = Wrap(product);
                // The product is announced before its subscription record, and both calls pass the
                // same object.
                CallScript(true, "AddIAPProduct", wrapped);
                if (product.receipt.empty() || product.type != ProductType::Subscription) continue;
                const std::optional<int64_t> expiry = SubscriptionExpiry(product.receipt);
                // More than a minute must remain. With now at 1000, an expiry of 1060 leaves 60
                // and is not recorded, while 1061 leaves 61 and is.
                if (expiry && *expiry - now > 60) CallScript(true, "AddSubscriptionRecord", wrapped, *expiry);
            }
            // Comes after the loop, so the scripts have the whole list when they hear it. A
            // missing required handler throws above and this call is then not reached.
            CallScript(false, "OnIAPInitialized");
        });
}

void IAPManager::OnInitializeFailed(InitializationFailure reason) {
    _storeReady = false;
    LogUtil::Log(kShop, "Billing failed to initialize!");
    switch (reason) {
        case InitializationFailure::PurchasingUnavailable:
            LogUtil::Log(kShop, "Billing disabled!");
            break;
        case InitializationFailure::NoProductsAvailable:
            LogUtil::Log(kShop, "No products available for purchase!");
            break;
        case InitializationFailure::AppNotKnown:
            LogUtil::Error("Is your App correctly uploaded on the relevant publisher console?");
            break;
    }
    // An owned string, so the closure does not depend on where the name came from.
    const std::string name(engine::services::FailureName(reason));
    host::ScriptReports::Instance().Deliver("the store's set-up failure",
                                            [this, self = engine::ObjectRef<IAPManager>(this), name] {
                                                if (self.Get()) CallScript(false, "OnIAPInitializeFailed", name);
                                            });
}

void IAPManager::PurchaseButtonClick(std::string productID) {
    // Tested before the others, so a second click during a purchase is answered "in_progress"
    // whatever product it names.
    if (m_PurchaseInProgress) {
        LogUtil::Log(kShop, "Please wait, purchase in progress");
        return Refuse(productID, "in_progress");
    }
    if (!_storeReady) {
        LogUtil::Error("Purchasing is not initialized");
        return Refuse(productID, "not_initialized");
    }
    if (!Store().HasProduct(productID)) {
        LogUtil::Error("No product has id " + productID);
        return Refuse(productID, "unknown_product");
    }
    // Set before the store is called: if the store reported back within that call, setting it
    // afterwards would overwrite the release and block later purchases.
    m_PurchaseInProgress = true;
    Store().InitiatePurchase(productID, "developerPayload");
}

void IAPManager::Refuse(const std::string& productID, const std::string& reason) {
    // Called directly and not through ScriptReports, so the scripts have the refusal before
    // PurchaseButtonClick returns. The handler is optional.
    CallScript(false, "HandlePurchaseRefused", productID, reason);
}

void IAPManager::ProcessPurchase(const StoreProduct& purchase) {
    LogUtil::DebugFormat("ProcessPurchase: {0}, trans: {1}", purchase.id, purchase.transactionId);
    // Released before the duplicate test, so a repeated offer frees the shop as well.
    m_PurchaseInProgress = false;
    // insert tells whether the id was new. The first offer of "T1" is delivered; a second one
    // finds it in the set and stops here. After the confirmation has erased "T1", the same id
    // would be delivered again.
    if (!_delivered.insert(purchase.transactionId).second) {
        // Offered again while the scripts still hold it: they are granting it already.
        LogUtil::Log(kShop, "ProcessPurchase: " + purchase.transactionId + " is already with the scripts");
        return;
    }
    // The purchase is captured by value, since the parameter is a reference that need not outlive
    // this call.
    host::ScriptReports::Instance().Deliver("a completed purchase",
                                            [this, self = engine::ObjectRef<IAPManager>(this), purchase] {
                                                if (self.Get())
                                                    CallScript(true, "HandlePurchaseSuccess", Wrap(purchase));
                                            });
}

void IAPManager::ConfirmPendingPurchase(std::shared_ptr<Product> product) {
    if (!product) throw std::invalid_argument("ConfirmPendingPurchase needs the product the shop was handed");
    LogUtil::DebugFormat("ConfirmPendingPurchase: {0}, trans: {1}", product->data.id, product->data.transactionId);
    // erase returns how many ids it removed. Zero means this purchase was confirmed before, or the
    // set was cleared by Cleanup or Preload; the store is then not told, so one delivery leads to
    // at most one confirmation.
    if (_delivered.erase(product->data.transactionId) == 0) {
        LogUtil::Warning("ConfirmPendingPurchase: " + product->data.id + " has no purchase waiting for confirmation");
        return;
    }
    Store().ConfirmPendingPurchase(product->data.transactionId);
}

void IAPManager::OnPurchaseFailed(const StoreProduct& product, PurchaseFailure reason) {
    LogUtil::WarningFormat("OnPurchaseFailed: {0}, reason = {1}", product.id,
                           std::string(engine::services::FailureName(reason)));
    LogUtil::Log(kShop, "Store specific error code: " + Store().LastStoreSpecificErrorCode());
    const std::string description = Store().LastFailureDescription();
    if (!description.empty()) LogUtil::Log(kShop, "Purchase failure description message: " + description);
    // Released before the report goes out, so the scripts may start a new purchase from their
    // failure handler. They receive the product only; the reason stays in the log.
    m_PurchaseInProgress = false;
    host::ScriptReports::Instance().Deliver("a failed purchase",
                                            [this, self = engine::ObjectRef<IAPManager>(this), product] {
                                                if (self.Get()) CallScript(true, "HandlePurchaseFail", Wrap(product));
                                            });
}

void IAPManager::OnDeferred(const StoreProduct& product) {
    LogUtil::Log(kShop, "Purchase deferred: " + product.id);
    // The approval may take days: the player may buy something else meanwhile. The approved purchase still
    // arrives through ProcessPurchase.
    m_PurchaseInProgress = false;
    host::ScriptReports::Instance().Deliver("a deferred purchase",
                                            [this, self = engine::ObjectRef<IAPManager>(this), product] {
                                                if (self.Get())
                                                    CallScript(false, "HandlePurchaseDeferred", Wrap(product));
                                            });
}

void IAPManager::RestoreButtonClick() {
    if (!_storeReady) {
        LogUtil::Error("Purchasing is not initialized");
        // A restore concerns no single product, so the refusal carries an empty id.
        return Refuse("", "not_initialized");
    }
    // A restore neither checks nor sets m_PurchaseInProgress, so it does not hold up a purchase.
    Store().RestoreTransactions(Guarded(this, [](IAPManager& m, bool success) { m.OnTransactionsRestored(success); }));
}

void IAPManager::OnTransactionsRestored(bool success) {
    LogUtil::Log(kShop, std::string("Transactions restored.") + (success ? "True" : "False"));
    host::ScriptReports::Instance().Deliver("a restore", [this, self = engine::ObjectRef<IAPManager>(this), success] {
        if (self.Get()) CallScript(false, "OnTransactionsRestored", success);
    });
}

void IAPManager::SetObfuscatedAccountId(std::string user_id) {
    // The flag is worked out in Preload from the store's name, so this must be called after it. On
    // other stores the id is ignored.
    if (!m_IsGooglePlayStoreSelected) return;
    Store().SetObfuscatedAccountId(std::move(user_id));
    LogUtil::Warning("SetObfuscatedAccountId set");  // the account id itself stays out of the log
}

}  // namespace Managers
