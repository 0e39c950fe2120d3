// The static content host: whole files, HEAD, byte ranges for resumed downloads, and paths that must not
// leave the root.
#include <gtest/gtest.h>

#include "tests/tools/devserver/server_fixture.h"

namespace devserver::test {
namespace {

// Asks a running server for files from a small tree and compares status, headers and body with
// what was written there. Pattern supplies content whose bytes vary with their position, so that a
// range cut at a neighbouring offset does not compare equal: byte 0 is 0, byte 1 is 7, and byte
// 256 is (1792 + 1) & 0xff = 1. SetUp builds the tree together with a secret beside the root and
// links that lead out of it. The tests only read, so they share no state beyond that tree.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return data;
}

class DevServerContentTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        bundle = Pattern(3000);
        WriteFile(Root() / "Android/3/bundle_abc.bundle", bundle);
        WriteFile(Root() / "maintenance/LOCAL/maintenance.json", R"({"maintenance":false})");
        WriteFile(Root() / "empty.txt", "");
        // A directory without files, to show that a directory gets no listing and no success
        // answer.
        std::filesystem::create_directories(Root() / "Android/4");
        WriteFile(dir.Path() / "secret.txt", "TOP-SECRET");
        // A relative link target is resolved from the directory that holds the link, so this one
        // names the secret written just above the root. The "up" link exposes the whole parent
        // directory, which tests a link in the middle of a path.
        std::filesystem::create_symlink("../secret.txt", Root() / "escape.txt");
        std::filesystem::create_directory_symlink(dir.Path(), Root() / "up");
        std::filesystem::create_symlink("Android/3/bundle_abc.bundle", Root() / "alias.bundle");
    }

    std::string bundle;
};

TEST_F(DevServerContentTest, ServesFilesWholeAndByHead) {
    auto client = Client();
    auto res = client->Get("/Android/3/bundle_abc.bundle");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, bundle);
    EXPECT_EQ(res->get_header_value("Content-Length"), "3000");
    EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");

    res = client->Get("/maintenance/LOCAL/maintenance.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"maintenance":false})");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

    // HEAD must announce the length that GET would send, yet carry no body.
    res = client->Head("/Android/3/bundle_abc.bundle");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), "3000");
    EXPECT_TRUE(res->body.empty());

    res = client->Get("/empty.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), "0");

    res = client->Get("/alias.bundle");  // a link that stays inside the root is fine
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, bundle);
}

TEST_F(DevServerContentTest, ByteRangesResumeDownloads) {
    struct Case {
        std::string range;
        int status;
        size_t start, length;
        std::string contentRange;
    };
    // Both ends of a range count, so 0-999 is 1000 bytes. "-10" means the last ten and starts at
    // 3000 - 10 = 2990, and an end past the file is cut to 2999. Several ranges at once get the
    // whole file with status 200 and no Content-Range. Offset 3000 is one past the last byte, so
    // nothing can be sent and the answer states only the size.
    const std::vector<Case> cases = {
        {"bytes=0-999", 206, 0, 1000, "bytes 0-999/3000"},
        {"bytes=1000-", 206, 1000, 2000, "bytes 1000-2999/3000"},
        {"bytes=-10", 206, 2990, 10, "bytes 2990-2999/3000"},
        {"bytes=2999-5000", 206, 2999, 1, "bytes 2999-2999/3000"},
        {"bytes=0-1,5-6", 200, 0, 3000, ""},
        {"bytes=3000-", 416, 0, 0, "bytes */3000"},
    };
    for (const auto& c : cases) {
        auto res = Client()->Get("/Android/3/bundle_abc.bundle", {{"Range", c.range}});
        ASSERT_TRUE(res) << c.range;
        EXPECT_EQ(res->status, c.status) << c.range;
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
        // The body of a 416 is not part of the file, so there is nothing to compare it with.
        if (c.status != 416) {
            EXPECT_EQ(res->body, bundle.substr(c.start, c.length)) << c.range;
            EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.length)) << c.range;
        }
    }
}

TEST_F(DevServerContentTest, NothingOutsideTheRootAndNoListings) {
    // Leaving the root is answered with 403 whether the path does it with plain dots, with
    // percent-encoded dots or slashes, or through a link. Directories, with or without a final
    // slash, are 404 just like files that do not exist.
    const std::vector<std::pair<std::string, int>> cases = {
        {"/../secret.txt", 403},
        {"/Android/../../secret.txt", 403},
        {"/Android/3/../../../secret.txt", 403},
        {"/%2e%2e/secret.txt", 403},
        {"/Android/%2E%2E/%2E%2E/secret.txt", 403},
        {"/..%2fsecret.txt", 403},
        {"/escape.txt", 403},
        {"/up/secret.txt", 403},
        {"/", 404},
        {"/Android/4", 404},
        {"/Android/4/", 404},
        {"/missing.bundle", 404},
    };
    for (const auto& [path, status] : cases) {
        auto res = Client()->Get(path.c_str());
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, status) << path;
        // The status alone would not show a leak, so the body is searched for the secret and for a
        // file name that a listing would contain.
        EXPECT_EQ(res->body.find("TOP-SECRET"), std::string::npos) << path;
        EXPECT_EQ(res->body.find("bundle_abc"), std::string::npos) << path;
    }
}

}  // namespace
}  // namespace devserver::test
