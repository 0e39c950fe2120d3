// gamehost as users run it: help, bad settings, and a boot to the game state against the dev server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/gamehost/command_line.h"
#include "tests/app/dev_backend.h"

namespace fs = std::filesystem;

namespace {

// The outcome of one gamehost run. The status stays -1 when the process could not be started or
// did not exit normally, so no exit code the tests expect (0 or 2) can match it by accident.
struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

RunResult RunGamehost(const std::string& args) {
    RunResult r;
    // The line goes through the shell, which splits args at spaces; 2>&1 puts error messages into
    // the same pipe, so a test can look for a text wherever it was printed.
    std::string command = std::string(GAMEHOST_EXE) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), n);
    // pclose waits for the command and returns a wait status, not the exit code: an exit with 2
    // arrives as 512 on Linux, and WEXITSTATUS turns it back into 2. The pipe is read to its end
    // first, or a talkative run could be cut off.
    int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

class GamehostBoot : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name goes into the scratch folder's name, so tests run side by side in
        // different processes do not share a folder.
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
        // Each search starts where the previous label was found, so a label that appears in the
        // log before its predecessor counts as missing. Starting at the match itself is enough,
        // since the labels differ and the same spot cannot match twice.
        size_t found = r.output.find("[RecordTimeDuration] " + label + " Took ", at);
        ASSERT_NE(found, std::string::npos) << label << " missing or out of order in:\n" << r.output;
        at = found;
    }
    // A debug log is the more talkative one, hence the place to check that neither the signing key
    // nor the customer token is printed.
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
        // The temporary stream closes at the end of this statement, so the text is written out
        // before gamehost starts; opening it also truncates what the previous case wrote.
        std::ofstream(dir / "bad.json") << c.content;
        RunResult r = RunGamehost("--frames 1 --data-dir " + (dir / "data").string() + " --settings " +
                                  (dir / "bad.json").string());
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("bad.json"), std::string::npos) << r.output;
        // The text that is not JSON has no member to name, so for it the file name alone is
        // checked; the second text is valid JSON but lacks S3Address, and the message must say so.
        if (!c.member.empty()) {
            EXPECT_NE(r.output.find(c.member), std::string::npos) << r.output;
        }
        EXPECT_EQ(r.output.find("devKey0123456789abcdefghijklmnop"), std::string::npos) << r.output;
    }
}

TEST(GamehostCommandLine, SoundOptionsAndWhereSoundGoes) {
    using gamehost::AudioTarget;
    // With an error given, target is a filler the loop does not compare; an empty error means that
    // parsing must succeed and target must match.
    struct Case {
        std::vector<std::string> args;
        AudioTarget target;
        std::string error;
    } cases[] = {
        {{}, AudioTarget::Silent, ""},
        {{"--audio"}, AudioTarget::Device, ""},
        {{"--window"}, AudioTarget::Device, ""},
        {{"--window", "--audio-out", "mix.wav"}, AudioTarget::WavFile, ""},
        {{"--audio-out", "mix.wav"}, AudioTarget::WavFile, ""},
        {{"--audio", "--audio-out", "mix.wav"}, AudioTarget::Silent, "--audio and --audio-out exclude each other"},
        {{"--audio-out"}, AudioTarget::Silent, "--audio-out needs a value"},
        {{"--audio-out", fs::temp_directory_path().string()}, AudioTarget::Silent, "--audio-out needs a file"},
    };
    for (const Case& c : cases) {
        auto parsed = gamehost::ParseCommandLine(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        if (!c.error.empty()) {
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << what << ": " << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.error, "") << what;
        EXPECT_EQ(gamehost::ChooseAudioTarget(parsed.options), c.target) << what;
    }
}

// The sample's login window waits for a player who can press its button (through the window, or by typing
// on the terminal); the automatic guest login is for runs nobody watches, or asked for with --auto-login.
TEST(GamehostCommandLine, NobodyIsAtTheControlsOnlyWithoutWindowAndTerminalOrWithAutoLogin) {
    // The columns after the arguments are what the run finds around it and the expected answer;
    // the last row shows --auto-login winning even with both a window and a terminal.
    struct Case {
        std::vector<std::string> args;
        bool windowOpen;
        bool terminal;
        bool nobody;
    } cases[] = {
        {{}, false, false, true},                // piped, headless: the end-to-end tests' case
        {{}, false, true, false},                // a terminal to type "click GuestButton" on
        {{"--window"}, true, false, false},      // a window to click in
        {{"--auto-login"}, false, true, true},   // asked for, whoever is there
        {{"--window", "--auto-login"}, true, true, true},
    };
    for (const Case& c : cases) {
        auto parsed = gamehost::ParseCommandLine(c.args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(gamehost::NobodyAtTheControls(parsed.options, c.windowOpen, c.terminal), c.nobody)
            << c.args.size() << " options, window " << c.windowOpen << ", terminal " << c.terminal;
    }
}

TEST_F(GamehostBoot, SoundGoesToAWavFileOrSilentlyNowhereWithOneWarningWhenThereIsNoDevice) {
    const fs::path wav = dir / "mix.wav";
    RunResult r = RunGamehost("--seconds 60 --exit-at-game --data-dir " + (dir / "data").string() + " --settings " +
                              WriteSettings().string() + " --audio-out " + wav.string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A plain WAV header takes 44 bytes: the RIFF size and format tag up to byte 12, a 24-byte fmt
    // chunk, then the data chunk's 8-byte header with its length at byte 40. A file of 1044 bytes
    // must therefore carry 1000 there. The memcpy reads it in the machine's own byte order, which
    // matches WAV's on little-endian hosts.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.data() + 8, 4), "WAVE");
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, bytes.data() + 40, 4);
    EXPECT_EQ(dataBytes, bytes.size() - 44) << "the header tells the whole length";
    EXPECT_GT(dataBytes, 0u) << "the run's time is in the file";

    // The folder does not exist, so the file cannot be created; the run has to end with 2 and name
    // the path instead of going on without sound.
    RunResult unwritable = RunGamehost("--frames 1 --audio-out " + (dir / "no-such-dir" / "mix.wav").string());
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.output.find("no-such-dir/mix.wav"), std::string::npos) << unwritable.output;

    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The child inherits the environment, so SDL is asked for a driver that does not exist and the
    // game has to reach its state without sound.
    RunResult silent = RunGamehost("--seconds 60 --exit-at-game --audio --data-dir " + (dir / "data").string() +
                                   " --settings " + WriteSettings().string());
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(silent.status, 0) << silent.output;
    size_t warnings = 0;
    for (size_t at = silent.output.find("Sound is off"); at != std::string::npos;
         at = silent.output.find("Sound is off", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << silent.output;
}
