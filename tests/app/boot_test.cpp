// gamehost as users run it: help, bad settings, and a boot to the game state against the dev server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/dev_backend.h"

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

class GamehostBoot : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<DevBackend>(std::string("boot-") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir = backend->dir;
        key = backend->key;
        token = backend->token;
    }
    void TearDown() override { backend.reset(); }
    fs::path WriteSettings(const std::string& extra = "") { return backend->WriteSettings(extra); }

    std::unique_ptr<DevBackend> backend;
    fs::path dir;
    std::string key, token;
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
