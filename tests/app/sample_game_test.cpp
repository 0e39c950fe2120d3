// The sample game end to end, as a player at a terminal meets it: the gamehost executable boots it against
// the dev server, downloads its content, signs in and reaches the lobby; restarts in the same process with
// and without clearing the downloaded content; a returning player signs in automatically; and a login server
// that is down first gives an error, then lets the retry through once it is back; the field's walkers go
// where the player taps; in a terminal (a pseudo-terminal here) the login waits for the player, without one
// it is automatic, and a logout returns to the login window either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/dev_backend.h"
#include "tests/app/game_process.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kStartTimeout = 120s;  // a cold start on a loaded 2-core machine, with room to spare
constexpr const char* kLobby = "Lobby ready";
constexpr const char* kDownload = "Downloading the update";
constexpr const char* kNobody = "Nobody can press the guest button here";
constexpr const char* kGuestButton = "[GuestButton: ";

class SampleGame : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<DevBackend>(std::string("sample-") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::unique_ptr<GameProcess> Start(std::vector<std::string> extra = {},
                                       GameProcess::Console console = GameProcess::Console::Pipes) {
        std::vector<std::string> args{GAMEHOST_EXE,
                                      "--seconds",
                                      "600",
                                      "--data-dir",
                                      (backend->dir / "data").string(),
                                      "--settings",
                                      backend->WriteSettings().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<GameProcess>(args, console);
    }

    // The user id every "Lobby ready" line names, in order.
    static std::vector<std::string> LobbyUsers(const std::string& output) {
        static const std::regex line("Lobby ready: [^\\n]*\\(user ([0-9]+),");
        std::vector<std::string> users;
        for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
            users.push_back((*it)[1].str());
        return users;
    }

    void ExpectNoSecrets(const std::string& output) {
        EXPECT_EQ(output.find(backend->key), std::string::npos) << "the signing key reached the output";
        EXPECT_EQ(output.find(backend->token), std::string::npos) << "the log token reached the output";
        EXPECT_EQ(output.find("\"Token\""), std::string::npos) << "an account token reached the output";
    }

    // The run's mix: the login music fades in and gives way to the lobby's without a silent gap, loud
    // enough to hear, never clipped.
    static void ExpectMusicWithoutGaps(const std::filesystem::path& wav) {
        std::ifstream in(wav, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 44u) << wav;
        std::vector<float> samples((bytes.size() - 44) / sizeof(float));
        std::memcpy(samples.data(), bytes.data() + 44, samples.size() * sizeof(float));
        const size_t window = 4800;  // 0.1 s of stereo frames
        std::vector<double> rms;
        float peak = 0;
        for (size_t at = 0; at + 2 * window <= samples.size(); at += 2 * window) {
            double sum = 0;
            for (size_t i = at; i < at + 2 * window; i += 2) {
                sum += double(samples[i]) * samples[i];
                peak = std::max(peak, std::fabs(samples[i]));
            }
            rms.push_back(std::sqrt(sum / window));
        }
        const auto first = std::find_if(rms.begin(), rms.end(), [](double r) { return r > 0.02; });
        ASSERT_NE(first, rms.end()) << "no music in " << wav;
        EXPECT_LT(peak, 1.0f);
        size_t quiet = 0;
        for (auto it = first; it != rms.end(); ++it) quiet += *it < 0.005;
        EXPECT_EQ(quiet, 0u) << "silent windows after the music began, of " << (rms.end() - first);
    }

    // Types `line` and waits until `text` appears once more than before.
    static void TypeAndWaitFor(GameProcess& game, const std::string& line, const std::string& text) {
        const size_t before = GameProcess::Count(game.Output(), text);
        game.Type(line);
        ASSERT_TRUE(game.WaitFor(text, before + 1, std::chrono::seconds(30))) << game.Output();
    }

    // The login window stays up with `lobbies` lobbies reached so far: frames go on (a pause and resume
    // round trip through the console) and for a while nothing signs in.
    static void ExpectWaitingOnTheLoginWindow(GameProcess& game, size_t lobbies) {
        TypeAndWaitFor(game, "pause", "[app] paused");
        TypeAndWaitFor(game, "resume", "[app] resumed");
        EXPECT_FALSE(game.WaitFor(kLobby, lobbies + 1, std::chrono::seconds(1))) << "signed in by itself\n"
                                                                                 << game.Output();
    }

    // From the lobby: the logout leaves the player on the login window, where nothing happens until the guest
    // button is pressed; that login is the same account. Then the game quits cleanly.
    static void LogOutAndInAgainThenQuit(GameProcess& game) {
        TypeAndWaitFor(game, "click LogoutButton", kGuestButton);
        ExpectWaitingOnTheLoginWindow(game, 1);
        game.Type("click GuestButton");
        ASSERT_TRUE(game.WaitFor(kLobby, 2, kStartTimeout)) << game.Output();
        game.Type("quit");
        EXPECT_EQ(game.Wait(), 0) << game.Output();
        const std::string output = game.Output();
        const std::vector<std::string> users = LobbyUsers(output);
        ASSERT_EQ(users.size(), 2u) << output;
        EXPECT_EQ(users[0], users[1]) << "the second login is the same account";
        EXPECT_EQ(output.find("[Exception]"), std::string::npos) << output;
    }

    // The mix follows game time, which a loaded machine slows (frames are clamped), so a run that quits right
    // after the lobby may hold only a second of sound: wait until the file holds `seconds` of it. The writer
    // flushes its header once a second.
    static bool WaitForAudio(const std::filesystem::path& wav, double seconds, std::chrono::seconds timeout) {
        const auto bytes = static_cast<std::uintmax_t>(44 + seconds * 48000 * 2 * sizeof(float));
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::error_code ignored;
        while (std::chrono::steady_clock::now() < until) {
            if (std::filesystem::file_size(wav, ignored) >= bytes) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::unique_ptr<DevBackend> backend;
};

TEST_F(SampleGame, NewPlayerReachesTheLobbyThenRestartsWithAndWithoutTheContent) {
    auto game = Start();
    ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
    ASSERT_TRUE(game->WaitFor("[window] LobbyWindow: Lobby | Player: ", 1, 30s)) << game->Output();
    const std::string first = game->Output();
    EXPECT_GT(GameProcess::Count(first, kDownload), 0u) << "a new device downloads the content\n" << first;
    EXPECT_NE(first.find("GUEST"), std::string::npos);

    game->Type("click RestartButton");
    ASSERT_TRUE(game->WaitFor(kLobby, 2, kStartTimeout)) << game->Output();
    const std::string second = game->Output();
    EXPECT_EQ(GameProcess::Count(second, kDownload, first.size()), 0u) << "a restart keeps the downloaded content\n"
                                                                       << second.substr(first.size());

    game->Type("click RedownloadButton");
    ASSERT_TRUE(game->WaitFor(kLobby, 3, kStartTimeout)) << game->Output();
    const std::string third = game->Output();
    EXPECT_GT(GameProcess::Count(third, kDownload, second.size()), 0u)
        << "a restart that clears the cache downloads again\n"
        << third.substr(second.size());

    game->Type("quit");
    EXPECT_EQ(game->Wait(), 0) << game->Output();
    const std::vector<std::string> users = LobbyUsers(game->Output());
    ASSERT_EQ(users.size(), 3u) << game->Output();
    EXPECT_EQ(users[0], users[1]);
    EXPECT_EQ(users[1], users[2]);
    EXPECT_EQ(game->Output().find("[Exception]"), std::string::npos) << game->Output();
    ExpectNoSecrets(game->Output());
}

// The field from the lobby: the intro plays, a tap on a walker hands it the camera, a tap on the ground sends
// the fifty walkers there and they gather around the point, a tap on the map sends them to the place it shows,
// and Back returns to the lobby.
TEST_F(SampleGame, FieldWalkersGoWhereThePlayerTaps) {
    auto game = Start();
    ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
    game->Type("click FieldButton");
    ASSERT_TRUE(game->WaitFor("Field ready: 50 walkers", 1, 30s)) << game->Output();
    ASSERT_TRUE(game->WaitFor("Field intro over", 1, 30s)) << game->Output();
    // The default 720 x 1280 portrait screen over a camera 40 units tall: the first walker stands at (-9, -16).
    game->Type("tap 72 128");
    ASSERT_TRUE(game->WaitFor("Following Walker0", 1, 30s)) << game->Output();
    // The camera is on its way to that walker, so where a tap lands on the ground depends on when it comes.
    game->Type("tap 360 933");
    ASSERT_TRUE(game->WaitFor("Walkers sent to (", 1, 30s)) << game->Output();
    ASSERT_TRUE(game->WaitFor("Walkers gathered: ", 1, 60s)) << game->Output();
    // The map in the bottom-right corner is the field drawn small: a tap near its top-right sends the walkers
    // to the field's top-right (about (6.0, 13.3) with the map at 589..707 x 13..205 pixels).
    game->Type("tap 680 180");
    ASSERT_TRUE(game->WaitFor("Walkers sent to (", 2, 30s)) << game->Output();
    const std::string out = game->Output();
    float x = 0, z = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + out.rfind("Walkers sent to ("), "Walkers sent to (%f, %f)", &x, &z), 2) << out;
    EXPECT_NEAR(x, 6.0f, 0.3f) << out;
    EXPECT_NEAR(z, 13.3f, 0.3f) << out;
    game->Type("click BackButton");
    ASSERT_TRUE(game->WaitFor("[window] LobbyWindow: Lobby | Player: ", 2, 30s)) << game->Output();
    game->Type("quit");
    EXPECT_EQ(game->Wait(), 0) << game->Output();
    EXPECT_EQ(game->Output().find("[Exception]"), std::string::npos) << game->Output();
    EXPECT_EQ(game->Output().find("off the navigation mesh"), std::string::npos) << game->Output();
}

TEST_F(SampleGame, ReturningPlayerSignsInAgainAutomaticallyAsTheSameAccount) {
    // The first run is also heard: its mix goes to a WAV file, and the player turns the music up once.
    const auto wav = backend->dir / "first.wav";
    auto first = Start({"--audio-out", wav.string()});
    ASSERT_TRUE(first->WaitFor(kLobby, 1, kStartTimeout)) << first->Output();
    ASSERT_TRUE(first->WaitFor("[VolumeButton: Music 30%]", 1, 30s)) << first->Output();
    first->Type("click VolumeButton");
    ASSERT_TRUE(first->WaitFor("[VolumeButton: Music 60%]", 1, 30s)) << first->Output();
    ASSERT_TRUE(WaitForAudio(wav, 4.0, 60s)) << "the mix stopped growing\n" << first->Output();
    first->Type("quit");
    ASSERT_EQ(first->Wait(), 0) << first->Output();
    ExpectMusicWithoutGaps(wav);

    auto second = Start();
    ASSERT_TRUE(second->WaitFor(kLobby, 1, kStartTimeout)) << second->Output();
    second->Type("quit");
    ASSERT_EQ(second->Wait(), 0);
    const std::string out = second->Output();
    EXPECT_NE(out.find("Signing in again automatically as GUEST"), std::string::npos) << out;
    EXPECT_NE(out.find("Welcome back, "), std::string::npos) << "the cached account greets the player\n" << out;
    EXPECT_EQ(GameProcess::Count(out, kDownload), 0u) << "nothing to download the second time\n" << out;
    EXPECT_EQ(LobbyUsers(first->Output()), LobbyUsers(out));
    EXPECT_NE(out.find("[VolumeButton: Music 60%]"), std::string::npos) << "the music volume was kept\n" << out;
}

TEST_F(SampleGame, LoginServerDownGivesTheScriptsAnErrorAndTheRetryWorksOnceItIsBack) {
    backend->server.AddFault({.path = "/login", .kind = devserver::FaultKind::Status500});
    auto game = Start();
    ASSERT_TRUE(game->WaitFor("Login failed: ", 1, kStartTimeout)) << game->Output();
    EXPECT_EQ(GameProcess::Count(game->Output(), kLobby), 0u);
    backend->server.ClearFaults();
    // Headless, the sample retries by itself after a pause; a player would press the guest button.
    ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
    game->Type("quit");
    EXPECT_EQ(game->Wait(), 0);
    ExpectNoSecrets(game->Output());
}

TEST_F(SampleGame, RestartsRightAfterLaunchAndDoubleRestartsInTheLobbyAreOneAtATime) {
    auto game = Start();
    ASSERT_TRUE(game->WaitFor("Target Bundle:", 1, kStartTimeout)) << game->Output();
    game->Type("restart");  // while the first start still runs
    game->Type("restart");
    ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
    game->Type("restart");  // a double tap
    game->Type("restart");
    ASSERT_TRUE(game->WaitFor(kLobby, 2, kStartTimeout)) << game->Output();
    ASSERT_TRUE(game->WaitFor("[window] LobbyWindow: Lobby | Player: ", 2, 30s)) << game->Output();
    game->Type("quit");
    EXPECT_EQ(game->Wait(), 0) << game->Output();
    const std::string output = game->Output();
    EXPECT_GE(GameProcess::Count(output, "refused: a start or restart is still running"), 3u) << output;
    EXPECT_EQ(output.find("[Exception]"), std::string::npos) << output;
    EXPECT_EQ(output.find("The scripts failed to start"), std::string::npos) << output;
    EXPECT_EQ(output.find("no global table"), std::string::npos) << output;
}

// In a terminal the login window waits for the player: nothing signs in until the guest button is pressed.
// A logout leaves the player on the login window, and a second login signs in as the same account.
TEST_F(SampleGame, OnATerminalTheLoginWaitsForThePlayerAndALogoutReturnsToIt) {
    auto game = Start({}, GameProcess::Console::Terminal);
    ASSERT_TRUE(game->WaitFor(kGuestButton, 1, kStartTimeout)) << game->Output();
    ExpectWaitingOnTheLoginWindow(*game, 0);
    game->Type("click GuestButton");
    ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
    LogOutAndInAgainThenQuit(*game);
    EXPECT_EQ(game->Output().find(kNobody), std::string::npos) << game->Output();
}

// Without a terminal nobody can press the button: the sample says so once and signs in by itself. After a
// logout it waits on the login window all the same, until the button is pressed (here through the console).
TEST_F(SampleGame, WithoutATerminalTheLoginIsAutomaticButALogoutWaitsForTheButton) {
    auto game = Start();
    ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
    LogOutAndInAgainThenQuit(*game);
    EXPECT_EQ(GameProcess::Count(game->Output(), kNobody), 1u) << game->Output();
}

TEST_F(SampleGame, AFirstStartWithoutTheContentHostEndsInTheNoticeAndABoundedRunExitsWithThree) {
    backend->server.AddFault({.path = "/Android", .kind = devserver::FaultKind::Status500});
    std::vector<std::string> args{GAMEHOST_EXE,
                                  "--seconds",
                                  "3",
                                  "--data-dir",
                                  (backend->dir / "data").string(),
                                  "--settings",
                                  backend->WriteSettings().string()};
    GameProcess game(args);
    ASSERT_TRUE(game.WaitFor("[notice] Could not connect to the server.", 1, kStartTimeout)) << game.Output();
    EXPECT_EQ(game.Wait(), 3) << game.Output();
    const std::string output = game.Output();
    EXPECT_NE(output.find("/Android/1/catalog.hash: HTTP 500"), std::string::npos) << output;
    EXPECT_EQ(output.find("module 'Main' not found"), std::string::npos) << output;
}

// The widgets window from the terminal: tabs and toggles pressed by name, text typed into a field, a drag in
// screen pixels, and the spinner keeping its value over text that is not a number.
TEST_F(SampleGame, TheWidgetsWindowIsPlayedFromTheTerminal) {
    auto game = Start({"--screen", "720x1280"});
    ASSERT_TRUE(game->WaitFor(kLobby, 1, kStartTimeout)) << game->Output();
    game->Type("click WidgetsButton");
    ASSERT_TRUE(game->WaitFor("Widgets ready", 1, 30s)) << game->Output();
    game->Type("type Field 12");
    ASSERT_TRUE(game->WaitFor("Quantity: 12", 1, 30s)) << game->Output();
    game->Type("type Field 99999999999");
    ASSERT_TRUE(game->WaitFor("is not a whole number; the value stays 12", 1, 30s)) << game->Output();
    game->Type("click AddButton");
    ASSERT_TRUE(game->WaitFor("| 12 / 50 |", 1, 30s)) << game->Output();
    game->Type("click EndlessToggle");
    ASSERT_TRUE(game->WaitFor("Endless strip: it goes round", 1, 30s)) << game->Output();
    game->Type("click ItemsTab");
    game->Type("type SearchField Iron");
    ASSERT_TRUE(game->WaitFor("6 of 24 items", 1, 30s)) << game->Output();
    // The note's bar: canvas (-260, -502) is (187, 305) on a 720 x 1280 screen.
    game->Type("drag 187 305 287 405");
    ASSERT_TRUE(game->WaitFor("The note moved.", 1, 30s)) << game->Output();
    game->Type("click NoSuchTab");
    ASSERT_TRUE(game->WaitFor("no button \"NoSuchTab\" on the screen", 1, 30s)) << game->Output();
    game->Type("click BackButton");
    ASSERT_TRUE(game->WaitFor("Widgets closed", 1, 30s)) << game->Output();
    game->Type("quit");
    EXPECT_EQ(game->Wait(), 0) << game->Output();
}

}  // namespace
