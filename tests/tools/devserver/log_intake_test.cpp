// The remote log intake: the customer token guards it, posts are listed without it and can be cleared.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/tools/devserver/server_fixture.h"

namespace devserver::test {
namespace {

// Posts log forms to a running server and looks at what it keeps, both in memory through
// server.Logs() and in its SQLite file. The sample post has non-ASCII text, quotes and a line
// break, so that it also tests decoding and the JSON listing. PostLog puts the token and the tag
// into the path and sends the fields as an unsigned form; the token is what decides between
// storing and refusing. Tests that need other options stop the fixture's server and start it again
// with their own.
const Fields kPost = {{"LEVEL", "Exception"},
                      {"Message", "attempt to index a nil value (field 'ui') — 名前"},
                      {"Stack_Trace", "main.lua:12: in function 'Open'\nmain.lua:3: in main chunk"},
                      {"Device_Model", "Desktop Linux x86_64"}};

class DevServerLogIntakeTest : public ServerTest {
protected:
    httplib::Result PostLog(const std::string& token, const std::string& tag, const Fields& fields = kPost) {
        return PostRaw("/inputs/" + token + "/tag/" + tag, PercentEncode(fields));
    }
};

TEST_F(DevServerLogIntakeTest, StoresPostsForTheCustomerToken) {
    auto res = PostLog(kCustomerToken, "gamehost");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"response":"ok"})");

    const auto logs = server.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].tag, "gamehost");
    // Names, values and their order must come back as they were sent.
    EXPECT_EQ(logs[0].fields, kPost);

    res = Client()->Get("/admin/logs");
    ASSERT_TRUE(res);
    // The listing is open to anyone who can reach the admin path, so the token from the request
    // path must not appear in it.
    EXPECT_EQ(res->body.find(kCustomerToken), std::string::npos);
    auto doc = ParseJson(res->body);
    ASSERT_TRUE(doc.IsArray() && doc.Size() == 1) << res->body;
    EXPECT_STREQ(doc[0]["tag"].GetString(), "gamehost");
    // Each posted field appears as a member of the entry, next to its tag.
    for (const auto& [name, value] : kPost) EXPECT_EQ(doc[0][name.c_str()].GetString(), value) << name;
}

TEST_F(DevServerLogIntakeTest, OtherTokensAre403AndStoreNothing) {
    const std::string token = kCustomerToken;
    // The token cut to 35 characters and the token with one character added must both fail, so the
    // comparison has to cover the full text and its length.
    for (const std::string& wrong : {std::string("00000000-0000-0000-0000-000000000000"), token.substr(0, 35),
                                     token + "0", std::string("6F1C2A7E-0D3B-4C59-9E1A-2B7C8D9E0F11")}) {
        auto res = PostLog(wrong, "gamehost");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << wrong;
        // The refusal does not repeat the token that was tried.
        EXPECT_EQ(res->body.find(wrong), std::string::npos);
    }
    EXPECT_TRUE(server.Logs().empty());
}

TEST_F(DevServerLogIntakeTest, WithoutAConfiguredTokenEveryPostIsRefused) {
    // Starting a server that already runs is an error, so it is stopped before its options change.
    server.Stop();
    auto options = Options();
    options.customerToken.clear();
    StartServer(options);
    // With no token configured, even the usual one is refused; a lacking setting closes the intake
    // instead of opening it.
    auto res = PostLog(kCustomerToken, "gamehost");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
}

TEST_F(DevServerLogIntakeTest, DeleteClearsMemoryAndDatabase) {
    server.Stop();
    const auto dbFile = dir.Path() / "logs.db";
    auto options = Options();
    options.dbFile = dbFile.string();
    StartServer(options);
    ASSERT_EQ(PostLog(kCustomerToken, "a")->status, 200);
    ASSERT_EQ(PostLog(kCustomerToken, "b", {{"LEVEL", "Error"}, {"Message", "m"}})->status, 200);

    // Reads the tags through a second, read-only connection while the server has the file open, so
    // it sees only what the server has really committed.
    auto rows = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT tag FROM log_posts ORDER BY id", -1, &stmt, nullptr), SQLITE_OK);
        std::vector<std::string> tags;
        // SQLite owns the text and may reuse it at the next step, so every tag is copied into a
        // string at once.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            tags.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        // The statement has to go first, because sqlite3_close refuses to close a connection that
        // still has one.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return tags;
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(server.Logs().size(), 2u);

    auto res = Client()->Delete("/admin/logs");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Memory and table are checked separately, since clearing just one of them would bring the
    // posts back or leave them behind.
    EXPECT_TRUE(server.Logs().empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(Client()->Get("/admin/logs")->body, "[]");
}

}  // namespace
}  // namespace devserver::test
