// contentc: deterministic output, stable bundle names, signing, and errors that point at a file and line.
#include <gtest/gtest.h>

#include <map>

#include "engine/content/bundle_reader.h"
#include "engine/content/catalog.h"
#include "engine/content/content_error.h"
#include "engine/content/signature.h"
#include "tests/engine/content/content_test_support.h"
#include "tools/contentc/content_builder.h"
#include "tools/contentc/path_pattern.h"

using namespace content_test;

namespace {

const char* kManifest = R"({"buildTarget":"Android","groups":[
  {"name":"lua","entries":[{"path":"lua/**/*.lua","type":"text","labels":["lua"],"address":"{stem}"}]},
  {"name":"ui","entries":[{"path":"ui/*.json","type":"template","labels":["prefab"],"address":"ui/{name}"}]}]})";

std::map<std::string, std::string> Folder(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        files[f.path().filename().string()] = ReadFile(f.path());
    return files;
}

std::string BuildError(const TempDir& dir, const std::string& manifest, const std::vector<SourceFile>& files) {
    std::filesystem::remove_all(dir / "src");
    try {
        BuildContentFolder(dir / "src", dir / "out", manifest, files);
    } catch (const engine::content::ContentError& e) {
        return e.what();
    }
    return "(built without error)";
}

}  // namespace

TEST(Contentc, SameInputSameBytesAndOnlyChangedGroupsGetNewNames) {
    TempDir dir;
    const std::vector<SourceFile> files = {
        {"lua/Main.lua", "print(1)"}, {"lua/deep/er/Util.lua", "return {}"}, {"ui/Panel.json", R"({"name":"Panel"})"}};
    BuildContentFolder(dir / "src", dir / "a", kManifest, files);
    contentc::BuildContent(dir / "src", dir / "b");
    EXPECT_EQ(Folder(dir / "a"), Folder(dir / "b"));

    // The bundles really hold the files, at their source paths.
    auto catalog = engine::content::Catalog::Parse(ReadFile(dir / "a" / "catalog.json"), "catalog.json");
    const auto util = *catalog->FindEntry("Util");
    EXPECT_EQ(catalog->Path(util), "lua/deep/er/Util.lua");
    const auto bytes = engine::content::ReadBundleFile(
        dir / "a" / std::string(catalog->BundleName(catalog->BundleOf(util))), "lua/deep/er/Util.lua");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "return {}");
    EXPECT_TRUE(catalog->FindEntry("ui/Panel.json"));

    WriteFile(dir / "src" / "ui" / "Panel.json", R"({"name":"Panel2"})");
    contentc::BuildContent(dir / "src", dir / "b");
    std::vector<std::string> before, after;
    for (auto& [name, b] : Folder(dir / "a"))
        if (name.ends_with(".bundle")) before.push_back(name);
    for (auto& [name, b] : Folder(dir / "b"))
        if (name.ends_with(".bundle")) after.push_back(name);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u) << "the replaced bundle is removed from the output";
    EXPECT_EQ(before[0], after[0]) << "lua_ bundle unchanged";
    EXPECT_NE(before[1], after[1]) << "ui_ bundle renamed";
    EXPECT_TRUE(after[1].starts_with("ui_"));
    EXPECT_NE(ReadFile(dir / "a" / "catalog.hash"), ReadFile(dir / "b" / "catalog.hash"));
}

TEST(Contentc, SignsWithAnEd25519KeyAndDropsAStaleSignature) {
    TempDir dir;
    contentc::GenerateKeyPair(dir / "key.pem", dir / "key.pub");
    BuildContentFolder(dir / "src", dir / "out", kManifest, {{"lua/Main.lua", "x"}, {"ui/P.json", "{}"}},
                       dir / "key.pem");
    const std::string json = ReadFile(dir / "out" / "catalog.json");
    EXPECT_EQ(ReadFile(dir / "out" / "catalog.hash"), engine::content::ToHex(engine::content::Sha256Of(json)));
    EXPECT_TRUE(engine::content::VerifyEd25519(ReadFile(dir / "key.pub"), json, ReadFile(dir / "out" / "catalog.sig")));
    EXPECT_FALSE(
        engine::content::VerifyEd25519(ReadFile(dir / "key.pub"), json + " ", ReadFile(dir / "out" / "catalog.sig")));

    contentc::BuildContent(dir / "src", dir / "out");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "catalog.sig"));

    WriteFile(dir / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    try {
        contentc::BuildContent(dir / "src", dir / "out", dir / "not-a-key.pem");
        ADD_FAILURE() << "signed with a bad key";
    } catch (const engine::content::ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("not-a-key.pem is not an Ed25519 private key"), std::string::npos)
            << e.what();
        EXPECT_EQ(std::string(e.what()).find("AAAA"), std::string::npos) << "key material never appears in errors";
    }
}

TEST(Contentc, ErrorsNameTheFileAndTheLine) {
    TempDir dir;
    const std::string manifest = (dir / "src" / "content.json").string();
    const std::vector<SourceFile> files = {{"a/x.txt", "x"},
                                           {"a/y.txt", "y"},
                                           {"t/T.json", "{\"icon\":\n\"@nope\"}"},
                                           {"l/Good.lua", "return {}\n"},
                                           {"l/Bad.lua", "local t = {}\n\nfunction t.f(\n  return 1\nend\n"}};
    struct Case {
        const char* what;
        std::string manifest;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"bad JSON", "{\"buildTarget\":\"Android\",\n\"groups\":[\n{\"name\":\"g\" \"entries\":[]}]}",
         manifest + ":3: not valid JSON"},
        {"unknown type",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[\n{\"path\":\"a/"
         "*.txt\",\n\"type\":\"sound\"}]}]}",
         manifest + ":3: unknown type 'sound'"},
        {"duplicate address",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[\n{\"path\":\"a/"
         "*.txt\",\"type\":\"text\",\"address\":\"same\"}]}]}",
         manifest + ":2: duplicate address 'same'"},
        {"missing file",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[\n\n{\"path\":\"a/"
         "z.txt\",\"type\":\"text\"}]}]}",
         manifest + ":3: missing file"},
        {"pattern matching nothing",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[{\"path\":\"b/"
         "*.txt\",\"type\":\"text\"}]}]}",
         manifest + ":1: pattern 'b/*.txt' matches no file"},
        {"unknown placeholder",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[{\"path\":\"a/"
         "*.txt\",\"type\":\"text\",\"address\":\"{base}\"}]}]}",
         "unknown placeholder '{base}'"},
        {"missing key", "{\"buildTarget\":\"Android\",\"groups\":[{\"entries\":[]}]}",
         manifest + ":1: missing \"name\""},
        {"file taken twice",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[{\"path\":\"a/"
         "x.txt\",\"type\":\"text\"},\n"
         "{\"path\":\"a/*.txt\",\"type\":\"text\",\"address\":\"{stem}\"}]}]}",
         manifest + ":2: file 'a/x.txt' is already taken by the entry at line 1"},
        {"unknown reference in a template",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[{\"path\":\"t/"
         "*.json\",\"type\":\"template\"}]}]}",
         (dir / "src" / "t" / "T.json").string() + ":2: '@nope' names no entry of this build"},
        {"dependency cycle",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[{\"path\":\"a/"
         "x.txt\",\"type\":\"text\","
         "\"address\":\"x\",\"dependencies\":[\"y\"]},\n{\"path\":\"a/y.txt\",\"type\":\"text\",\"address\":\"y\","
         "\"dependencies\":[\"x\"]}]}]}",
         "dependency cycle: x -> y -> x"},
        {"Lua that does not compile",
         "{\"buildTarget\":\"Android\",\"groups\":[{\"name\":\"g\",\"entries\":[{\"path\":\"l/"
         "*.lua\",\"type\":\"lua\",\"address\":\"{stem}\"}]}]}",
         (dir / "src" / "l" / "Bad.lua").string() + ":4: "},
    };
    for (const Case& c : cases) {
        const std::string error = BuildError(dir, c.manifest, files);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
    std::filesystem::remove_all(dir / "src");
    std::filesystem::create_directories(dir / "src");
    try {
        contentc::BuildContent(dir / "src", dir / "out");
        ADD_FAILURE();
    } catch (const engine::content::ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("missing manifest " + manifest), std::string::npos) << e.what();
    }
}

TEST(Contentc, PathPatterns) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    for (const Case& c : std::vector<Case>{{"ui/*.json", "ui/a.json", true},
                                           {"ui/*.json", "ui/sub/a.json", false},
                                           {"ui/**/*.json", "ui/a.json", true},
                                           {"ui/**/*.json", "ui/x/y/a.json", true},
                                           {"**", "a/b/c", true},
                                           {"*.lua", "Main.lua", true},
                                           {"*.lua", "Main.lua.bak", false},
                                           {"a*b*c", "aXbYc", true},
                                           {"a*b*c", "aXbY", false},
                                           {"lua/Main.lua", "lua/Main.lua", true},
                                           {"lua/Main.lua", "lua/main.lua", false}})
        EXPECT_EQ(contentc::MatchPath(c.pattern, c.path), c.match) << c.pattern << " vs " << c.path;
}
