// Injected faults: each reshapes the answers of its path prefix until the faults are cleared.
#include <gtest/gtest.h>

#include "tests/tools/devserver/server_fixture.h"

namespace devserver::test {
namespace {

// Installs faults through the admin interface of a running server and watches how the next answers
// change. AddFault posts one fault as JSON and reports the status; a fault then acts on request
// paths that begin with its path until a DELETE on /admin/faults removes it. The bundle is 5000
// bytes long, so that cut and altered bodies can be compared with the original text. Each test
// starts with the fixture's SetUp and adds the faults it needs before the request it checks.
class DevServerFaultsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        for (size_t i = 0; i < 5000; ++i) bundle.push_back(static_cast<char>('a' + i % 26));
        WriteFile(Root() / "Android/3/b.bundle", bundle);
    }

    // Gives -1 when no answer came at all, so that a lost connection is not taken for an HTTP
    // status.
    int AddFault(const std::string& json) {
        auto res = Client()->Post("/admin/faults", json, "application/json");
        return res ? res->status : -1;
    }

    std::string bundle;
};

TEST_F(DevServerFaultsTest, Status500UntilCleared) {
    ASSERT_EQ(AddFault(R"({"path":"/checkVersion","kind":"status500"})"), 200);
    // The form is complete and correctly signed, so the 500 can come only from the fault; the same
    // request succeeds once the faults are cleared.
    auto res = PostSigned("/checkVersion", {{"version", "1"}, {"opId", "2"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_TRUE(ParseJson(res->body).HasMember("error"));
    EXPECT_EQ(Client()->Get("/Android/3/b.bundle")->status, 200);  // other prefixes are untouched

    ASSERT_EQ(Client()->Delete("/admin/faults")->status, 200);
    EXPECT_EQ(PostSigned("/checkVersion", {{"version", "1"}, {"opId", "2"}})->status, 200);
}

TEST_F(DevServerFaultsTest, WrongBytesKeepTheLengthAndCorruptRangesConsistently) {
    ASSERT_EQ(AddFault(R"({"path":"/Android/","kind":"wrong-bytes"})"), 200);
    // The expected damage is computed with the same FlipBytes over the whole file from offset 0.
    std::string corrupted = bundle;
    FlipBytes(corrupted.data(), corrupted.size(), 0);

    auto whole = Client()->Get("/Android/3/b.bundle");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), bundle.size());
    EXPECT_NE(whole->body, bundle);
    EXPECT_EQ(whole->body, corrupted);

    // The damage depends on the position in the file, not in the response. The tail from 1500 must
    // equal the same part of the damaged whole, so a resumed download ends up with the same wrong
    // bytes as a single one.
    auto tail = Client()->Get("/Android/3/b.bundle", {{"Range", "bytes=1500-"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, corrupted.substr(1500));
}

TEST_F(DevServerFaultsTest, ResetCutsTheBodyShort) {
    ASSERT_EQ(AddFault(R"({"path":"/Android/","kind":"reset"})"), 200);
    ASSERT_EQ(AddFault(R"({"path":"/login","kind":"reset"})"), 200);
    std::string received;
    // The pieces are gathered as they arrive, because the failed request returns no response to
    // take a body from. Returning true keeps the transfer going.
    auto res = Client()->Get("/Android/3/b.bundle", [&](const char* data, size_t size) {
        received.append(data, size);
        return true;
    });
    EXPECT_FALSE(res);  // the announced length never arrives
    EXPECT_LT(received.size(), bundle.size());
    // What does arrive is an unaltered beginning of the file; only the rest is lacking.
    EXPECT_EQ(received, bundle.substr(0, received.size()));

    EXPECT_FALSE(PostSigned("/login", {{"version", "1"}}));  // a JSON error body is cut the same way
}

TEST_F(DevServerFaultsTest, SlowStillAnswersCorrectly) {
    // Only the content is checked, not the time taken, so the test does not depend on the speed of
    // the machine.
    ASSERT_EQ(AddFault(R"({"path":"/Android/3/","kind":"slow","delayMs":50})"), 200);
    auto res = Client()->Get("/Android/3/b.bundle");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, bundle);
}

TEST_F(DevServerFaultsTest, NoAnswerLetsTheClientTimeOut) {
    ASSERT_EQ(AddFault(R"({"path":"/checkVersion","kind":"no-answer"})"), 200);
    auto client = Client();
    // Zero seconds plus 200,000 microseconds is 200 ms, which keeps the test short and makes the
    // client give up with a read error.
    client->set_read_timeout(0, 200 * 1000);
    auto res = client->Post("/checkVersion", PercentEncode(Signed({{"version", "1"}, {"opId", "2"}})),
                            "application/x-www-form-urlencoded");
    EXPECT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Read);
    // TearDown stops the server while the request is still held: the hold must give way.
}

TEST_F(DevServerFaultsTest, AdminPathsAreExemptAndBadFaultsRefused) {
    // The prefix "/" matches every path, yet the admin paths still answer. Without that exemption
    // such a fault could not be removed through the server again.
    ASSERT_EQ(AddFault(R"({"path":"/","kind":"status500"})"), 200);
    EXPECT_EQ(Client()->Get("/Android/3/b.bundle")->status, 500);
    EXPECT_EQ(Client()->Get("/admin/logs")->status, 200);
    auto listed = ParseJson(Client()->Get("/admin/faults")->body);
    ASSERT_TRUE(listed.IsArray() && listed.Size() == 1);
    EXPECT_STREQ(listed[0]["kind"].GetString(), "status500");

    // Refused are an unknown kind, a fault without a path, a path that does not begin with a
    // slash, a negative delay and text that is not JSON.
    for (const char* bad :
         {R"({"path":"/x","kind":"sometimes"})", R"({"kind":"reset"})", R"({"path":"x","kind":"reset"})",
          R"({"path":"/x","kind":"slow","delayMs":-1})", "not json"}) {
        EXPECT_EQ(AddFault(bad), 400) << bad;
    }
    ASSERT_EQ(Client()->Delete("/admin/faults")->status, 200);
    EXPECT_EQ(Client()->Get("/Android/3/b.bundle")->status, 200);
}

}  // namespace
}  // namespace devserver::test
