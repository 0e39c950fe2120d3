// IAPManager: the catalogue from the scripts, products and subscriptions reported back, one purchase at a
// time with refusals the scripts hear of, delivery until confirmation and never twice, and no receipt in
// the log.
#include <gtest/gtest.h>

#include "engine/services/platform_services.h"
#include "tests/host/services/services_fixture.h"

namespace services_test {
namespace {

using namespace engine::services;
using Kind = SimulatedPurchaseOutcome::Kind;

// The scripts' side of each purchase is read from the recorded calls, and the store's side from
// the simulated store's own call list. Comparing the two shows whether something was reported
// twice or asked for twice.
class IapTest : public ServicesFixture {
protected:
    // Preload and the store's answer.
    void Start() {
        // Also serves as a restart after Cleanup. The store answers over the following frames and
        // not inside Preload, so checks on its answer need the frames here.
        Iap().Preload();
        Frames(3);
    }
    // Confirms every purchase the scripts are handed.
    void ConfirmInScripts() {
        // Without this hook a purchase stays pending in the store, which some tests rely on.
        // Install it before the purchase or restart whose delivery it should confirm.
        Lua(R"(hooks = { ["iap.HandlePurchaseSuccess"] = function(product)
                 Managers.IAPManager.Instance:ConfirmPendingPurchase(product) end })");
    }
    // Keeps the order of the calls. Several arguments are joined by commas, as in
    // "coins_100,not_initialized".
    std::vector<std::string> Args(const std::string& name) {
        std::vector<std::string> out;
        for (const Call& c : Calls())
            if (c.name == name) out.push_back(c.args);
        return out;
    }
};

TEST_F(IapTest, RegistersTheScriptsKindsAndAnnouncesAvailableProductsOnceTheStoreIsReady) {
    // Kinds 1, 2 and 3 are registered. The entries with 0 and 4 lie just outside that range and
    // must be left out.
    Lua("shopItems = { coins_100 = 1, no_ads = 2, vip = 3, gems_0 = 0, gems_4 = 4 }");
    SimulatedStoreOptions options;
    // no_ads is the product marked false. It is still registered with the store but not announced
    // to the scripts, so two AddIAPProduct calls are expected for three products.
    options.products = {{"coins_100"}, {"no_ads", "", 1, "USD", false}, {"vip"}};
    // Has to come before Preload. The fixture's store pointer is not reassigned here, which is why
    // the products are read through CurrentStore.
    InstallStore(std::make_unique<SimulatedStore>(options));
    Iap().Preload();
    EXPECT_TRUE(Iap().Initialised());
    EXPECT_FALSE(Iap().StoreReady()) << "ready before the store said so";
    Frames(3);
    EXPECT_TRUE(Iap().StoreReady());
    std::vector<std::string> registered;
    for (const auto& p : CurrentStore().Products()) registered.push_back(p.id);
    EXPECT_EQ(registered, (std::vector<std::string>{"coins_100", "no_ads", "vip"}));
    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"iap.AddIAPProduct", "iap.AddIAPProduct", "iap.OnIAPInitialized"}));
    EXPECT_EQ(Args("iap.AddIAPProduct"), (std::vector<std::string>{"coins_100", "vip"}));
    EXPECT_TRUE(Calls()[0].tableFirst);
}

TEST_F(IapTest, ALuaTableForTheCatalogueRegistersNothingAndTheScriptsHearTheSetUpFailed) {
    // A plain Lua table is not accepted as a catalogue, so coins_100 is not registered. The store
    // is still initialised and answers that it has no products, and a later purchase is refused as
    // not initialised.
    Lua("function GetShopPaymentItems() return { coins_100 = 1 } end");
    Start();
    EXPECT_EQ(store->Calls().at(0).kind, SimulatedStore::CallKind::Initialize);
    EXPECT_FALSE(Iap().StoreReady());
    EXPECT_EQ(Args("iap.OnIAPInitializeFailed"), (std::vector<std::string>{"NoProductsAvailable"}));
    EXPECT_TRUE(Logged("No products available for purchase!"));
    Iap().PurchaseButtonClick("coins_100");
    EXPECT_TRUE(Logged("Purchasing is not initialized"));
    EXPECT_EQ(Args("iap.HandlePurchaseRefused"), (std::vector<std::string>{"coins_100,not_initialized"}));
}

TEST_F(IapTest, WithoutTheCatalogueFunctionTheGameStillStartsAndTheLogSaysWhy) {
    // A missing function must end in the same report as an empty catalogue and must not throw out
    // of Preload.
    Lua("GetShopPaymentItems = nil");
    EXPECT_NO_THROW(Start());
    EXPECT_TRUE(Logged("the scripts define no global function \"GetShopPaymentItems\": no products registered"));
    EXPECT_EQ(Args("iap.OnIAPInitializeFailed"), (std::vector<std::string>{"NoProductsAvailable"}));
}

TEST_F(IapTest, ASubscriptionRecordNeedsMoreThanSixtySecondsLeft) {
    // The vip purchase has to be confirmed, or it would still be pending and be offered again at
    // each restart below.
    ConfirmInScripts();
    Start();
    Iap().PurchaseButtonClick("vip");
    Frames(3);
    const int64_t expiry = now + 30 * 24 * 3600;
    // The clock is moved to just before the expiry. With 60 seconds left there is no record, with
    // 61 there is one, so the limit is strictly more than sixty.
    for (const auto& [left, recorded] : std::vector<std::pair<int64_t, bool>>{{60, false}, {61, true}}) {
        Iap().Cleanup();
        // Comes after Cleanup and before the new start, so the records counted belong to this
        // round alone.
        ClearCalls();
        now = expiry - left;
        Start();
        const auto records = Args("iap.AddSubscriptionRecord");
        EXPECT_EQ(records.size(), recorded ? 1u : 0u) << left << " s left";
        if (recorded) {
            EXPECT_EQ(records[0], "vip," + std::to_string(expiry));
        }
    }
}

TEST_F(IapTest, OnePurchaseAtATimeAndEveryRefusalReachesTheScripts) {
    Iap().PurchaseButtonClick("coins_100");  // before Preload
    Start();
    // An unknown id is refused without taking the single purchase slot, so coins_100 can start
    // next. no_ads then finds the slot taken.
    Iap().PurchaseButtonClick("gems_1");
    Iap().PurchaseButtonClick("coins_100");
    Iap().PurchaseButtonClick("no_ads");
    EXPECT_TRUE(Logged("No product has id gems_1"));
    EXPECT_TRUE(Logged("Please wait, purchase in progress"));
    EXPECT_EQ(Args("iap.HandlePurchaseRefused"),
              (std::vector<std::string>{"coins_100,not_initialized", "gems_1,unknown_product", "no_ads,in_progress"}));
    size_t purchases = 0;
    // The comparison adds 0 or 1 per call. Of four clicks only one may reach the store.
    for (const auto& c : store->Calls()) purchases += c.kind == SimulatedStore::CallKind::Purchase;
    EXPECT_EQ(purchases, 1u);
    Frames(2);
    EXPECT_FALSE(Iap().m_PurchaseInProgress);
    EXPECT_EQ(Args("iap.HandlePurchaseSuccess"), (std::vector<std::string>{"coins_100"}));
}

TEST_F(IapTest, ADeferralOrACleanupFreesTheShopForTheNextPurchase) {
    Start();
    store->PurchaseOutcomes().Queue({Kind::Deferred, {}, {}, true, 1, 6});
    Iap().PurchaseButtonClick("no_ads");
    Frames(2);
    EXPECT_EQ(Args("iap.HandlePurchaseDeferred"), (std::vector<std::string>{"no_ads"}));
    EXPECT_FALSE(Iap().m_PurchaseInProgress);
    Iap().PurchaseButtonClick("coins_100");
    Frames(8);
    // no_ads was bought first but completes after its deferral, so coins_100, bought in the
    // meantime, is reported before it.
    EXPECT_EQ(Args("iap.HandlePurchaseSuccess"), (std::vector<std::string>{"coins_100", "no_ads"}));

    store->PurchaseOutcomes().Queue({Kind::Success, {}, {}, true, 10});
    Iap().PurchaseButtonClick("vip");
    EXPECT_TRUE(Iap().m_PurchaseInProgress);
    // The vip purchase is still running here. Cleanup has to clear the flag, since otherwise the
    // shop would stay blocked after a restart.
    Iap().Cleanup();
    EXPECT_FALSE(Iap().m_PurchaseInProgress);
    EXPECT_FALSE(Iap().Initialised());
}

TEST_F(IapTest, ARepeatedSetUpListensOnceSoEachReportComesOnce) {
    // Start calls Preload again before the store has answered. If the second call added its
    // listeners once more, the success and the ready report would each arrive twice.
    Iap().Preload();
    Start();
    Iap().PurchaseButtonClick("coins_100");
    Frames(2);
    EXPECT_EQ(Args("iap.HandlePurchaseSuccess"), (std::vector<std::string>{"coins_100"}));
    EXPECT_EQ(Args("iap.OnIAPInitialized").size(), 1u);
}

TEST_F(IapTest, APurchaseIsGrantedOnceAndConfirmedOnce) {
    Start();
    Iap().PurchaseButtonClick("coins_100");
    Frames(2);
    // No hook confirms the purchase yet, so it stays pending and its transaction id can be reused
    // below.
    ASSERT_EQ(store->PendingTransactions().size(), 1u);
    const std::string transaction = store->PendingTransactions()[0];
    // The store offers it again while the scripts still hold it.
    StoreProduct again;
    again.id = "coins_100";
    again.transactionId = transaction;
    // The same transaction id marks this as a repeat of what the scripts already hold, so they
    // must not be called again.
    Iap().ProcessPurchase(again);
    Frames(1);
    EXPECT_EQ(Args("iap.HandlePurchaseSuccess").size(), 1u);

    // Installed before the restart, so the purchase offered again is confirmed as soon as the new
    // delivery reaches the scripts.
    ConfirmInScripts();
    Iap().Cleanup();  // a restart: the store offers the unconfirmed purchase to the new scripts
    ClearCalls();
    Start();
    EXPECT_EQ(Args("iap.HandlePurchaseSuccess"), (std::vector<std::string>{"coins_100"}));
    EXPECT_EQ(store->ConfirmedTransactions(), (std::vector<std::string>{transaction}));
    auto product = std::make_shared<Managers::Product>(again);
    // The transaction is finished by now, so this is only logged. The count of Confirm calls below
    // must stay at one.
    Iap().ConfirmPendingPurchase(product);  // already confirmed
    EXPECT_TRUE(Logged("coins_100 has no purchase waiting for confirmation"));
    size_t confirms = 0;
    for (const auto& c : store->Calls()) confirms += c.kind == SimulatedStore::CallKind::Confirm;
    EXPECT_EQ(confirms, 1u);
}

TEST_F(IapTest, NoReceiptSignatureOrAccountIdReachesTheLog) {
    ConfirmInScripts();
    Start();
    for (const char* id : {"coins_100", "vip"}) {
        Iap().PurchaseButtonClick(id);
        Frames(3);
    }
    Iap().RestoreButtonClick();
    Frames(3);
    Iap().m_IsGooglePlayStoreSelected = true;
    Iap().SetObfuscatedAccountId("account-4242-secret");
    EXPECT_TRUE(Logged("Transactions restored.True"));
    // vip appears twice because the restore delivers it again, while the confirmed coins_100 does
    // not come back.
    EXPECT_EQ(Args("iap.HandlePurchaseSuccess"), (std::vector<std::string>{"coins_100", "vip", "vip"}));
    const std::string all = AllLogText();
    // Shows that purchases do leave a line in the log, so the searches below are not passing on an
    // empty text.
    EXPECT_TRUE(Logged("ProcessPurchase: vip, trans: SIM."));
    for (const char* secret : {"\"Payload\"", "signature", "developerPayload", "account-4242-secret"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace services_test
