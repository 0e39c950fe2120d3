/*
 * Plays a store client whose purchases are kept in SQLite. The answers of Initialize,
 * InitiatePurchase and RestoreTransactions are posted to one completion queue and reach the
 * listener from there, not inside the call. A successful purchase goes through Complete, which
 * writes a ledger row and then hands out a product with a freshly signed receipt; the row stays
 * pending until ConfirmPendingPurchase marks it. Describe reads ownership back from the same
 * ledger, and purchases and restores succeed only after Initialize has been answered with success.
 */
#include "engine/services/simulated_store.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

namespace engine::services {

std::string_view FailureName(InitializationFailure reason) {
    switch (reason) {
        case InitializationFailure::PurchasingUnavailable:
            return "PurchasingUnavailable";
        case InitializationFailure::NoProductsAvailable:
            return "NoProductsAvailable";
        case InitializationFailure::AppNotKnown:
            return "AppNotKnown";
    }
    // Reached only by a value outside the enumeration; with no default in the switch, a compiler
    // can warn when a new enumerator is left out.
    return "Unknown";
}

std::string_view FailureName(PurchaseFailure reason) {
    switch (reason) {
        case PurchaseFailure::PurchasingUnavailable:
            return "PurchasingUnavailable";
        case PurchaseFailure::ExistingPurchasePending:
            return "ExistingPurchasePending";
        case PurchaseFailure::ProductUnavailable:
            return "ProductUnavailable";
        case PurchaseFailure::SignatureInvalid:
            return "SignatureInvalid";
        case PurchaseFailure::UserCancelled:
            return "UserCancelled";
        case PurchaseFailure::PaymentDeclined:
            return "PaymentDeclined";
        case PurchaseFailure::DuplicateTransaction:
            return "DuplicateTransaction";
        case PurchaseFailure::Unknown:
            return "Unknown";
    }
    return "Unknown";
}

std::string_view ProductTypeName(ProductType type) {
    switch (type) {
        case ProductType::Consumable:
            return "Consumable";
        case ProductType::NonConsumable:
            return "NonConsumable";
        case ProductType::Subscription:
            return "Subscription";
    }
    // A value outside the enumeration is named as a consumable, not as unknown.
    return "Consumable";
}

namespace {

// The store's own error code for a failure, as its client reports it.
std::string StoreErrorCode(PurchaseFailure reason) {
    switch (reason) {
        case PurchaseFailure::UserCancelled:
            return "USER_CANCELED";
        case PurchaseFailure::DuplicateTransaction:
            return "ITEM_ALREADY_OWNED";
        case PurchaseFailure::ProductUnavailable:
            return "ITEM_UNAVAILABLE";
        case PurchaseFailure::PurchasingUnavailable:
            return "BILLING_UNAVAILABLE";
        case PurchaseFailure::PaymentDeclined:
            return "PAYMENT_DECLINED";
        case PurchaseFailure::ExistingPurchasePending:
            return "PURCHASE_PENDING";
        // SignatureInvalid and Unknown end here, as they have no code of their own.
        default:
            return "ERROR";
    }
}

// Writes one 64-bit random number as 16 hex digits after the prefix, lowest four bits first: a
// number ending in 0x2f gives "SIM.f2" and 14 more digits. The generator is static, so it is
// seeded once per process. Uniqueness rests on chance here and on the ledger's primary key, which
// refuses a duplicate.
std::string NewTransactionId() {
    static std::mt19937_64 random{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string id = "SIM.";
    uint64_t bits = random();
    for (int i = 0; i < 16; ++i, bits >>= 4) id += digits[bits & 15];
    return id;
}

}  // namespace

// ---- the ledger -----------------------------------------------------------------------------------------------

struct SimulatedStore::Ledger {
    // Opens or creates the database and its table. SQLite creates a missing file but not missing
    // directories, so the parent is made first. An existing table is kept with its rows, which is
    // how purchases outlast a run.
    explicit Ledger(const std::filesystem::path& file) {
        const std::string path = file.empty() ? ":memory:" : file.string();
        if (!file.empty()) std::filesystem::create_directories(file.parent_path());
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
            // A failed open usually still yields a handle holding the message. The text is copied
            // before the handle is closed, and the close is needed here because a destructor does
            // not run when its constructor throws.
            const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("the store's ledger " + path + " cannot be opened: " + why);
        }
        // With a write-ahead log and full syncs each commit is synced to disk before the statement
        // returns. A database in memory keeps its own journal mode and ignores the first setting
        // without an error.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec(
            "CREATE TABLE IF NOT EXISTS transactions (id TEXT PRIMARY KEY, product TEXT NOT NULL, payload TEXT NOT "
            "NULL, purchase_time INTEGER NOT NULL, expiry_time INTEGER NOT NULL, confirmed INTEGER NOT NULL, "
            "seq INTEGER NOT NULL)");
    }
    // sqlite3_close refuses a connection that still has open statements. Each Stmt is a local of a
    // Ledger method, so none is left by now; a statement kept longer would break this.
    ~Ledger() { sqlite3_close(db); }

    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "unknown error";
            // The message belongs to SQLite and must go back through sqlite3_free, so it is copied
            // first.
            sqlite3_free(error);
            throw std::runtime_error("the store's ledger: " + why);
        }
    }

    // Owns one prepared statement and finalizes it on every way out, exceptions included.
    // Parameters count from 1 and columns from 0. If preparing fails the constructor throws with s
    // still null, so nothing is left to finalize.
    struct Stmt {
        Stmt(sqlite3* db, const char* sql) {
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
                throw std::runtime_error(std::string("the store's ledger: ") + sqlite3_errmsg(db));
        }
        ~Stmt() { sqlite3_finalize(s); }
        Stmt& Text(int i, std::string_view v) {
            // The length is passed because a string_view need not end in a zero byte.
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die before Step.
            sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Stmt& Int(int i, int64_t v) {
            sqlite3_bind_int64(s, i, v);
            return *this;
        }
        // True means a row is ready to read, false that the statement has finished. Anything else,
        // such as a broken constraint, throws, so a failed write cannot pass for a finished one.
        bool Step() {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE)
                throw std::runtime_error(std::string("the store's ledger: ") + sqlite3_errmsg(sqlite3_db_handle(s)));
            return false;
        }
        std::string Col(int i) const {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            // A NULL column reads as an empty string. The byte count is asked for after the text,
            // so it measures the same UTF-8 form.
            return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
        }
        int64_t ColInt(int i) const { return sqlite3_column_int64(s, i); }
        sqlite3_stmt* s = nullptr;
    };

    // Inserts the transaction as unconfirmed, whatever t.confirmed says. The sequence number is
    // one above the highest stored, so an empty table starts at 1 and the next row gets 2. It
    // gives the purchase order even when two purchases share the same second.
    void Add(const Transaction& t) {
        Stmt st(db,
                "INSERT INTO transactions (id, product, payload, purchase_time, expiry_time, confirmed, seq) VALUES "
                "(?, ?, ?, ?, ?, 0, (SELECT COALESCE(MAX(seq), 0) + 1 FROM transactions))");
        st.Text(1, t.id).Text(2, t.productId).Text(3, t.developerPayload).Int(4, t.purchaseTime).Int(5, t.expiryTime);
        st.Step();
    }
    // The condition on confirmed makes this true only for the call that changes the row. A
    // repeated confirmation or an unknown id changes no row and returns false.
    bool Confirm(std::string_view id) {
        Stmt st(db, "UPDATE transactions SET confirmed = 1 WHERE id = ? AND confirmed = 0");
        st.Text(1, id).Step();
        return sqlite3_changes(db) > 0;
    }
    // Returns every row in purchase order, oldest first. Describe relies on this order to let the
    // latest ownership win, and Initialize to offer old purchases in turn.
    std::vector<Transaction> All() const {
        Stmt st(db,
                "SELECT id, product, payload, purchase_time, expiry_time, confirmed FROM transactions ORDER BY seq");
        std::vector<Transaction> out;
        while (st.Step())
            out.push_back({st.Col(0), st.Col(1), st.Col(2), st.ColInt(3), st.ColInt(4), st.ColInt(5) != 0});
        return out;
    }

    sqlite3* db = nullptr;
};

// ---- the store ------------------------------------------------------------------------------------------------

SimulatedStore::SimulatedStore(SimulatedStoreOptions options)
    : _options(std::move(options)), _ledger(std::make_unique<Ledger>(_options.ledgerFile)) {}

// Defined here, where Ledger is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
SimulatedStore::~SimulatedStore() = default;

std::string SimulatedStore::ReceiptSignature(std::string_view key, std::string_view productId,
                                             std::string_view transactionId, int64_t purchaseTime, int64_t expiryTime) {
    // The signed text joins the fields with bars: product "gems", transaction "SIM.1", time 100
    // and expiry 0 give "gems|SIM.1|100|0". Order and separators must match whatever recomputes
    // the signature, or equal fields give different results.
    const std::string text = std::string(productId) + "|" + std::string(transactionId) + "|" +
                             std::to_string(purchaseTime) + "|" + std::to_string(expiryTime);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &length);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two lower-case digits, high half first, so 0xaf is written "af" and the 32
    // bytes of SHA-256 make 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[mac[i] >> 4];
        hex += digits[mac[i] & 15];
    }
    return hex;
}

int64_t SimulatedStore::Now() const {
    if (_options.now) return _options.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The pointer leads into _options.products and holds only while that vector is unchanged; null
// means the id is not listed.
const SimulatedProduct* SimulatedStore::Find(std::string_view id) const {
    for (const auto& p : _options.products)
        if (p.id == id) return &p;
    return nullptr;
}

// Builds a fresh product from the definition, the configured goods and the ledger. Anything but a
// consumable costs a read of the whole ledger. An empty transactionId in the result means no live
// ownership was found, which InitiatePurchase and RestoreTransactions both test.
StoreProduct SimulatedStore::Describe(const ProductDefinition& definition) const {
    StoreProduct product;
    product.id = definition.id;
    product.storeSpecificId = definition.id;
    product.type = definition.type;
    const SimulatedProduct* known = Find(definition.id);
    // A store configured with no products sells whatever the game registers, at a default price.
    product.availableToPurchase = known ? known->available : _options.products.empty();
    // Declared outside the condition because known may point to it until the end of the next
    // block. Its default price gives the text "0.99 USD", and its empty title makes the id the
    // title.
    const SimulatedProduct fallback{definition.id};
    if (!known && _options.products.empty()) known = &fallback;
    if (known) {
        product.title = known->title.empty() ? known->id : known->title;
        product.localizedPrice = known->price;
        product.isoCurrencyCode = known->currency;
        char price[64];
        std::snprintf(price, sizeof price, "%.2f %s", known->price, known->currency.c_str());
        product.localizedPriceString = price;
    }
    // The latest live ownership shows in the product, as a store reports it.
    if (definition.type != ProductType::Consumable) {
        for (const Transaction& t : _ledger->All()) {
            if (t.productId != definition.id) continue;
            // A subscription is over at its expiry second: one expiring at 2000 is live at 1999
            // and skipped at 2000. Rows not yet confirmed count as ownership too.
            if (definition.type == ProductType::Subscription && t.expiryTime <= Now()) continue;
            // No break: rows come oldest first, so each later one overwrites the receipt, id and
            // expiry before it.
            product = WithTransaction(std::move(product), t);
        }
    }
    return product;
}

StoreProduct SimulatedStore::WithTransaction(StoreProduct product, const Transaction& t) const {
    const std::string signature =
        ReceiptSignature(_options.receiptKey, t.productId, t.id, t.purchaseTime, t.expiryTime);
    rapidjson::StringBuffer payload;
    {
        rapidjson::Writer<rapidjson::StringBuffer> w(payload);
        w.StartObject();
        w.Key("productId");
        w.String(t.productId.c_str());
        w.Key("transactionId");
        w.String(t.id.c_str());
        w.Key("purchaseTime");
        w.Int64(t.purchaseTime);
        w.Key("expiryTime");
        w.Int64(t.expiryTime);
        w.Key("developerPayload");
        w.String(t.developerPayload.c_str());
        w.Key("signature");
        w.String(signature.c_str());
        w.EndObject();
    }
    rapidjson::StringBuffer receipt;
    {
        rapidjson::Writer<rapidjson::StringBuffer> w(receipt);
        w.StartObject();
        w.Key("Store");
        w.String(_options.storeName.c_str());
        w.Key("TransactionID");
        w.String(t.id.c_str());
        w.Key("Payload");
        // The inner JSON goes in as a string, not as an object, so its quotes are escaped and a
        // reader has to parse the receipt first and then its Payload.
        w.String(payload.GetString(), static_cast<rapidjson::SizeType>(payload.GetSize()));
        w.EndObject();
    }
    product.receipt = receipt.GetString();
    product.transactionId = t.id;
    product.expiryTime = t.expiryTime;
    return product;
}

void SimulatedStore::Post(std::function<void()> completion, int frames) {
    // The generation is copied now and compared when the answer falls due. If Initialize or
    // Disconnect ran in between, say from 3 to 4, the answer is dropped without being called.
    const uint64_t generation = _generation;
    _queue.Post(
        [this, generation, completion = std::move(completion)] {
            if (generation == _generation) completion();
        },
        frames);
}

void SimulatedStore::Initialize(std::vector<ProductDefinition> products, StoreListener listener) {
    _calls.push_back({CallKind::Initialize, {}});
    // Raised before the new answer is posted, so that answer carries the new number while older
    // ones no longer match. A purchase dropped this way cannot clear _purchaseInFlight itself,
    // hence the reset below.
    ++_generation;
    _initialized = false;
    _purchaseInFlight = false;
    _catalogue = std::move(products);
    _listener = std::move(listener);
    SimulatedInitOutcome outcome = _initOutcomes.Next();
    // An empty catalogue fails even when the script says success, but a scripted failure keeps its
    // own reason.
    if (!outcome.failure && _catalogue.empty()) outcome.failure = InitializationFailure::NoProductsAvailable;
    Post(
        [this, outcome] {
            if (outcome.failure) {
                if (_listener.onInitializeFailed) _listener.onInitializeFailed(*outcome.failure);
                return;
            }
            _initialized = true;
            const uint64_t generation = _generation;
            if (_listener.onInitialized) _listener.onInitialized();
            // The listener may call Initialize or Disconnect from its callback, which replaces
            // _listener and possibly _catalogue. Going on would offer purchases under the wrong
            // connection, so the number is checked here and after each offer.
            if (generation != _generation) return;
            // What earlier runs left unconfirmed is offered again, oldest first.
            for (const Transaction& t : _ledger->All()) {
                if (t.confirmed) continue;
                auto def = std::find_if(_catalogue.begin(), _catalogue.end(),
                                        [&](const ProductDefinition& d) { return d.id == t.productId; });
                // A purchase whose product is no longer registered is passed over but stays
                // pending, so a later run that registers it can offer it.
                if (def == _catalogue.end()) continue;
                if (_listener.processPurchase) _listener.processPurchase(WithTransaction(Describe(*def), t));
                if (generation != _generation) return;
            }
        },
        outcome.frames);
}

void SimulatedStore::Disconnect() {
    _calls.push_back({CallKind::Disconnect, {}});
    ++_generation;
    _initialized = false;
    _purchaseInFlight = false;
    _listener = {};
}

std::vector<StoreProduct> SimulatedStore::Products() const {
    std::vector<StoreProduct> out;
    // Empty until Initialize has been answered with success, although the catalogue is already
    // filled.
    if (!_initialized) return out;
    for (const auto& d : _catalogue) out.push_back(Describe(d));
    return out;
}

// Asks only whether the id is registered; a product the store cannot sell still counts.
bool SimulatedStore::HasProduct(std::string_view productId) const {
    return _initialized && std::any_of(_catalogue.begin(), _catalogue.end(),
                                       [&](const ProductDefinition& d) { return d.id == productId; });
}

void SimulatedStore::Fail(const StoreProduct& product, PurchaseFailure reason, std::string description) {
    // Code and description are set before the callback, so the listener can read them from inside
    // it. A later success does not clear them.
    _lastErrorCode = StoreErrorCode(reason);
    _lastDescription = std::move(description);
    if (_listener.onPurchaseFailed) _listener.onPurchaseFailed(product, reason);
}

// Refusals are tested in a fixed order: not connected, not for sale, another purchase running,
// already owned. Each is answered one frame later and leaves both _purchaseInFlight and the
// scripted outcomes untouched, so only an accepted purchase uses up an outcome.
void SimulatedStore::InitiatePurchase(std::string_view productId, std::string_view developerPayload) {
    _calls.push_back({CallKind::Purchase, std::string(productId)});
    auto def = std::find_if(_catalogue.begin(), _catalogue.end(),
                            [&](const ProductDefinition& d) { return d.id == productId; });
    // An unregistered id gets a bare definition, so the failure can still name the product.
    ProductDefinition definition = def != _catalogue.end() ? *def : ProductDefinition{std::string(productId)};
    StoreProduct product = Describe(definition);
    const std::string payload(developerPayload);
    if (!_initialized) return Post([this, product] { Fail(product, PurchaseFailure::PurchasingUnavailable, {}); }, 1);
    if (def == _catalogue.end() || !product.availableToPurchase)
        return Post([this, product] { Fail(product, PurchaseFailure::ProductUnavailable, {}); }, 1);
    if (_purchaseInFlight)
        return Post([this, product] { Fail(product, PurchaseFailure::ExistingPurchasePending, {}); }, 1);
    // Describe fills transactionId only for live ownership, so an expired subscription can be
    // bought again.
    if (definition.type != ProductType::Consumable && !product.transactionId.empty())
        return Post([this, product] { Fail(product, PurchaseFailure::DuplicateTransaction, "already owned"); }, 1);

    _purchaseInFlight = true;
    const SimulatedPurchaseOutcome outcome = _purchaseOutcomes.Next();
    using Kind = SimulatedPurchaseOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Success:
            return Post(
                [this, definition, payload] {
                    // Cleared before the listener is called, here and in the other cases, so its
                    // callback may start the next purchase.
                    _purchaseInFlight = false;
                    Complete(definition, payload);
                },
                outcome.frames);
        case Kind::Cancel:
            return Post(
                [this, product] {
                    _purchaseInFlight = false;
                    Fail(product, PurchaseFailure::UserCancelled, "the player closed the payment sheet");
                },
                outcome.frames);
        case Kind::Failure:
            return Post(
                [this, product, outcome] {
                    _purchaseInFlight = false;
                    Fail(product, outcome.reason, outcome.description);
                },
                outcome.frames);
        case Kind::Deferred:
            return Post(
                [this, product, definition, payload, outcome] {
                    _purchaseInFlight = false;  // waiting for approval blocks no other purchase
                    if (_listener.onDeferred) _listener.onDeferred(product);
                    // The approval is posted from within the deferral, so its frames count from
                    // there. With the defaults the deferral comes after 1 frame and the decision 2
                    // frames later.
                    Post(
                        [this, product, definition, payload, outcome] {
                            if (outcome.approve) return Complete(definition, payload);
                            Fail(product, PurchaseFailure::PaymentDeclined, "the purchase was not approved");
                        },
                        outcome.approvalFrames);
                },
                outcome.frames);
    }
}

// Turns an approved purchase into a ledger row and then an offer to the listener. Without a
// processPurchase handler the row simply stays pending and is offered at the next initialization.
void SimulatedStore::Complete(const ProductDefinition& definition, const std::string& payload) {
    Transaction t;
    t.id = NewTransactionId();
    t.productId = definition.id;
    t.developerPayload = payload;
    t.purchaseTime = Now();
    // A subscription bought at 1000 with the default 2592000 seconds expires at 2593000; other
    // products keep an expiry of 0.
    if (definition.type == ProductType::Subscription) t.expiryTime = t.purchaseTime + _options.subscriptionSeconds;
    _ledger->Add(t);  // durable before anyone hears of it
    StoreProduct product = WithTransaction(Describe(definition), t);
    if (_listener.processPurchase) _listener.processPurchase(product);
}

void SimulatedStore::ConfirmPendingPurchase(std::string_view transactionId) {
    _calls.push_back({CallKind::Confirm, std::string(transactionId)});
    // The result is ignored, so confirming twice or with an unknown id passes silently.
    _ledger->Confirm(transactionId);
}

// Offers each owned product again, with its latest transaction. Consumables are skipped, and so
// are products without live ownership, such as lapsed subscriptions. If the listener reconnects or
// disconnects during an offer, the loop ends at once and done is not called.
void SimulatedStore::RestoreTransactions(std::function<void(bool)> done) {
    _calls.push_back({CallKind::Restore, {}});
    const SimulatedRestoreOutcome outcome = _restoreOutcomes.Next();
    Post(
        [this, outcome, done = std::move(done)] {
            const uint64_t generation = _generation;
            if (outcome.success && _initialized) {
                for (const auto& d : _catalogue) {
                    if (d.type == ProductType::Consumable) continue;
                    StoreProduct product = Describe(d);
                    if (product.transactionId.empty()) continue;
                    product.restored = true;
                    if (_listener.processPurchase) _listener.processPurchase(product);
                    if (generation != _generation) return;
                }
            }
            // Reports false when the store is not connected, even if the script says success;
            // owning nothing is still a success.
            if (done) done(outcome.success && _initialized);
        },
        outcome.frames);
}

void SimulatedStore::SetObfuscatedAccountId(std::string accountId) {
    _calls.push_back({CallKind::SetAccountId, {}});  // an account id is not recorded
    _accountId = std::move(accountId);
}

// Reads the ledger directly, so it includes rows of earlier runs and works before Initialize, in
// purchase order.
std::vector<std::string> SimulatedStore::PendingTransactions() const {
    std::vector<std::string> out;
    for (const auto& t : _ledger->All())
        if (!t.confirmed) out.push_back(t.id);
    return out;
}

std::vector<std::string> SimulatedStore::ConfirmedTransactions() const {
    std::vector<std::string> out;
    for (const auto& t : _ledger->All())
        if (t.confirmed) out.push_back(t.id);
    return out;
}

}  // namespace engine::services
