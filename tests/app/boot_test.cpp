// gamehost as users run it: help, bad settings, and a boot to the game state against the dev server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/contentc/content_builder.h"
#include "tools/devserver/dev_server.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

RunResult RunGamehost(const std::string& args) {
    RunResult r;
    std::string command = std::string(GAMEHOST_EXE) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), n);
    int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::string RandomKey() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 rng(std::random_device{}());
    std::string key;
    for (int i = 0; i < 32; ++i) key += alphabet[rng() % 62];
    return key;
}

class GamehostBoot : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("gamehost-boot-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "root");
        // The sample game's content, served as bundle number 1, as ./run serves it.
        contentc::BuildContent(fs::path(GH_SOURCE_DIR) / "examples/game/content", dir / "root/Android/1");
        key = RandomKey();
        port = server.Start({.root = dir / "root", .port = 0, .dbFile = "", .verifyKey = key,
                             .customerToken = token, .versionsFile = ""});
    }
    void TearDown() override {
        server.Stop();
        fs::remove_all(dir);
    }

    fs::path WriteSettings(const std::string& extra = "") {
        const std::string local = "127.0.0.1:" + std::to_string(port);
        std::ofstream out(dir / "settings.json");
        out << R"({"S3Address":"http://)" << local << R"(","VerifyKey":")" << key << R"(",
  "LoginServers":{"LIVE":"http://live.invalid","STAGING":"http://staging.invalid:16006",
    "DEVELOPMENT":"http://dev.invalid:16006","LOCAL":")" << local << R"(","DEV3":"http://dev3.invalid:16006",
    "DEV6":"http://dev6.invalid:16006"},
  "AppStoreUrls":{"Android_Global":["com.android.vending","https://store.invalid/details?id=com.example.gamehost"]},
  "serverType":"LOCAL","opid":"Android_Global","LogIntakeAddress":"http://)" << local << R"(",
  "customerToken":")" << token << "\"" << extra << "}";
        return dir / "settings.json";
    }

    fs::path dir;
    std::string key;
    std::string token = "0f0e0d0c-0b0a-4988-8776-655443322110";
    devserver::DevServer server;
    int port = 0;
};

}  // namespace

TEST(GamehostCommandLine, HelpAndBadOptions) {
    RunResult help = RunGamehost("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--log-level LEVEL"), std::string::npos);
    RunResult bad = RunGamehost("--frames zero");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--frames needs a positive whole number"), std::string::npos);
}

TEST_F(GamehostBoot, BootsToTheGameStateWithTimingRecordsInTableOrderAndNoSecretsInTheLog) {
    fs::path settings = WriteSettings();
    RunResult r = RunGamehost("--seconds 60 --exit-at-game --log-level debug --data-dir " + (dir / "data").string() +
                              " --settings " + settings.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Game state reached"), std::string::npos) << r.output;
    const std::vector<std::string> labels = {
        "Game Started Up", "Patch Completed", "AdsManager Init Completed", "LuaManager Init Completed",
        "ResourceManager Preload Completed", "PoolManager Preload Completed", "SoundManager Preload Completed",
        "LocalizationManager Preload Completed", "LuaManager Preload Completed", "IAPManager Preload Completed",
        "InputManager Init Completed", "AppsFlyerManager Init Completed", "FirebaseManager Init Completed"};
    size_t at = 0;
    for (const std::string& label : labels) {
        size_t found = r.output.find("[RecordTimeDuration] " + label + " Took ", at);
        ASSERT_NE(found, std::string::npos) << label << " missing or out of order in:\n" << r.output;
        at = found;
    }
    EXPECT_EQ(r.output.find(key), std::string::npos);
    EXPECT_EQ(r.output.find(token), std::string::npos);
}

TEST_F(GamehostBoot, WithoutDebugLevelTheTimingRecordsAreSilent) {
    RunResult r = RunGamehost("--seconds 60 --exit-at-game --data-dir " + (dir / "data").string() + " --settings " +
                              WriteSettings().string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("RecordTimeDuration"), std::string::npos);
}

TEST_F(GamehostBoot, SettingsProblemsStopTheStartNamingFileAndMember) {
    struct Case {
        std::string content;
        std::string member;
    };
    const std::vector<Case> cases = {
        {R"({"S3Address": )", ""},  // not JSON
        {R"({"VerifyKey":"devKey0123456789abcdefghijklmnop","LoginServers":{},"serverType":"LOCAL","opid":2})",
         "S3Address"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "bad.json") << c.content;
        RunResult r = RunGamehost("--frames 1 --data-dir " + (dir / "data").string() + " --settings " +
                                  (dir / "bad.json").string());
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("bad.json"), std::string::npos) << r.output;
        if (!c.member.empty()) {
            EXPECT_NE(r.output.find(c.member), std::string::npos) << r.output;
        }
        EXPECT_EQ(r.output.find("devKey0123456789abcdefghijklmnop"), std::string::npos) << r.output;
    }
}
