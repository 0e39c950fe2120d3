#pragma once
// The bridge between the store and the scripts' shop. The scripts name the products; the manager registers
// them, reports products and live subscriptions back, starts purchases, hands every completed or failed
// purchase to "app"."iapManager", and finishes a purchase only when the scripts confirm it. The store keeps
// an unconfirmed purchase and offers it again at the next start.
//
// Receipts, transaction payloads and account ids are never written to a log.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/script/script_ref.h"
#include "engine/services/store.h"
#include "host/boot/singleton.h"
#include "host/services/product.h"

namespace Managers {

class IAPManager : public ComponentSingletonBase<IAPManager> {
public:
    static void Describe(engine::ClassBuilder<IAPManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<IAPManager>(); }

    engine::script::ScriptTable iapManager;  // the cached "app"."iapManager"
    bool m_IsGooglePlayStoreSelected = false;
    bool m_PurchaseInProgress = false;

    // Set-up was asked for (by Preload); StoreReady says the store has answered that it is ready.
    bool Initialised() const { return _initialised; }
    bool StoreReady() const { return _storeReady; }

    void Preload();
    void Cleanup();

    void PurchaseButtonClick(std::string productID);
    void ConfirmPendingPurchase(std::shared_ptr<Product> product);
    void RestoreButtonClick();
    void SetObfuscatedAccountId(std::string user_id);

    // The store's reports.
    void OnInitialized();
    void OnInitializeFailed(engine::services::InitializationFailure reason);
    void ProcessPurchase(const engine::services::StoreProduct& purchase);
    void OnPurchaseFailed(const engine::services::StoreProduct& product, engine::services::PurchaseFailure reason);
    void OnDeferred(const engine::services::StoreProduct& product);
    void OnTransactionsRestored(bool success);

    // Unix seconds now, against which subscriptions' remaining time is measured; the system clock when unset.
    static inline std::function<int64_t()> clock;

    // The expiry a subscription's receipt gives (Unix seconds); nullopt, with the reason on the "Shop"
    // channel, when the receipt does not say.
    static std::optional<int64_t> SubscriptionExpiry(const std::string& receipt);

private:
    engine::script::ScriptTable Table();
    // Calls a function of the scripts' table; a missing required one is an error naming it, a missing
    // optional one (the host's additions) is skipped.
    template <class... A>
    void CallScript(bool required, const char* function, const A&... args);
    void Refuse(const std::string& productID, const std::string& reason);

    bool _initialised = false;
    bool _storeReady = false;
    std::set<std::string> _delivered;  // transactions the scripts hold and have not confirmed
};

}  // namespace Managers
