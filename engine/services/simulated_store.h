#pragma once
// A store without a store: products, prices and outcomes come from platform.json or a test, results arrive
// a frame or more later, and receipts are signed with the receipt key the dev server checks them against.
//
// Transactions live in a ledger (SQLite, WAL, full syncs) in the data directory. A completed purchase is
// written there as pending before the listener hears of it, so a game killed between the store's success
// and the game's confirmation is offered the purchase again at every initialization until it confirms;
// a confirmed transaction is never offered again (a restore offers owned goods, flagged as restored).
// The ledger keeps the transaction's fields, not the receipt: receipts are rebuilt and signed on delivery.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/completion_queue.h"
#include "engine/services/scripted_outcomes.h"
#include "engine/services/store.h"

namespace engine::services {

struct SimulatedProduct {
    std::string id;
    std::string title;
    double price = 0.99;
    std::string currency = "USD";
    bool available = true;
};

struct SimulatedInitOutcome {
    std::optional<InitializationFailure> failure;  // unset: the store connects
    int frames = 1;
};

struct SimulatedPurchaseOutcome {
    enum class Kind { Success, Cancel, Failure, Deferred };
    Kind kind = Kind::Success;
    PurchaseFailure reason = PurchaseFailure::Unknown;  // for Failure
    std::string description;                            // the store's failure text
    bool approve = true;                                // for Deferred: the approval that follows
    int frames = 1;
    int approvalFrames = 2;  // for Deferred: from the deferral to the approval or refusal
};

struct SimulatedRestoreOutcome {
    bool success = true;
    int frames = 1;
};

struct SimulatedStoreOptions {
    std::filesystem::path ledgerFile;  // empty: the ledger lives in memory
    std::string receiptKey;            // signs receipts; never logged
    std::string storeName = "SimulatedStore";
    // What the store sells; registered ids it lacks are unavailable. With none listed, the store sells every
    // registered product at 0.99 USD.
    std::vector<SimulatedProduct> products;
    int64_t subscriptionSeconds = 30 * 24 * 3600;
    std::function<int64_t()> now;  // Unix seconds; the system clock when unset
};

class SimulatedStore : public Store {
public:
    enum class CallKind { Initialize, Disconnect, Purchase, Confirm, Restore, SetAccountId };
    struct Call {
        CallKind kind;
        std::string argument;  // the product id of a purchase, the transaction id of a confirmation
    };

    explicit SimulatedStore(SimulatedStoreOptions options);
    ~SimulatedStore() override;

    void Initialize(std::vector<ProductDefinition> products, StoreListener listener) override;
    void Disconnect() override;
    bool IsInitialized() const override { return _initialized; }
    std::string StoreName() const override { return _options.storeName; }
    std::vector<StoreProduct> Products() const override;
    bool HasProduct(std::string_view productId) const override;
    void InitiatePurchase(std::string_view productId, std::string_view developerPayload) override;
    void ConfirmPendingPurchase(std::string_view transactionId) override;
    void RestoreTransactions(std::function<void(bool)> done) override;
    void SetObfuscatedAccountId(std::string accountId) override;
    std::string LastStoreSpecificErrorCode() const override { return _lastErrorCode; }
    std::string LastFailureDescription() const override { return _lastDescription; }

    ScriptedOutcomes<SimulatedInitOutcome>& InitOutcomes() { return _initOutcomes; }
    ScriptedOutcomes<SimulatedPurchaseOutcome>& PurchaseOutcomes() { return _purchaseOutcomes; }
    ScriptedOutcomes<SimulatedRestoreOutcome>& RestoreOutcomes() { return _restoreOutcomes; }
    const std::vector<Call>& Calls() const { return _calls; }
    bool HasAccountId() const { return !_accountId.empty(); }

    // The ledger's view, for tests: transactions not yet confirmed, and those confirmed.
    std::vector<std::string> PendingTransactions() const;
    std::vector<std::string> ConfirmedTransactions() const;

    // The receipt a transaction's fields make, signed with `key` (also what the dev server recomputes).
    static std::string ReceiptSignature(std::string_view key, std::string_view productId,
                                        std::string_view transactionId, int64_t purchaseTime, int64_t expiryTime);

private:
    struct Ledger;
    struct Transaction {
        std::string id, productId, developerPayload;
        int64_t purchaseTime = 0, expiryTime = 0;
        bool confirmed = false;
    };

    const SimulatedProduct* Find(std::string_view id) const;
    StoreProduct Describe(const ProductDefinition& definition) const;
    StoreProduct WithTransaction(StoreProduct product, const Transaction& transaction) const;
    int64_t Now() const;
    void Fail(const StoreProduct& product, PurchaseFailure reason, std::string description);
    void Complete(const ProductDefinition& definition, const std::string& payload);
    void Post(std::function<void()> completion, int frames);

    SimulatedStoreOptions _options;
    std::unique_ptr<Ledger> _ledger;
    std::vector<ProductDefinition> _catalogue;
    StoreListener _listener;
    uint64_t _generation = 0;  // bumped by Initialize and Disconnect: answers for an older listener are dropped
    bool _initialized = false;
    bool _purchaseInFlight = false;
    std::string _accountId;
    std::string _lastErrorCode, _lastDescription;
    ScriptedOutcomes<SimulatedInitOutcome> _initOutcomes;
    ScriptedOutcomes<SimulatedPurchaseOutcome> _purchaseOutcomes;
    ScriptedOutcomes<SimulatedRestoreOutcome> _restoreOutcomes;
    std::vector<Call> _calls;
    CompletionQueue _queue;
};

}  // namespace engine::services
