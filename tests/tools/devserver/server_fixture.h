#pragma once
// A dev server started in-process on a free loopback port, with a real HTTP client beside it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <memory>
#include <string>

#include "tests/tools/devserver/test_support.h"
#include "tools/devserver/dev_server.h"

namespace devserver::test {

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A test client whose peer has closed must see an error, not die of SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
    }

    void SetUp() override {
        std::filesystem::create_directories(Root());
        StartServer(Options());
    }

    void TearDown() override { server.Stop(); }

    std::filesystem::path Root() const { return dir.Path() / "root"; }

    virtual DevServerOptions Options() {
        DevServerOptions options;
        options.root = Root();
        options.verifyKey = kKey;
        options.customerToken = kCustomerToken;
        return options;
    }

    void StartServer(DevServerOptions options) { port = server.Start(std::move(options)); }

    std::unique_ptr<httplib::Client> Client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_connection_timeout(5);
        client->set_read_timeout(10);
        return client;
    }

    httplib::Result PostRaw(const std::string& path, const std::string& body,
                            const std::string& type = "application/x-www-form-urlencoded") const {
        return Client()->Post(path.c_str(), body, type.c_str());
    }

    httplib::Result PostSigned(const std::string& path, const Fields& fields) const {
        return PostRaw(path, PercentEncode(Signed(fields)));
    }

    // A signed POST that must answer 200 with a JSON object.
    Json PostJson(const std::string& path, const Fields& fields) const {
        auto res = PostSigned(path, fields);
        EXPECT_TRUE(res) << path;
        if (!res) return {};
        EXPECT_EQ(res->status, 200) << path << ": " << res->body;
        auto doc = ParseJson(res->body);
        EXPECT_TRUE(doc.IsObject()) << res->body;
        return doc;
    }

    TempDir dir;
    DevServer server;
    int port = 0;
};

}  // namespace devserver::test
