// The game killed with SIGKILL in the middle of its start-up download: nothing half-downloaded may count as
// cached, and the next start takes up what the killed one left and completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/cache_index.h"
#include "engine/content/content_catalog.h"
#include "engine/core/engine.h"
#include "tools/contentc/content_builder.h"
#include "tools/devserver/dev_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Parent folders are made on the way, so callers can name nested paths such as
// src/loc/en/title.txt directly. Binary mode and the explicit length keep the random payload byte
// for byte, zero bytes included.
void WriteFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string instead of throwing, so a missing bundle
// shows up as a failed comparison with the expected bytes.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Folds both ways a child can end into one number: an exit status stays as it is, from 0 to 255,
// and a fatal signal turns negative, so SIGKILL reads as -9 and cannot be mistaken for an exit
// status.
int WaitForExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The game runs as a child process because SIGKILL ends a whole process and would take the test
// with it. Server, content and settings stay on the test's side, and both starts share one data
// folder, which is how the second one meets what the first left on disk.
class KilledStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; anything left by an
        // earlier process with the same id is removed first.
        dir = fs::temp_directory_path() / ("host-patch-killed-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "root");
        fs::create_directories(dir / "game");
        // Port 0 lets the system pick a free port. The server has to be started before
        // settings.json is written, because the addresses in that file contain the port returned
        // here.
        port = server.Start(
            {.root = dir / "root", .port = 0, .dbFile = "", .verifyKey = key, .customerToken = "", .versionsFile = ""});

        // Two bundles in the start-up download: the built-in one arrives whole, the language one is held.
        std::mt19937 rng(99);
        // One MiB (1 << 20 = 1,048,576 bytes) from a fixed seed: the same payload on each run, and
        // random enough not to compress.
        std::string payload(1 << 20, '\0');
        for (char& c : payload) c = static_cast<char>(rng());
        const fs::path src = dir / "src";
        WriteFile(src / "content.json", R"({"buildTarget":"Android","groups":[
          {"name":"core","entries":[{"path":"core/*","type":"text","labels":["built-in"],"address":"{stem}"}]},
          {"name":"loc_en","entries":[
            {"path":"loc/en/*","type":"text","labels":["localization","en","text"],"address":"en/{stem}"}]},
          {"name":"lua","entries":[{"path":"lua/Main.lua","type":"text","labels":["lua"],"address":"Main"}]}]})");
        // The smallest script application that lets a start reach the game state.
        WriteFile(src / "lua/Main.lua", R"(
app = { windows = {} }
app.uiManager = {
  OpenWindow = function(self, name) app.windows[name] = { name = name } end,
  GetWindow = function(self, name) return app.windows[name] end,
}
app.gameManager = { GetBICommonData = function() return nil end }
function app:Enter() end
function app:CO_Preload() return nil end
function app:CO_Cleanup() end
function app:Exit() end
)");
        WriteFile(src / "core/payload.gz", payload);
        WriteFile(src / "loc/en/title.txt", "The Game");
        auto built = contentc::BuildContent(src, dir / "root/Android/1");
        // Bundle file names continue after the group name, so they are recognised by their
        // beginning: rfind with position 0 only matches at the start of the string.
        for (const std::string& name : built.bundleNames) {
            if (name.rfind("core_", 0) == 0) core = name;
            if (name.rfind("loc_en_", 0) == 0) language = name;
        }
        // A fatal failure in SetUp keeps the test body from running, so the test never works with
        // an empty bundle name, which would make its paths point at folders.
        ASSERT_FALSE(core.empty());
        ASSERT_FALSE(language.empty());

        const std::string url = "http://127.0.0.1:" + std::to_string(port);
        std::string servers;
        // Each server type gets the same local server. The comma goes in front of each entry but
        // the first, which keeps the list valid JSON.
        for (const char* type : {"LIVE", "STAGING", "DEVELOPMENT", "LOCAL", "DEV3", "DEV6"})
            servers += std::string(servers.empty() ? "" : ",") + "\"" + type + "\":\"" + url + "\"";
        // The signing key travels in the environment, never in a file.
        WriteFile(dir / "settings.json", R"({"S3Address":")" + url + R"(","LoginServers":{)" + servers +
                                             R"(},"serverType":"DEVELOPMENT","opid":"Android_Global"})");
    }
    void TearDown() override {
        // The server stops before the folder it serves is deleted. The error_code form of
        // remove_all reports trouble without throwing out of TearDown.
        server.Stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The gamehost executable booting the game with this test's data folder; its output goes to `logName`.
    pid_t StartGame(const std::string& logName) {
        const std::string exe = GAMEHOST_EXE;
        const std::vector<std::string> args = {exe,
                                               "--game",
                                               (dir / "game").string(),
                                               "--data-dir",
                                               (dir / "data").string(),
                                               "--settings",
                                               (dir / "settings.json").string(),
                                               "--headless",
                                               "--seconds",
                                               "60",
                                               "--exit-at-game"};
        // Arguments and log path are put together before the fork, so the child finds them ready
        // in its copy of the memory.
        const std::string logPath = (dir / logName).string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("GAMEHOST_VERIFY_KEY", key.c_str(), 1);
            const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            // The pointers refer to the strings in `args`, which live until execv replaces the
            // process image. If execv returns, it has failed, and _exit(127) ends the child
            // without running the test program's exit handlers or any further tests.
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        // Only the parent gets here. A failed fork returns -1, which the callers catch by
        // asserting a pid above 0.
        return pid;
    }

    fs::path Cache() const { return dir / "data" / "content-cache"; }
    fs::path Bundles() const { return Cache() / "bundles"; }
    std::vector<std::string> Indexed() const {
        // A new index is loaded from disk on each call, because the writer is another process and
        // an object kept in memory would not see its changes.
        engine::content::CacheIndex index(Cache());
        index.Load();
        std::vector<std::string> names;
        for (const auto& bundle : index.Bundles()) names.push_back(bundle.name);
        return names;
    }
    bool IsIndexed(const std::string& name) const {
        const auto names = Indexed();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    fs::path dir;
    // The server verifies with this key and the child receives the same one through its
    // environment; the test later checks that neither log contains it.
    const std::string key = "KilledStartKey0123456789abcdefgh";
    devserver::DevServer server;
    int port = 0;
    std::string core, language;
};

TEST_F(KilledStart, LeavesNothingBrokenCachedAndTheNextStartCompletesFromWhatWasLeft) {
    // The published files are the reference for sizes and contents, both at the kill and after the
    // second start.
    const std::string coreBytes = ReadFile(dir / "root/Android/1" / core);
    const std::string languageBytes = ReadFile(dir / "root/Android/1" / language);
    // The 60 s delay is longer than the 30 s the test waits, so the language bundle is held back
    // throughout the window in which the kill has to happen.
    server.AddFault({.path = "/Android/1/" + language, .kind = devserver::FaultKind::Slow, .delayMs = 60000});

    // Kill it once the built-in bundle is all in its part file and the language bundle is still on its way:
    // the moment before the download's one commit point.
    const pid_t game = StartGame("first.log");
    ASSERT_GT(game, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::error_code ec;
    // A missing part file makes file_size return its error value, the largest unsigned number,
    // which never equals the bundle size. The condition therefore simply stays false until both
    // files are there.
    auto inFlight = [&] {
        return fs::exists(Bundles() / (language + ".part"), ec) &&
               fs::file_size(Bundles() / (core + ".part"), ec) == coreBytes.size();
    };
    // With WNOHANG, waitpid returns 0 while the game is still running. If the game ends by itself
    // the loop stops at once, and the check below fails with its log instead of waiting out the
    // deadline.
    int early = 0;
    while (!inFlight() && std::chrono::steady_clock::now() < deadline && ::waitpid(game, &early, WNOHANG) == 0)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(inFlight()) << ReadFile(dir / "first.log");
    ASSERT_EQ(::kill(game, SIGKILL), 0);
    // Waiting also guarantees that the killed process is gone before its files are examined, so
    // nothing can change them any more.
    ASSERT_EQ(WaitForExit(game), -SIGKILL);

    EXPECT_FALSE(fs::exists(Bundles() / core)) << "nothing under a bundle's own name before the commit";
    EXPECT_FALSE(fs::exists(Bundles() / language));
    EXPECT_FALSE(IsIndexed(core));
    EXPECT_FALSE(IsIndexed(language));
    {
        // The catalogue itself counts both bundles as still to download.
        engine::Engine engine;
        // Declared after the engine it refers to, so it is destroyed first. The enclosing block
        // ends both before the second game opens the same cache folder.
        engine::content::ContentCatalog catalog(engine);
        engine::content::ContentCatalogOptions options;
        options.cacheDir = Cache();
        options.builtInDir = dir / "game" / "content";
        options.remoteLoadPath = "http://127.0.0.1:" + std::to_string(port) + "/Android/1";
        // Operations advance only while the engine is stepped. The result tells a finished
        // operation from one that ran out of its 30 s.
        auto pump = [&](const std::shared_ptr<engine::content::ContentOperation>& op) {
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!op->IsDone() && std::chrono::steady_clock::now() < until) {
                engine.Step(0.02);
                std::this_thread::sleep_for(1ms);
            }
            return op->IsDone();
        };
        ASSERT_TRUE(pump(catalog.Initialize(options)));
        auto builtIn = catalog.LoadLocations(std::vector<std::string>{"built-in"}, engine::content::MergeMode::Union);
        // Intersection takes only entries carrying both labels, here the single English text. With
        // the one built-in entry that makes the two locations expected below.
        auto texts = catalog.LoadLocations(std::vector<std::string>{"localization", "en"},
                                           engine::content::MergeMode::Intersection);
        ASSERT_TRUE(pump(builtIn));
        ASSERT_TRUE(pump(texts));
        auto locations = builtIn->Result();
        locations.insert(locations.end(), texts->Result().begin(), texts->Result().end());
        ASSERT_EQ(locations.size(), 2u) << "the catalogue update completed before the kill";
        auto size = catalog.GetDownloadSize(locations);
        ASSERT_TRUE(pump(size));
        // The built-in bundle counts with its full size although its part file is already
        // complete: bytes in a part file do not lower the reported size before the commit.
        EXPECT_EQ(size->Result(), static_cast<int64_t>(coreBytes.size() + languageBytes.size()));
    }

    // The next start, with the built-in bundle refused by the server: it can only complete from the bytes the
    // killed start left behind.
    server.ClearFaults();
    // The slow fault was cleared just before, so the language bundle can now arrive normally while
    // a request for the built-in one would get a 500.
    server.AddFault({.path = "/Android/1/" + core, .kind = devserver::FaultKind::Status500});
    const pid_t second = StartGame("second.log");
    ASSERT_GT(second, 0);
    // Zero excludes the other endings: a failed execv would give 127 and a crash a negative signal
    // number.
    EXPECT_EQ(WaitForExit(second), 0);
    const std::string output = ReadFile(dir / "second.log");
    EXPECT_NE(output.find("Game state reached"), std::string::npos) << output;
    EXPECT_EQ(output.find("Download failed"), std::string::npos) << output;
    EXPECT_EQ(output.find(key), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "first.log").find(key), std::string::npos);

    // Comparing whole contents, not just sizes, also catches a bundle wrongly pieced together from
    // old and new bytes.
    EXPECT_EQ(ReadFile(Bundles() / core), coreBytes);
    EXPECT_EQ(ReadFile(Bundles() / language), languageBytes);
    EXPECT_TRUE(IsIndexed(core));
    EXPECT_TRUE(IsIndexed(language));
    // The part files must be gone as well, so that no leftovers remain beside the finished
    // bundles.
    EXPECT_FALSE(fs::exists(Bundles() / (core + ".part")));
    EXPECT_FALSE(fs::exists(Bundles() / (language + ".part")));
}

}  // namespace
