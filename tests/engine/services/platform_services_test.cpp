// platform.json configures the simulated platform services; a bad member is named with its file.
#include "engine/services/platform_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/services/simulated_ads.h"
#include "engine/services/simulated_analytics.h"
#include "engine/services/simulated_share.h"
#include "engine/services/simulated_store.h"

namespace {

namespace fs = std::filesystem;
using namespace engine::services;

// Writes a platform.json, builds the simulated store, ads, analytics and share services from it,
// and checks either the resulting settings or the error. The settings are mostly read straight
// from the services, and only the store is also run for a few engine frames. Each test has its own
// directory, which receives the configuration file and the store's database.
class PlatformServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("platform-services-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary and closes before the path is returned, so callers can pass the
    // result straight to the factory.
    fs::path Write(const std::string& text) {
        std::ofstream(dir / "platform.json") << text;
        return dir / "platform.json";
    }
    fs::path dir;
    engine::Engine engine;
};

TEST_F(PlatformServicesTest, SectionsSetProductsOutcomesAndAddresses) {
    const fs::path file = Write(R"({
      "store": {"products": [{"id": "gems", "price": 1.99, "currency": "EUR"}, {"id": "gone", "available": false}],
                "purchase": [{"result": "cancel"}, {"result": "deferred", "approve": false}],
                "initialize": {"frames": 2}},
      "ads": {"load": {"result": "noFill"}},
      "analytics": {"dependencies": "UnavailableUpdating"},
      "share": [{"result": "cancelled"}]
    })");
    PlatformServices s = MakeSimulatedPlatformServices(file, {"device", dir, "key", ""});
    auto& store = static_cast<SimulatedStore&>(*s.store);
    EXPECT_EQ(store.PurchaseOutcomes().Queued(), 2u);
    // Next takes the outcome off the queue, so the count of 2 has to be checked first.
    EXPECT_EQ(store.PurchaseOutcomes().Next().kind, SimulatedPurchaseOutcome::Kind::Cancel);
    EXPECT_EQ(store.InitOutcomes().Default().frames, 2);
    store.Initialize({{"gems", ProductType::Consumable}, {"gone", ProductType::Consumable}}, {});
    // The configuration delays initialisation by 2 frames; three steps carry the store past that
    // before its products are read.
    for (int i = 0; i < 3; ++i) engine.Step(0.02);
    const auto products = store.Products();
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].localizedPriceString, "1.99 EUR");
    // A product marked unavailable stays in the list, in the order requested, and only its flag
    // differs.
    EXPECT_FALSE(products[1].availableToPurchase);
    EXPECT_TRUE(fs::exists(dir / "store.db"));
    EXPECT_EQ(static_cast<SimulatedAdNetwork&>(*s.ads).LoadOutcomes().Default().kind,
              SimulatedAdLoadOutcome::Kind::NoFill);
    EXPECT_EQ(static_cast<SimulatedAnalytics&>(*s.analytics).DependencyOutcomes().Default().status,
              DependencyStatus::UnavailableUpdating);
    // The share section is itself an array, so its one entry is queued, whereas the single object
    // under ads.load became the default.
    EXPECT_EQ(static_cast<SimulatedShareSheet&>(*s.share).Outcomes().Queued(), 1u);
}

TEST_F(PlatformServicesTest, ABadMemberNamesTheFileAndTheMember) {
    struct Case {
        std::string json, member;
    };
    // The cases cover a missing member, unknown words, a frame count of 0, which is out of range,
    // and a section of the wrong type. The expected names include their quotes, so "store" cannot
    // match inside a longer path such as "store.products[0].id".
    const std::vector<Case> cases = {
        {R"({"store": {"products": [{"price": 1}]}})", "\"store.products[0].id\""},
        {R"({"store": {"purchase": {"result": "maybe"}}})", "\"store.purchase.result\""},
        {R"({"ads": {"show": {"frames": 0}}})", "\"ads.show.frames\""},
        {R"({"analytics": {"dependencies": "Fine"}})", "\"analytics.dependencies\""},
        {R"({"store": []})", "\"store\""},
    };
    for (const Case& c : cases) {
        const fs::path file = Write(c.json);
        try {
            MakeSimulatedPlatformServices(file, {"device", {}, "key", ""});
            // ADD_FAILURE does not leave the function, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(file.string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.member), std::string::npos) << what;
        }
    }
}

}  // namespace
