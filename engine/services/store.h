#pragma once
// The store purchasing service as the game reaches it: a catalogue registered at initialization, purchases
// whose outcome arrives on the main thread a frame or more later, deferred purchases, restore, and
// transactions that stay open until the game confirms them.
//
// Receipts are JSON: {"Store": <store name>, "TransactionID": <id>, "Payload": <text>}, where the payload is
// the JSON text {"productId", "transactionId", "purchaseTime" (Unix seconds), "expiryTime" (Unix seconds, 0 for
// no expiry), "developerPayload", "signature"} and "signature" is the lower-case hex HMAC-SHA256, under the
// store's receipt key, of "productId|transactionId|purchaseTime|expiryTime". A receipt is a credential: it is
// never logged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine::services {

enum class ProductType { Consumable, NonConsumable, Subscription };

struct ProductDefinition {
    std::string id;
    ProductType type = ProductType::Consumable;
};

struct StoreProduct {
    std::string id;
    std::string storeSpecificId;
    ProductType type = ProductType::Consumable;
    bool availableToPurchase = true;
    std::string title;
    std::string localizedPriceString;  // "0.99 USD"
    double localizedPrice = 0;
    std::string isoCurrencyCode;
    // Of the purchase being reported, or of the latest owned one; empty when none.
    std::string receipt;
    std::string transactionId;
    int64_t expiryTime = 0;  // subscriptions: Unix seconds of the end of the paid period; 0 otherwise
    bool restored = false;   // delivered again by a restore
};

enum class InitializationFailure { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailure {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,
    Unknown
};
std::string_view FailureName(InitializationFailure reason);
std::string_view FailureName(PurchaseFailure reason);
std::string_view ProductTypeName(ProductType type);

// The listener's entry points; every one is called on the main thread.
struct StoreListener {
    std::function<void()> onInitialized;
    std::function<void(InitializationFailure)> onInitializeFailed;
    // A completed purchase (new, restored, or still unconfirmed from an earlier run). The transaction stays
    // open until ConfirmPendingPurchase.
    std::function<void(const StoreProduct&)> processPurchase;
    std::function<void(const StoreProduct&, PurchaseFailure)> onPurchaseFailed;
    std::function<void(const StoreProduct&)> onDeferred;
};

class Store {
public:
    virtual ~Store() = default;

    // Registers the catalogue and connects; the outcome goes to the listener. A second call replaces the
    // catalogue and the listener (a game restart does that).
    virtual void Initialize(std::vector<ProductDefinition> products, StoreListener listener) = 0;
    // Drops the listener: nothing more is reported until the next Initialize.
    virtual void Disconnect() = 0;
    virtual bool IsInitialized() const = 0;
    virtual std::string StoreName() const = 0;

    // The registered products as the store knows them, in catalogue order.
    virtual std::vector<StoreProduct> Products() const = 0;
    virtual bool HasProduct(std::string_view productId) const = 0;

    virtual void InitiatePurchase(std::string_view productId, std::string_view developerPayload) = 0;
    // Closes the transaction: it is never delivered again (owned goods still show in Products()).
    virtual void ConfirmPendingPurchase(std::string_view transactionId) = 0;
    // Delivers owned non-consumables and live subscriptions again through processPurchase, then calls done.
    virtual void RestoreTransactions(std::function<void(bool)> done) = 0;
    virtual void SetObfuscatedAccountId(std::string accountId) = 0;

    // Of the last failure: the store's own error code name and description (empty when none).
    virtual std::string LastStoreSpecificErrorCode() const = 0;
    virtual std::string LastFailureDescription() const = 0;
};

}  // namespace engine::services
