// The platform services' back ends over HTTP: receipts checked and remembered, the analytics intake that
// refuses a malformed batch whole, throttled remote configuration, and the attribution key.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "tests/tools/devserver/server_fixture.h"
#include "tools/devserver/crypto.h"
#include "tools/devserver/json_writer.h"

namespace devserver::test {
namespace {

// Options() gives the server both keys and Receipt() signs with this one by default, so a good
// receipt passes only while both sides use the same constant.
constexpr const char* kReceiptKey = "backendsTestReceiptKey0123456789";
constexpr const char* kAttributionKey = "backendsTestKey0123456";

// Builds a request body of three nested JSON layers: the payload's text is a string inside the
// receipt, whose text is a string inside the body. The signature is a hex HMAC-SHA256 over the
// fields joined by "|", for example "coins_100|SIM.1|1900000000|0". Passing another key gives a
// well-formed receipt with a wrong signature.
std::string Receipt(const std::string& product, const std::string& transaction, const char* key = kReceiptKey) {
    // The two numbers must equal the purchaseTime and expiryTime written below, or the signature
    // no longer covers what the payload says.
    const std::string text = product + "|" + transaction + "|1900000000|0";
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(strlen(key)), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &length);
    JsonWriter payload;
    payload->StartObject();
    payload.Key("productId");
    payload.String(product);
    payload.Key("transactionId");
    payload.String(transaction);
    payload.Key("purchaseTime");
    payload->Int64(1900000000);
    payload.Key("expiryTime");
    payload->Int64(0);
    payload.Key("signature");
    payload.String(ToHex(mac, length));
    payload->EndObject();
    JsonWriter receipt;
    receipt->StartObject();
    receipt.Key("Store");
    receipt.String("SimulatedStore");
    receipt.Key("Payload");
    // Text() is added as a string, not as an object, so its quotes are escaped and the reader has
    // to parse it again.
    receipt.String(payload.Text());
    receipt->EndObject();
    JsonWriter body;
    body->StartObject();
    body.Key("receipt");
    body.String(receipt.Text());
    body->EndObject();
    return body.Text();
}

class PlatformBackendsTest : public ServerTest {
protected:
    DevServerOptions Options() override {
        // Starting from the base options keeps the root folder, verify key and customer token.
        // SetUp() calls this override before the server starts, so both keys are set from the
        // first request.
        DevServerOptions options = ServerTest::Options();
        options.receiptKey = kReceiptKey;
        options.attributionKey = kAttributionKey;
        return options;
    }
    // Each call makes its own client, so anything remembered between two posts is remembered by
    // the server.
    httplib::Result Post(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
        return Client()->Post(path, headers, body, "application/json");
    }
};

TEST_F(PlatformBackendsTest, ReceiptsAreCheckedAndATransactionSeenBeforeIsMarkedDuplicate) {
    auto res = Post("/iap/validate", Receipt("coins_100", "SIM.1"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_NE(res->body.find(R"("duplicate":false)"), std::string::npos);
    // The body is identical to the first one, so only the stored transaction can turn the answer
    // to duplicate.
    res = Post("/iap/validate", Receipt("coins_100", "SIM.1"));
    EXPECT_NE(res->body.find(R"("duplicate":true)"), std::string::npos);
    // The three bad bodies fail at different depths: a signature made with another key, valid JSON
    // without a receipt, and text that is not JSON.
    for (const std::string& bad : {Receipt("coins_100", "SIM.2", "anotherKey"), std::string("{}"), std::string("x")}) {
        res = Post("/iap/validate", bad);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << bad;
        EXPECT_NE(res->body.find(R"("valid":false)"), std::string::npos);
    }
    res = Client()->Get("/admin/receipts");
    EXPECT_NE(res->body.find(R"("transactionId":"SIM.1")"), std::string::npos);
    EXPECT_EQ(res->body.find("signature"), std::string::npos) << "only what identifies the transaction is kept";
    // Five posts leave one receipt: the repeat adds no second record and the three refused bodies
    // add none.
    EXPECT_EQ(server.Backends().Receipts().size(), 1u);
}

TEST_F(PlatformBackendsTest, AnalyticsBatchesAreStoredLineByLineAndAMalformedBatchStoresNothing) {
    // The newline after the last event must not count as a third, empty line.
    auto res = Client()->Post("/analytics/batch", "{\"event\":\"a\"}\n{\"event\":\"b\"}\n", "application/x-ndjson");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"accepted":2})");
    // The first line is valid by itself, so storing lines while still reading the batch would
    // leave "c" behind. The reported line number counts from 1.
    res = Client()->Post("/analytics/batch", "{\"event\":\"c\"}\nnot json\n", "application/x-ndjson");
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(res->body.find("line 2"), std::string::npos);
    res = Client()->Get("/admin/analytics");
    // Comparing the whole text proves both that "c" is absent and that the events keep their
    // order.
    EXPECT_EQ(res->body, R"([{"event":"a"},{"event":"b"}])");
}

TEST_F(PlatformBackendsTest, RemoteConfigurationAnswersItsValuesOrTheThrottleEnd) {
    auto res = Post("/admin/remote-config", R"({"values":{"bonus":"5"}})");
    ASSERT_TRUE(res);
    res = Client()->Get("/remote-config");
    EXPECT_EQ(res->body, R"({"values":{"bonus":"5"}})");
    // The answer must repeat this end time unchanged with status 429, and carry no values beside
    // it.
    Post("/admin/remote-config", R"({"values":{},"throttledUntilMs":4102444800000})");
    res = Client()->Get("/remote-config");
    EXPECT_EQ(res->status, 429);
    EXPECT_EQ(res->body, R"({"throttledUntilMs":4102444800000})");
}

TEST_F(PlatformBackendsTest, AttributionNeedsItsKeyAndKnowsARepeatedInstall) {
    const std::string install = R"({"appId":"0123456789","device":"d1"})";
    // The refused request names the same device as the next one, whose is_first_launch must still
    // be true: a wrong key must not record the install.
    auto res = Post("/attribution/install", install, {{"Authentication", "wrong"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    res = Post("/attribution/install", install, {{"Authentication", kAttributionKey}});
    EXPECT_NE(res->body.find(R"("is_first_launch":true)"), std::string::npos) << res->body;
    res = Post("/attribution/install", install, {{"Authentication", kAttributionKey}});
    EXPECT_NE(res->body.find(R"("is_first_launch":false)"), std::string::npos);
    // The event is sent under "event" but the admin listing shows it under "name", which is what
    // the check below looks for.
    res = Post("/attribution/events", R"({"device":"d1","event":"level_up"})", {{"Authentication", kAttributionKey}});
    EXPECT_EQ(res->status, 200);
    res = Client()->Get("/admin/attribution");
    EXPECT_NE(res->body.find(R"("name":"level_up")"), std::string::npos);
    EXPECT_EQ(res->body.find(kAttributionKey), std::string::npos);
}

}  // namespace
}  // namespace devserver::test
