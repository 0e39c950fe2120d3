// The game's request signature and the dev server's check are two implementations of one rule: they must
// agree on arbitrary forms, and the dev server must refuse what the game did not sign.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/net/http_client.h"
#include "engine/platform/device.h"
#include "host/boot/game_utils.h"
#include "host/network/log_output_handler.h"
#include "host/boot/log_util.h"
#include "host/network/network_handler.h"
#include "tools/devserver/dev_server.h"
#include "tools/devserver/form.h"

namespace fs = std::filesystem;

namespace {

// maxLength counts pieces, not bytes: 12 picks of "日本", 6 bytes each, give 72 bytes, and a length
// of 0 gives an empty value. Picking whole pieces never splits a UTF-8 character.
std::string RandomText(std::mt19937& rng, size_t maxLength) {
    // Letters, digits, the form's own separators, spaces and multi-byte UTF-8.
    static const std::vector<std::string> pieces = {"a", "Z", "0", "9", "&", "=", " ", "+", "%", "é", "日本", "_", "."};
    std::string out;
    size_t length = rng() % (maxLength + 1);
    for (size_t i = 0; i < length; ++i) out += pieces[rng() % pieces.size()];
    return out;
}

}  // namespace

TEST(SignatureAgreement, GameAndDevServerSignArbitraryFormsAlike) {
    // The fixed seed makes a failing round repeat on the next run. Drawing with % keeps that true
    // on every standard library, as the generator's output is specified while that of the
    // distributions is not.
    std::mt19937 rng(20261223);
    const std::string key = "K0123456789abcdefghijklmnopqrstu";
    for (int round = 0; round < 300; ++round) {
        engine::net::Form form;
        devserver::FormFields fields;
        size_t count = 1 + rng() % 6;
        // The index at the end keeps the keys distinct when a letter repeats, as in "c0" and "c3".
        // The letters are random, so the pairs are usually added out of order.
        for (size_t i = 0; i < count; ++i) {
            // Lower-case ASCII keys: the order both sides agree on for every form the game signs.
            std::string k = std::string(1, static_cast<char>('a' + rng() % 26)) + std::to_string(i);
            std::string v = RandomText(rng, 12);
            form.Add(k, v);
            fields.emplace_back(k, v);
        }
        // AddSign puts its result into the form as "sign". The fields list never gets that entry,
        // so SignForm works from the plain pairs alone.
        Common::GameUtils::Instance().AddSign(form, key);
        ASSERT_EQ(*form.Find("sign"), devserver::SignForm(fields, key)) << "round " << round;
    }
}

// Runs a real dev server on the loopback address and steps the engine by hand, so a test decides
// how long to wait for replies.
class AgainstDevServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        root = fs::temp_directory_path() / ("gamehost-sign-" + std::to_string(::getpid()));
        fs::create_directories(root);
        // Port 0 lets the system pick a free port; Start returns the one in use, which Url needs.
        // The server checks with the same key the tests sign with.
        port = server.Start({.root = root, .port = 0, .dbFile = "", .verifyKey = key,
                             .customerToken = token, .versionsFile = ""});
        engine.AddFrameService(&engine::net::HttpClient::Default());
        host = engine::SceneObject::Create("host")->AddComponent<LogOutputHandler>();
    }
    void TearDown() override {
        // The default client outlives this test but the engine is a member of the fixture, so the
        // client is taken off before the engine goes.
        engine.RemoveFrameService(&engine::net::HttpClient::Default());
        server.Stop();
        fs::remove_all(root);
    }
    // Gives up silently after 500 rounds, about 5 s of engine time and at least 1 s of real time,
    // so callers must assert the outcome themselves.
    template <class Pred>
    void StepUntil(Pred done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            engine.Step(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::string Url(const std::string& path) { return "127.0.0.1:" + std::to_string(port) + path; }

    engine::Engine engine;
    fs::path root;
    std::string key = "Q0123456789abcdefghijklmnopqrstu";
    std::string token = "11111111-2222-4333-8444-555555555555";
    devserver::DevServer server;
    int port = 0;
    LogOutputHandler* host = nullptr;
};

TEST_F(AgainstDevServer, SignedVersionCheckIsAcceptedAndUnsignedRefused) {
    // An optional tells a callback that never ran from one that ran with an empty text.
    std::optional<std::string> signedBody, signedError, unsignedBody, unsignedError;
    engine::net::Form form{{"version", "1.0.3"}, {"opId", "2"}};
    Common::GameUtils::Instance().AddSign(form, key);
    host->StartRoutine(Network::NetworkHandler::Instance().PostWebRequest(
        Url("/checkVersion"), form, [&](std::string_view b) { signedBody = std::string(b); },
        [&](std::string_view e) { signedError = std::string(e); }));
    // The same two fields without "sign", so the signature is the one difference between the
    // requests.
    host->StartRoutine(Network::NetworkHandler::Instance().PostWebRequest(
        Url("/checkVersion"), engine::net::Form{{"version", "1.0.3"}, {"opId", "2"}},
        [&](std::string_view b) { unsignedBody = std::string(b); },
        [&](std::string_view e) { unsignedError = std::string(e); }));
    // Either outcome ends the wait for a request, so an unexpected refusal shows at once instead
    // of using up all the rounds.
    StepUntil([&] { return (signedBody || signedError) && (unsignedBody || unsignedError); });
    ASSERT_TRUE(signedBody) << signedError.value_or("");
    EXPECT_NE(signedBody->find("\"Result\":3"), std::string::npos) << *signedBody;
    EXPECT_FALSE(unsignedBody);
    ASSERT_TRUE(unsignedError);
    EXPECT_NE(unsignedError->find("403"), std::string::npos) << *unsignedError;
}

TEST_F(AgainstDevServer, ShippedErrorsReachTheIntakeWithoutKeyOrToken) {
    LogOutputHandler::intakeAddress = "http://127.0.0.1:" + std::to_string(port);
    LogOutputHandler::customerToken = token;
    engine::platform::Device::MutableFacts().model = "Test Model";
    LogUtil::Error("failed to sign with " + std::string("a redacted key"));
    StepUntil([&] { return !server.Logs().empty(); });
    // The address is static and would outlast this test. Clearing it before the assertions means a
    // failed one cannot skip it.
    LogOutputHandler::intakeAddress.clear();
    auto logs = server.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(*logs[0].Field("LEVEL"), "Error");
    EXPECT_EQ(*logs[0].Field("Device_Model"), "Test Model");
    // Looks through every field, not just the message, and names the one that leaks.
    for (auto& [name, value] : logs[0].fields) {
        EXPECT_EQ(value.find(token), std::string::npos) << name;
        EXPECT_EQ(value.find(key), std::string::npos) << name;
    }
}
