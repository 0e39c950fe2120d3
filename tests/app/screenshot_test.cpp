// The sample's screens as a player sees them, drawn offscreen by the gamehost executable (no display) and
// compared with the reference images in tests/app/screenshots: the splash screen with the notice a failed
// version check shows, the login window while the login server fails, the lobby and its widgets window, in
// both languages.
//
// The fonts and the drawing code are fixed, so images match closely; the tolerance absorbs small rounding
// differences between builds. The splash screen's tip is chosen at random and is left out of the comparison.
// To accept a deliberate change of the screens, run the test with GH_UPDATE_SCREENSHOTS=1: it writes the
// references instead of comparing (look at them before committing).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/render_target.h"
#include "tests/app/dev_backend.h"
#include "tests/app/game_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kTimeout = 120s;

// A band of the screen (fractions of its height, from the bottom) that the comparison skips.
struct Band {
    float from, to;
};

struct Difference {
    double share = 0;  // of the compared pixels, those that differ visibly
    int worst = 0;     // the largest channel difference met
};

Difference Compare(const engine::render::RenderTarget& a, const engine::render::RenderTarget& b,
                   const std::vector<Band>& skipped) {
    constexpr int kVisible = 40;  // channel difference a person would notice
    Difference d;
    long compared = 0, differing = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const float at = (y + 0.5f) / static_cast<float>(a.Height());
        bool skip = false;
        for (const Band& band : skipped) skip = skip || (at >= band.from && at < band.to);
        if (skip) continue;
        for (int x = 0; x < a.Width(); ++x) {
            const engine::Color32 p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            const int diff = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            d.worst = std::max(d.worst, diff);
            differing += diff > kVisible;
            ++compared;
        }
    }
    d.share = compared ? static_cast<double>(differing) / static_cast<double>(compared) : 0;
    return d;
}

class Screenshots : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        backend = std::make_unique<DevBackend>("screens-" + GetParam());
        platform = backend->dir / "platform.json";
        std::ofstream(platform) << R"({"device":{"systemLanguage":)" << (GetParam() == "cn" ? 40 : 10) << "}}";
    }

    std::unique_ptr<GameProcess> Start() {
        return std::make_unique<GameProcess>(std::vector<std::string>{
            GAMEHOST_EXE, "--seconds", "600", "--screen", "360x640", "--data-dir", (backend->dir / "data").string(),
            "--settings", backend->WriteSettings().string(), "--platform", platform.string()});
    }

    // Asks the running game for a screenshot and compares it with the reference of that name.
    void Check(GameProcess& game, const std::string& screen, const std::vector<Band>& skipped = {}) {
        const std::string name = screen + "_" + GetParam() + ".png";
        const fs::path shot = backend->dir / name;
        game.Type("screenshot " + shot.string());
        ASSERT_TRUE(game.WaitFor("[screenshot] " + shot.string(), 1, kTimeout)) << game.Output();
        const fs::path reference = fs::path(GH_SOURCE_DIR) / "tests/app/screenshots" / name;
        if (const char* update = std::getenv("GH_UPDATE_SCREENSHOTS"); update && std::string(update) == "1") {
            fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
            return;
        }
        engine::render::RenderTarget actual, expected;
        std::string error;
        ASSERT_TRUE(engine::render::ReadPng(shot, actual, error)) << error;
        ASSERT_TRUE(engine::render::ReadPng(reference, expected, error))
            << error << " (run the test with GH_UPDATE_SCREENSHOTS=1 to write the references)";
        ASSERT_EQ(actual.Width(), expected.Width());
        ASSERT_EQ(actual.Height(), expected.Height());
        const Difference d = Compare(actual, expected, skipped);
        EXPECT_LT(d.share, 0.005) << name << ": " << d.share * 100 << "% of the pixels differ (worst channel "
                                  << d.worst << "); the screen drawn is " << shot;
    }

    std::unique_ptr<DevBackend> backend;
    fs::path platform;
};

TEST_P(Screenshots, SplashNoticeLoginAndLobbyLookAsTheReferences) {
    // A version check that fails: the splash screen stays, with the network notice over it.
    backend->server.AddFault({.path = "/checkVersion", .kind = devserver::FaultKind::Status500});
    {
        auto game = Start();
        ASSERT_TRUE(game->WaitFor("[notice]", 1, kTimeout)) << game->Output();
        Check(*game, "notice", {{0.25f, 0.36f}});
        game->Type("quit");
        EXPECT_EQ(game->Wait(), 0);
    }
    backend->server.ClearFaults();
    // The login window, held on screen by a login server that fails; then the lobby once it answers.
    backend->server.AddFault({.path = "/login", .kind = devserver::FaultKind::Status500});
    auto game = Start();
    ASSERT_TRUE(game->WaitFor("Login failed: ", 1, kTimeout)) << game->Output();
    ASSERT_TRUE(game->WaitFor("[window] LoginMainWindow", 2, kTimeout)) << game->Output();
    Check(*game, "login");
    backend->server.ClearFaults();
    ASSERT_TRUE(game->WaitFor("Lobby ready", 1, kTimeout)) << game->Output();
    ASSERT_TRUE(game->WaitFor("[window] LobbyWindow", 1, kTimeout)) << game->Output();
    Check(*game, "lobby");
    // The widgets window over the lobby, once it has scaled in.
    game->Type("click WidgetsButton");
    ASSERT_TRUE(game->WaitFor("Widgets ready", 1, kTimeout)) << game->Output();
    Check(*game, "widgets");
    game->Type("quit");
    EXPECT_EQ(game->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Screenshots, ::testing::Values("en", "cn"));

class ScreenOptions : public ::testing::Test {
protected:
    std::unique_ptr<GameProcess> Run(std::vector<std::string> args) {
        args.insert(args.begin(), {GAMEHOST_EXE, "--data-dir", (backend.dir / "data").string(), "--settings",
                                   backend.WriteSettings().string()});
        return std::make_unique<GameProcess>(args);
    }
    DevBackend backend{"screen-options"};
};

TEST_F(ScreenOptions, WindowWithoutADisplaySaysSoAndTheScreenshotStillComesAtTheScreenSize) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const fs::path shot = backend.dir / "end.png";
    auto game = Run({"--window", "--screen", "200x300", "--frames", "5", "--screenshot", shot.string()});
    EXPECT_EQ(game->Wait(), 0) << game->Output();
    EXPECT_NE(game->Output().find("--window: no display"), std::string::npos) << game->Output();
    EXPECT_NE(game->Output().find("running headless"), std::string::npos) << game->Output();
    engine::render::RenderTarget image;
    std::string error;
    ASSERT_TRUE(engine::render::ReadPng(shot, image, error)) << error;
    EXPECT_EQ(image.Width(), 200);
    EXPECT_EQ(image.Height(), 300);
}

TEST_F(ScreenOptions, BadScreenSizesAndUnwritableScreenshotsAreRefusedByName) {
    for (const char* size : {"720", "0x100", "100x", "axb", "100x100000", "-5x10"}) {
        auto game = Run({"--screen", size, "--frames", "1"});
        EXPECT_EQ(game->Wait(), 2) << size;
        EXPECT_NE(game->Output().find("--screen needs a size such as 720x1280"), std::string::npos) << game->Output();
    }
    auto game = Run({"--frames", "2", "--screenshot", "/nonexistent-dir/shot.png"});
    EXPECT_EQ(game->Wait(), 1) << game->Output();
    EXPECT_NE(game->Output().find("/nonexistent-dir/shot.png"), std::string::npos) << game->Output();
}

}  // namespace
