// The sample's shop end to end against the dev server: a coin pack bought, checked by the server, confirmed
// and granted; a game killed while the purchase is being checked gets it once at the next start and never
// again; and no receipt reaches the output.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/app/dev_backend.h"
#include "tests/app/game_process.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kStartTimeout = 120s;
constexpr const char* kLobby = "Lobby ready";
constexpr const char* kGranted = "[shop] granted com.example.gamehost.coins_100";

class Shop : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<DevBackend>(std::string("shop-") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string local = "http://127.0.0.1:" + std::to_string(backend->port);
        settings = backend->WriteSettings(R"(,"AdsGameId":"1234567","ServicesAddress":")" + local +
                                          R"(","StoreReceiptKey":")" + backend->receiptKey + "\"");
    }
    std::unique_ptr<GameProcess> Start() {
        return std::make_unique<GameProcess>(std::vector<std::string>{GAMEHOST_EXE, "--seconds", "600", "--data-dir",
                                                                      (backend->dir / "data").string(), "--settings",
                                                                      settings.string()});
    }
    // Boots to the lobby and opens the shop.
    std::unique_ptr<GameProcess> StartInShop() {
        auto game = Start();
        EXPECT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
        game->Type("click ShopButton");
        EXPECT_TRUE(game->WaitFor("[shop] coins ", 1, 30s)) << game->Output();
        return game;
    }
    void ExpectNoReceipt(const std::string& output) {
        for (const char* secret : {"\"Payload\"", "signature", "developerPayload", backend->receiptKey.c_str()})
            EXPECT_EQ(output.find(secret), std::string::npos) << secret << " reached the output";
    }
    std::unique_ptr<DevBackend> backend;
    std::filesystem::path settings;
};

TEST_F(Shop, ACoinPackIsGrantedOnceTheServerCheckedItAndTheStoreConfirmedIt) {
    auto game = StartInShop();
    game->Type("click BuyCoinsButton");
    ASSERT_TRUE(game->WaitFor(std::string(kGranted) + ", coins 100", 1, 30s)) << game->Output();
    ASSERT_TRUE(game->WaitFor("Thank you!", 1, 30s)) << game->Output();
    ASSERT_EQ(backend->server.Backends().Receipts().size(), 1u);
    game->Type("click WatchAdButton");
    ASSERT_TRUE(game->WaitFor("[shop] coins 110", 1, 30s)) << game->Output();
    game->Type("quit");
    game->Wait();
    ExpectNoReceipt(game->Output());
}

TEST_F(Shop, AGameKilledWhileThePurchaseIsCheckedGetsItOnceAtTheNextStart) {
    backend->server.AddFault({"/iap/validate", devserver::FaultKind::Slow, 30000});
    {
        auto game = StartInShop();
        game->Type("click BuyCoinsButton");
        ASSERT_TRUE(game->WaitFor("Checking your purchase", 1, 30s)) << game->Output();
        // The store has reported success; the scripts have not confirmed. SIGKILL, as the destructor does.
    }
    backend->server.ClearFaults();
    {
        auto game = Start();
        ASSERT_TRUE(game->WaitFor(std::string(kGranted) + ", coins 100", 1, kStartTimeout)) << game->Output();
        ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
        game->Type("quit");
        game->Wait();
        ExpectNoReceipt(game->Output());
    }
    auto game = StartInShop();
    ASSERT_TRUE(game->WaitFor("[shop] coins 100", 1, 30s)) << game->Output();
    game->Type("quit");
    game->Wait();
    EXPECT_EQ(GameProcess::Count(game->Output(), kGranted), 0u) << game->Output();
}

}  // namespace
