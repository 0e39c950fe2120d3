// The login server through a real HTTP client: signatures, version rules and the account flows.
#include <gtest/gtest.h>

#include <regex>

#include "tests/tools/devserver/server_fixture.h"

namespace devserver::test {
namespace {

using DevServerLoginTest = ServerTest;

// Drives the login server over HTTP with signed forms and checks its JSON answers. VersionForm and
// LoginForm build the unsigned fields; PostSigned and PostJson send them, while PostRaw sends a
// body exactly as given for the cases that must be refused. A login returns a token, and that
// token is what binding, resetting and acting for another account are then asked with, so these
// tests always log in first. Tests that need other options, or a database file, stop the fixture's
// server and start it again.
Fields VersionForm(const std::string& version, const std::string& opId) {
    return {{"version", version}, {"opId", opId}};
}

// The order of the fields matters to BadRequestFieldsAre400Json, which removes the bundle by its
// position, index 4.
Fields LoginForm(const std::string& loginType, const std::string& loginId, const std::string& device = "dev-1") {
    return {{"version", "1.0.3"},     {"opId", "2"},   {"device", device},
            {"loginType", loginType}, {"bundle", "1"}, {"loginId", loginId}};
}

TEST_F(DevServerLoginTest, CheckVersionDefaultsToAccepted) {
    // No rule has been set, so this is the built-in answer: Result 3, Bundle 1 and an empty
    // PatchURL.
    auto doc = PostJson("/checkVersion", VersionForm("1.0.3", "2"));
    EXPECT_EQ(doc["Result"].GetInt(), 3);
    EXPECT_EQ(doc["Bundle"].GetInt(), 1);
    EXPECT_STREQ(doc["PatchURL"].GetString(), "");
}

TEST_F(DevServerLoginTest, VersionRulesMatchFirstToLast) {
    // A member that is not set keeps its default, and for version and opId that matches anything.
    // So this rule covers version 1.0.0 with every opId, and the next one covers opId 1 with every
    // version.
    VersionRule old;
    old.version = "1.0.0";
    old.result = 2;
    old.patchUrl = "http://127.0.0.1/new.apk";
    VersionRule staging;
    staging.opId = "1";
    staging.result = 4;
    staging.bundle = 7;
    VersionRule broken;
    broken.version = "9.9.9";
    // A raw text replaces the whole answer and need not be JSON, which allows a client to be
    // tested against a broken reply.
    broken.raw = "<html>not json</html>";
    VersionRule rest;
    // With neither version nor opId set this rule matches every request, so it has to stand last
    // or the others would never be reached.
    rest.bundle = 42;
    server.SetVersionRules({old, staging, broken, rest});

    struct Case {
        std::string version, opId, body;
    };
    // The first case fits both the 1.0.0 rule and the opId 1 rule, and gets Result 2 from the
    // earlier one. The last case fits none of the first three and falls through to the final rule,
    // which sets only the bundle, hence Result 3 with Bundle 42.
    const std::vector<Case> cases = {
        {"1.0.0", "1", R"({"Result":2,"Bundle":1,"PatchURL":"http://127.0.0.1/new.apk"})"},  // first of two matches
        {"1.0.3", "1", R"({"Result":4,"Bundle":7,"PatchURL":""})"},
        {"9.9.9", "2", "<html>not json</html>"},
        {"1.0.3", "2", R"({"Result":3,"Bundle":42,"PatchURL":""})"},
    };
    for (const auto& c : cases) {
        auto res = PostSigned("/checkVersion", VersionForm(c.version, c.opId));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, c.body) << c.version << " " << c.opId;
    }
}

TEST_F(DevServerLoginTest, AdminVersionsReplacesTheRulesAtRunTime) {
    auto client = Client();
    auto res = client->Post("/admin/versions", R"([{"version":"*","opId":"*","raw":"garbage{"}])", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The new rules apply to the very next request, without a restart.
    auto answer = PostSigned("/checkVersion", VersionForm("1.0.3", "2"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "garbage{");

    // A rejected replacement keeps the rules in force.
    res = client->Post("/admin/versions", R"([{"Result":"two"}])", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(ParseJson(res->body).HasMember("error"));
    EXPECT_EQ(PostSigned("/checkVersion", VersionForm("1.0.3", "2"))->body, "garbage{");

    res = client->Get("/admin/versions");
    ASSERT_TRUE(res);
    // The listing can be parsed as rules again, so its output is fit to be posted back.
    EXPECT_EQ(ParseVersionRules(res->body).at(0).raw.value_or(""), "garbage{");
}

TEST_F(DevServerLoginTest, VersionsFileIsReadAtStart) {
    // The file is read only when the server starts, so it is written while the server is stopped
    // and is then named in the options.
    server.Stop();
    WriteFile(dir.Path() / "versions.json", R"([{"version":"1.0.3","opId":"2","Result":4,"Bundle":5}])");
    auto options = Options();
    options.versionsFile = (dir.Path() / "versions.json").string();
    StartServer(options);
    auto doc = PostJson("/checkVersion", VersionForm("1.0.3", "2"));
    EXPECT_EQ(doc["Result"].GetInt(), 4);
    EXPECT_EQ(doc["Bundle"].GetInt(), 5);
}

TEST_F(DevServerLoginTest, MissingOrWrongSignatureIs403Json) {
    const Fields form = VersionForm("1.0.3", "2");
    Fields wrongKey = Signed(form, "00000000000000000000000000000000");
    Fields tampered = Signed(form);
    // The first field is the version; it changes to 1.0.4 under a sign made for 1.0.3.
    tampered[0].second = "1.0.4";
    Fields corruptSign = Signed(form);
    // The sign is the last field that Signed adds. An "X" is no hexadecimal digit, so the result
    // surely differs from the right sign.
    corruptSign.back().second[0] = 'X';
    // The signature is judged before the fields. The form with nothing but a sign lacks both
    // version and opId, yet gets 403 and not the 400 for lacking fields.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/checkVersion", PercentEncode(form)},
        {"/checkVersion", PercentEncode(wrongKey)},
        {"/checkVersion", PercentEncode(tampered)},
        {"/checkVersion", PercentEncode(corruptSign)},
        {"/checkVersion", PercentEncode(Fields{{"sign", ""}})},
        {"/login", PercentEncode(LoginForm("1", "dev-1"))},
        {"/bindAccount", PercentEncode(Fields{{"token", "t"}, {"loginType", "3"}, {"loginId", "g"}})},
        {"/resetAccount", PercentEncode(Fields{{"token", "t"}})},
        {"/hackLogin", PercentEncode(Signed(Fields{{"token", "t"}, {"targetUserId", "1"}}, "x"))},
    };
    for (const auto& [path, body] : cases) {
        auto res = PostRaw(path, body);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 403) << path << " " << body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        // The text is the same for a lacking, a wrong and a damaged sign, so the answer does not
        // tell which it was.
        EXPECT_EQ(res->body, R"({"error":"bad signature"})");
    }
}

TEST_F(DevServerLoginTest, SignatureCoversArbitraryFields) {
    // Extra fields, separators inside values and UTF-8 are all part of the signed text.
    const Fields form = {{"version", "1.0.3"}, {"opId", "2"},  {"note", "a=b&c=d"},
                         {"名前", "ünï 😀"},    {"Zed", "+ %"}, {"empty", ""}};
    auto res = PostSigned("/checkVersion", form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;

    // The server's own encoder writes spaces as "+": the signature is over decoded values either way.
    res = PostRaw("/checkVersion", EncodeForm(Signed(form)));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
}

TEST_F(DevServerLoginTest, BadRequestFieldsAre400Json) {
    Fields noBundle = LoginForm("1", "dev-1");
    // Index 4 is the bundle in the order LoginForm uses.
    noBundle.erase(noBundle.begin() + 4);
    // Apart from the one with the broken escape, these bodies carry a right sign, so the 400 comes
    // from the content and not from the signature. "1e3" is refused because an id must be plain
    // digits, and 99 is not a known login type. The broken escape fails at decoding, before any
    // sign can be checked, and the last case is a good form sent under the wrong content type.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/checkVersion", PercentEncode(Signed({{"version", "1.0.3"}})), "application/x-www-form-urlencoded"},
        {"/checkVersion", PercentEncode(Signed(VersionForm("1.0.3", "two"))), "application/x-www-form-urlencoded"},
        {"/login", PercentEncode(Signed(noBundle)), "application/x-www-form-urlencoded"},
        {"/login", PercentEncode(Signed(LoginForm("99", "x"))), "application/x-www-form-urlencoded"},
        {"/login", PercentEncode(Signed(LoginForm("3", ""))), "application/x-www-form-urlencoded"},
        {"/hackLogin", PercentEncode(Signed({{"token", "t"}, {"targetUserId", "1e3"}})),
         "application/x-www-form-urlencoded"},
        {"/checkVersion", "version=%zz&opId=2&sign=0", "application/x-www-form-urlencoded"},
        {"/checkVersion", PercentEncode(Signed(VersionForm("1.0.3", "2"))), "application/json"},
    };
    for (const auto& [path, body, type] : cases) {
        auto res = PostRaw(path, body, type);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 400) << path << " " << body;
        auto doc = ParseJson(res->body);
        EXPECT_TRUE(doc.IsObject() && doc.HasMember("error")) << res->body;
    }
}

TEST_F(DevServerLoginTest, GuestLoginFindsTheSameAccountWithANewTokenEachTime) {
    auto first = PostJson("/login", LoginForm("1", "device-A", "device-A"));
    EXPECT_EQ(first["Result"].GetInt(), 1);
    EXPECT_EQ(first["LoginType"].GetInt(), 1);
    // The list holds the login types linked to the account, which for a new guest is type 1 alone.
    EXPECT_EQ(first["AuthLoginTypes"].Ints(), std::vector<int>{1});
    EXPECT_GT(std::string(first["Nickname"].GetString()).size(), 0u);
    const std::string firstToken = first["Token"].GetString();
    // A token is 32 lower-case hexadecimal digits, so it can go into a form without escaping.
    EXPECT_TRUE(std::regex_match(firstToken, std::regex("[0-9a-f]{32}"))) << firstToken;

    auto second = PostJson("/login", LoginForm("1", "device-A", "device-A"));
    EXPECT_EQ(second["UserId"].GetInt64(), first["UserId"].GetInt64());
    // A login adds a token and leaves the earlier ones valid, as the binding with the first token
    // shows below.
    EXPECT_NE(std::string(second["Token"].GetString()), firstToken);

    auto other = PostJson("/login", LoginForm("1", "device-B", "device-B"));
    EXPECT_NE(other["UserId"].GetInt64(), first["UserId"].GetInt64());

    // The older token still acts for the account.
    auto bind = PostJson("/bindAccount", {{"token", firstToken}, {"loginType", "3"}, {"loginId", "google-A"}});
    EXPECT_EQ(bind["Result"].GetInt(), 1);
}

TEST_F(DevServerLoginTest, BindAccountLinksAnotherLogin) {
    auto guest = PostJson("/login", LoginForm("1", "device-A"));
    const std::string token = guest["Token"].GetString();

    auto bind = PostJson("/bindAccount", {{"token", token}, {"loginType", "3"}, {"loginId", "google-A"}});
    EXPECT_EQ(bind["Result"].GetInt(), 1);
    EXPECT_EQ(bind["AuthLoginTypes"].Ints(), (std::vector<int>{1, 3}));

    // The linked login now reaches the same account; binding it again changes nothing.
    auto viaGoogle = PostJson("/login", LoginForm("3", "google-A"));
    EXPECT_EQ(viaGoogle["UserId"].GetInt64(), guest["UserId"].GetInt64());
    EXPECT_EQ(viaGoogle["AuthLoginTypes"].Ints(), (std::vector<int>{1, 3}));
    bind = PostJson("/bindAccount", {{"token", token}, {"loginType", "3"}, {"loginId", "google-A"}});
    EXPECT_EQ(bind["AuthLoginTypes"].Ints(), (std::vector<int>{1, 3}));

    // A login that already belongs to one account is not moved to another: the second guest gets
    // 101, and the link stays where it was.
    auto otherGuest = PostJson("/login", LoginForm("1", "device-B"));
    auto taken = PostJson("/bindAccount",
                          {{"token", otherGuest["Token"].GetString()}, {"loginType", "3"}, {"loginId", "google-A"}});
    EXPECT_EQ(taken["Result"].GetInt(), 101);

    // This token has the right form but was never handed out, which gives 100.
    auto unknown = PostJson("/bindAccount", {{"token", std::string(32, 'f')}, {"loginType", "3"}, {"loginId", "g"}});
    EXPECT_EQ(unknown["Result"].GetInt(), 100);
}

TEST_F(DevServerLoginTest, ResetAccountDeletesTheAccount) {
    auto guest = PostJson("/login", LoginForm("1", "device-A"));
    const std::string token = guest["Token"].GetString();
    // This second link is made only so that the reset has more than one to remove.
    PostJson("/bindAccount", {{"token", token}, {"loginType", "2"}, {"loginId", "fb-A"}});

    EXPECT_EQ(PostJson("/resetAccount", {{"token", token}})["Result"].GetInt(), 1);
    // The token ends together with its account, so the same call now reports an unknown token, and
    // so does binding.
    EXPECT_EQ(PostJson("/resetAccount", {{"token", token}})["Result"].GetInt(), 100);
    EXPECT_EQ(PostJson("/bindAccount", {{"token", token}, {"loginType", "3"}, {"loginId", "g"}})["Result"].GetInt(),
              100);

    // Both links went with the account: each login now starts a fresh one, never reusing the old id.
    auto again = PostJson("/login", LoginForm("1", "device-A"));
    // The id must be greater and not merely different: a deleted account's id is not given out
    // again.
    EXPECT_GT(again["UserId"].GetInt64(), guest["UserId"].GetInt64());
    EXPECT_EQ(again["AuthLoginTypes"].Ints(), std::vector<int>{1});
    auto viaFacebook = PostJson("/login", LoginForm("2", "fb-A"));
    EXPECT_NE(viaFacebook["UserId"].GetInt64(), again["UserId"].GetInt64());
}

TEST_F(DevServerLoginTest, HackLoginOnlyForAdministrators) {
    auto admin = PostJson("/login", LoginForm("1", "device-admin"));
    auto target = PostJson("/login", LoginForm("1", "device-target"));
    // Gives the target a second login type, so that the list in the hackLogin answer can be told
    // from the administrator's own.
    PostJson("/bindAccount", {{"token", target["Token"].GetString()}, {"loginType", "4"}, {"loginId", "play-T"}});
    const std::string adminToken = admin["Token"].GetString();
    const std::string targetId = std::to_string(target["UserId"].GetInt64());
    const std::string adminPath = "/admin/accounts/" + std::to_string(admin["UserId"].GetInt64()) + "/admin";

    // The token is valid but its account is not an administrator, which gives 102.
    EXPECT_EQ(PostJson("/hackLogin", {{"token", adminToken}, {"targetUserId", targetId}})["Result"].GetInt(), 102);

    auto client = Client();
    // An empty body grants the right; the body with "admin" set to false further down withdraws
    // it.
    auto res = client->Post(adminPath.c_str(), "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // This is the token from before the right was granted. It works now and fails again after the
    // withdrawal, so the right is looked up on every call and is not fixed at login.
    auto hack = PostJson("/hackLogin", {{"token", adminToken}, {"targetUserId", targetId}});
    EXPECT_EQ(hack["Result"].GetInt(), 1);
    EXPECT_EQ(hack["UserId"].GetInt64(), target["UserId"].GetInt64());
    EXPECT_EQ(hack["AuthLoginTypes"].Ints(), (std::vector<int>{1, 4}));
    // The token handed out acts for the target.
    auto bind = PostJson("/bindAccount", {{"token", hack["Token"].GetString()}, {"loginType", "3"}, {"loginId", "g"}});
    // Type 3 was linked after type 4 but is listed before it: the list is sorted by type, not by
    // time.
    EXPECT_EQ(bind["AuthLoginTypes"].Ints(), (std::vector<int>{1, 3, 4}));

    // An unknown target gives 103 and an unknown token gives 100, so the caller can tell which of
    // the two was wrong.
    EXPECT_EQ(PostJson("/hackLogin", {{"token", adminToken}, {"targetUserId", "999999"}})["Result"].GetInt(), 103);
    EXPECT_EQ(PostJson("/hackLogin", {{"token", "nope"}, {"targetUserId", targetId}})["Result"].GetInt(), 100);

    res = client->Post(adminPath.c_str(), R"({"admin":false})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(PostJson("/hackLogin", {{"token", adminToken}, {"targetUserId", targetId}})["Result"].GetInt(), 102);

    // Granting the right does not create an account; an id that does not exist is 404.
    res = client->Post("/admin/accounts/999999/admin", "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(DevServerLoginTest, AccountsPersistInTheDatabaseWithoutSecretsInTheClear) {
    server.Stop();
    const auto dbFile = dir.Path() / "accounts.db";
    auto options = Options();
    options.dbFile = dbFile.string();
    StartServer(options);
    auto first = PostJson("/login", LoginForm("1", "device-persist-1234", "device-persist-1234"));
    const std::string token = first["Token"].GetString();
    // The server is stopped and started on the same file, so whatever it still knows afterwards
    // must have come from the database.
    server.Stop();

    StartServer(options);
    auto again = PostJson("/login", LoginForm("1", "device-persist-1234", "device-persist-1234"));
    EXPECT_EQ(again["UserId"].GetInt64(), first["UserId"].GetInt64());
    // The token from the first run still acts for the account, so tokens outlive a restart as
    // well.
    EXPECT_EQ(PostJson("/bindAccount", {{"token", token}, {"loginType", "3"}, {"loginId", "g"}})["Result"].GetInt(), 1);
    const std::string secondToken = again["Token"].GetString();
    // The file is read only after the server has closed it, so that nothing is still waiting to be
    // written.
    server.Stop();

    std::string stored;
    // SQLite may keep companion files beside the database, such as a journal whose name begins
    // with the database name. The prefix match takes these in too.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().filename().string().rfind("accounts.db", 0) == 0) stored += ReadFile(entry.path());
    }
    // A search in an empty text would find nothing and pass without having tested anything.
    ASSERT_FALSE(stored.empty());
    for (const std::string& secret : {token, secondToken, std::string("device-persist-1234"), std::string(kKey)}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << "found in the database in the clear";
    }
}

TEST(DevServerStart, RefusesBadOptions) {
    TempDir dir;
    // Makes a fresh set of good options, so that each case below fails because of the one member
    // it changes.
    auto valid = [&] {
        DevServerOptions options;
        options.root = dir.Path();
        options.verifyKey = kKey;
        return options;
    };
    std::vector<DevServerOptions> cases(5, valid());
    cases[0].verifyKey.clear();
    cases[1].verifyKey = "short";
    cases[2].root = dir.Path() / "missing";
    cases[3].versionsFile = (dir.Path() / "missing.json").string();
    cases[4].port = 70000;
    for (size_t i = 0; i < cases.size(); ++i) {
        DevServer server;
        EXPECT_THROW(server.Start(cases[i]), std::invalid_argument) << "case " << i;
        // A Start that throws must leave the server stopped, not half running.
        EXPECT_FALSE(server.Running());
    }

    DevServer server;
    // Start returns the port it listens on, which the last check needs in order to ask for one
    // that is taken.
    const int port = server.Start(valid());
    // A second Start on a running server is an error in the caller's order of calls, hence
    // logic_error.
    EXPECT_THROW(server.Start(valid()), std::logic_error);
    DevServer second;
    auto samePort = valid();
    samePort.port = port;
    // These options are well formed and only the port is in use, so the failure is a runtime_error
    // and not the invalid_argument of the cases above.
    EXPECT_THROW(second.Start(samePort), std::runtime_error);
}

}  // namespace
}  // namespace devserver::test
