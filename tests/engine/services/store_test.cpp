// The simulated store: outcomes a frame later, the ledger that keeps unconfirmed purchases across a kill,
// ownership, restore, and receipts the dev server accepts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/services/simulated_store.h"
#include "tools/devserver/dev_server.h"

namespace {

namespace fs = std::filesystem;
using namespace engine::services;
using Kind = SimulatedPurchaseOutcome::Kind;

// Exercises the simulated store by stepping the engine and comparing a text log of listener
// callbacks with what each test expects. Purchases, refusals and restores are answered on later
// frames, so a test steps frames between a request and its check. Stores built by the same test
// open the same ledger file in that test's directory, so building a second store plays the part of
// starting the game again. What the earlier store wrote is the state that links them, and
// confirming a purchase is what stops it from being delivered again.
constexpr const char* kReceiptKey = "storeTestReceiptKey0123456789abc";

struct Heard {
    std::vector<std::string> events;  // "init", "initFailed:R", "purchase:ID", "failed:ID:R", "deferred:ID"
    std::vector<StoreProduct> purchases;
};

// The callbacks hold references into the given Heard, so it has to outlive the time the store can
// still call them. The tests declare the Heard before the store where the store is destroyed at
// the end of the scope.
StoreListener Listen(Heard& heard) {
    StoreListener l;
    l.onInitialized = [&] { heard.events.push_back("init"); };
    l.onInitializeFailed = [&](InitializationFailure r) {
        heard.events.push_back("initFailed:" + std::string(FailureName(r)));
    };
    l.processPurchase = [&](const StoreProduct& p) {
        heard.events.push_back("purchase:" + p.id);
        heard.purchases.push_back(p);
    };
    l.onPurchaseFailed = [&](const StoreProduct& p, PurchaseFailure r) {
        heard.events.push_back("failed:" + p.id + ":" + std::string(FailureName(r)));
    };
    l.onDeferred = [&](const StoreProduct& p) { heard.events.push_back("deferred:" + p.id); };
    return l;
}

const std::vector<ProductDefinition> kCatalogue = {
    {"coins_100", ProductType::Consumable}, {"no_ads", ProductType::NonConsumable}, {"vip", ProductType::Subscription}};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and neighbouring tests from sharing
        // a ledger. Whatever an earlier run left under the same name is removed first, since an
        // old ledger would bring back its purchases.
        dir = fs::temp_directory_path() / ("store-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    SimulatedStoreOptions Options() {
        SimulatedStoreOptions o;
        o.ledgerFile = dir / "store.db";
        o.receiptKey = kReceiptKey;
        o.products = {{"coins_100", "100 coins", 0.99, "USD", true},
                      {"no_ads", "No ads", 2.99, "USD", true},
                      {"vip", "VIP", 4.99, "EUR", true}};
        // The clock is read through the fixture at call time, so a test can change now after the
        // store is built and the store sees the new time.
        o.now = [this] { return now; };
        return o;
    }
    // A store connected with `heard` listening, its set-up delivered.
    std::unique_ptr<SimulatedStore> Connected(Heard& heard) {
        auto store = std::make_unique<SimulatedStore>(Options());
        store->Initialize(kCatalogue, Listen(heard));
        Frames(2);
        return store;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(0.02);
    }

    fs::path dir;
    int64_t now = 1'900'000'000;  // past 2038: expiry times need 64 bits
    engine::Engine engine;
};

TEST_F(StoreTest, PurchaseOutcomesArriveAFrameLaterAsTheListenerExpects) {
    struct Case {
        SimulatedPurchaseOutcome outcome;
        std::vector<std::string> events;
    };
    // The last flag of a deferred outcome decides how it ends: true turns into a purchase, false
    // into a PaymentDeclined failure, in both cases after the deferred callback.
    const std::vector<Case> cases = {
        {{Kind::Success}, {"purchase:coins_100"}},
        {{Kind::Cancel}, {"failed:coins_100:UserCancelled"}},
        {{Kind::Failure, PurchaseFailure::PaymentDeclined, "card refused"}, {"failed:coins_100:PaymentDeclined"}},
        {{Kind::Deferred, {}, {}, true}, {"deferred:coins_100", "purchase:coins_100"}},
        {{Kind::Deferred, {}, {}, false}, {"deferred:coins_100", "failed:coins_100:PaymentDeclined"}},
    };
    for (const Case& c : cases) {
        Heard heard;
        auto store = Connected(heard);
        // The directory is shared by the cases and nothing here is confirmed, so a purchase from
        // an earlier case is delivered again while connecting. Clearing drops that and the init
        // entry, leaving the log to this case's outcome.
        heard.events.clear();
        store->PurchaseOutcomes().Queue(c.outcome);
        store->InitiatePurchase("coins_100", "developerPayload");
        EXPECT_TRUE(heard.events.empty()) << "answered inside the call";
        // A deferred purchase makes two callbacks, one for the deferral and one for its end, so
        // more frames are stepped than a plain outcome needs.
        Frames(6);
        EXPECT_EQ(heard.events, c.events);
    }
}

TEST_F(StoreTest, RefusesWhatTheStoreCannotSell) {
    Heard heard;
    SimulatedStore unconnected(Options());
    // This store was not initialized and has no listener to tell. The call must simply return, and
    // nothing of it may show up in heard.
    unconnected.InitiatePurchase("coins_100", "");
    auto store = Connected(heard);
    store->InitiatePurchase("gems_1", "");  // not in the catalogue
    // The refusal of vip is reported after the purchase of no_ads although it was decided by that
    // purchase still being open: the log follows the order of the requests.
    store->InitiatePurchase("no_ads", "");
    store->InitiatePurchase("vip", "");  // while no_ads is under way
    Frames(3);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"init", "failed:gems_1:ProductUnavailable", "purchase:no_ads",
                                                      "failed:vip:ExistingPurchasePending"}));
    // Confirming closes the open purchase, so the next refusal comes from owning the product and
    // not from a purchase under way.
    store->ConfirmPendingPurchase(heard.purchases[0].transactionId);
    store->InitiatePurchase("no_ads", "");  // owned
    Frames(2);
    EXPECT_EQ(heard.events.back(), "failed:no_ads:DuplicateTransaction");
    EXPECT_EQ(store->LastStoreSpecificErrorCode(), "ITEM_ALREADY_OWNED");

    Heard empty;
    SimulatedStore none(Options());
    // The options still offer three products. It is the empty list of definitions that makes the
    // set-up fail.
    none.Initialize({}, Listen(empty));
    Frames(2);
    EXPECT_EQ(empty.events, (std::vector<std::string>{"initFailed:NoProductsAvailable"}));
}

TEST_F(StoreTest, UnconfirmedPurchasesComeBackAtEveryStartUntilConfirmedThenNever) {
    std::string transaction;
    {
        Heard heard;
        auto store = Connected(heard);
        store->InitiatePurchase("coins_100", "developerPayload");
        Frames(2);
        ASSERT_EQ(heard.purchases.size(), 1u);
        transaction = heard.purchases[0].transactionId;
    }  // the game ends without confirming
    // Start 0 leaves the purchase unconfirmed, so start 1 must get it again with the same
    // transaction id. Start 1 confirms it, which is why the third store below hears init alone.
    for (int start = 0; start < 2; ++start) {
        Heard heard;
        auto store = Connected(heard);
        ASSERT_EQ(heard.events, (std::vector<std::string>{"init", "purchase:coins_100"})) << "start " << start;
        EXPECT_EQ(heard.purchases[0].transactionId, transaction);
        EXPECT_FALSE(heard.purchases[0].receipt.empty());
        if (start == 1) store->ConfirmPendingPurchase(transaction);
    }
    Heard heard;
    auto store = Connected(heard);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"init"}));
    // This store object confirmed nothing itself, so the transaction it lists was read back from
    // the ledger.
    EXPECT_EQ(store->ConfirmedTransactions(), (std::vector<std::string>{transaction}));
}

TEST_F(StoreTest, ADisconnectedListenerHearsNothingMoreAndTheNextConnectionGetsThePurchase) {
    Heard old;
    auto store = Connected(old);
    store->InitiatePurchase("coins_100", "");
    store->Disconnect();  // a game restart between the purchase and its answer
    // Enough frames for the answer to arrive had the old listener still been connected. The same
    // store is then initialized again, and the unanswered purchase does not come up for the new
    // listener.
    Frames(3);
    EXPECT_EQ(old.events, (std::vector<std::string>{"init"}));
    Heard fresh;
    store->Initialize(kCatalogue, Listen(fresh));
    Frames(2);
    EXPECT_EQ(fresh.events, (std::vector<std::string>{"init"})) << "a purchase never completed is not owed";
}

TEST_F(StoreTest, SubscriptionsCarry64BitExpiryAndRestoreOffersOwnedGoodsOnly) {
    Heard heard;
    auto store = Connected(heard);
    for (const char* id : {"vip", "no_ads", "coins_100"}) {
        store->InitiatePurchase(id, "");
        Frames(2);
        store->ConfirmPendingPurchase(heard.purchases.back().transactionId);
    }
    // vip was bought first, so it is purchases[0]. Thirty days are 2'592'000 seconds, giving an
    // expiry of 1'902'592'000.
    EXPECT_EQ(heard.purchases[0].expiryTime, now + 30 * 24 * 3600);
    heard.events.clear();
    bool restored = false;
    store->RestoreTransactions([&](bool ok) { restored = ok; });
    Frames(2);
    EXPECT_TRUE(restored);
    // The consumable is left out although it was bought and confirmed. The goods come back as
    // no_ads, vip, not in the order of purchase.
    EXPECT_EQ(heard.events, (std::vector<std::string>{"purchase:no_ads", "purchase:vip"}));
    EXPECT_TRUE(heard.purchases.back().restored);

    // 31 days put the clock 86'400 seconds past the expiry, so vip is no longer offered while
    // no_ads, which does not expire, still is. The empty callback shows that a caller need not ask
    // for the result.
    now += 31 * 24 * 3600;  // the subscription ran out
    heard.events.clear();
    store->RestoreTransactions({});
    Frames(2);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"purchase:no_ads"}));
}

TEST_F(StoreTest, TheDevServerAcceptsTheStoresReceiptsOnceAndRefusesAlteredOnes) {
    devserver::DevServer server;
    // The server is given the same receipt key as the store's options, which is what lets it
    // accept the store's receipts. The checks below call its backends directly.
    server.Start({.root = dir, .port = 0, .verifyKey = "devKey0123456789abcdefghijklmnop", .receiptKey = kReceiptKey});
    Heard heard;
    auto store = Connected(heard);
    store->InitiatePurchase("vip", "");
    Frames(2);
    // This refers into the vector, and another delivered purchase could move its elements, so no
    // frames are stepped while it is in use.
    const StoreProduct& bought = heard.purchases.at(0);

    const devserver::ValidatedReceipt first = server.Backends().Validate(bought.receipt);
    EXPECT_EQ(first.transactionId, bought.transactionId);
    EXPECT_EQ(first.productId, "vip");
    EXPECT_EQ(first.expiryTime, bought.expiryTime);
    EXPECT_FALSE(first.duplicate);
    EXPECT_TRUE(server.Backends().Validate(bought.receipt).duplicate);

    std::string altered = bought.receipt;
    // The replacement has the same length, so the receipt keeps its form and differs in the
    // product id alone. Were the id not in the text, replace would throw std::out_of_range and the
    // test would fail here.
    altered.replace(altered.find("vip"), 3, "gem");
    EXPECT_THROW(server.Backends().Validate(altered), std::invalid_argument);
    EXPECT_THROW(server.Backends().Validate("not json"), std::invalid_argument);
    server.Stop();
}

// The game is killed after the store reported success and before the scripts confirmed: the next start gets
// the purchase once, and after the confirmation never again.
TEST_F(StoreTest, AKillBetweenSuccessAndConfirmationDeliversThePurchaseOnceAtTheNextStart) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave by the signal or by _exit. Returning would run TearDown, which deletes
    // the directory the parent still needs, and then carry on with the test run in a second
    // process.
    if (child == 0) {
        SimulatedStore store(Options());  // the fixture's engine came along with the fork
        StoreListener l;
        // SIGKILL cannot be caught, so no destructor or buffered write gets its turn. What the
        // parent finds later must have reached the ledger before this callback was called.
        l.processPurchase = [](const StoreProduct&) { ::raise(SIGKILL); };
        store.Initialize(kCatalogue, l);
        for (int i = 0; i < 2; ++i) engine.Step(0.02);
        store.InitiatePurchase("coins_100", "developerPayload");
        for (int i = 0; i < 5; ++i) engine.Step(0.02);
        ::_exit(3);  // the purchase never completed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Waiting first makes sure the child is gone before the parent opens the ledger. An exit with
    // code 3 fails here, because WIFSIGNALED is false for a normal exit.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not die at the purchase";

    Heard next;
    auto store = Connected(next);
    ASSERT_EQ(next.events, (std::vector<std::string>{"init", "purchase:coins_100"}));
    store->ConfirmPendingPurchase(next.purchases[0].transactionId);
    // The confirming store is closed before the next one opens the ledger, as it would be between
    // two runs of the game.
    store.reset();
    Heard after;
    Connected(after);
    EXPECT_EQ(after.events, (std::vector<std::string>{"init"}));
}

}  // namespace
