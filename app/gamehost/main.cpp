// gamehost: boots the game, or (with the `lua` subcommand) runs one script without a game.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/gamehost/api_command.h"
#include "app/gamehost/application_facts.h"
#include "app/gamehost/command_line.h"
#include "app/gamehost/console_presenter.h"
#include "app/gamehost/lua_command.h"
#include "app/gamehost/screen_presenter.h"
#include "engine/render/render_target.h"
#include "engine/services/recorder.h"
#include "host/services/media_record_manager.h"
#include "engine/audio/audio_output.h"
#include "engine/audio/audio_system.h"
#include "engine/content/content_catalog.h"
#include "engine/content/content_scripting.h"
#include "engine/core/application.h"
#include "engine/core/builtin_resources.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "engine/platform/data_directory_lock.h"
#include "engine/platform/device.h"
#include "engine/platform/os_bridge.h"
#include "engine/prefs/preference_store.h"
#include "engine/services/identity_providers.h"
#include "engine/ui/canvas.h"
#include "engine/services/platform_services.h"
#include "host/boot/apk_setting.h"
#include "host/boot/content_access.h"
#include "host/boot/game_manager.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"
#include "host/boot/settings_file.h"
#include "host/game/game_assembly.h"
#include "host/game/game_registration.h"
#include "host/game/manager_template.h"
#include "host/network/log_output_handler.h"

namespace fs = std::filesystem;

namespace {

// The handler does nothing but set this flag, because little else is allowed inside a signal
// handler; the frame loop in Boot reads it after a frame and makes the quit request itself.
volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) {
    g_interrupted = 1;
}

// A variable that is set but empty counts as unset, so the search moves on to the next choice.
// With XDG_DATA_HOME=/x the result is /x/gamehost, whatever HOME says; with neither variable the
// data lands under the working directory.
fs::path DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "gamehost";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/gamehost";
    return fs::current_path() / ".gamehost-data";
}

// The match is exact and case-sensitive. Any other name, "Debug" or an empty string included,
// gives Warning rather than an error.
LogUtil::LogLevel ParseLevel(const std::string& name) {
    if (name == "debug") return LogUtil::LogLevel::Debug;
    if (name == "info") return LogUtil::LogLevel::Info;
    if (name == "error") return LogUtil::LogLevel::Error;
    if (name == "none") return LogUtil::LogLevel::None;
    return LogUtil::LogLevel::Warning;
}

// The console has no colour markup: show the text inside it.
// The output of --audio / --audio-out / --window. No device is one warning, then silence; a WAV file that
// cannot be made ends the run (its error names the file).
std::unique_ptr<engine::audio::AudioOutput> MakeAudioOutput(const gamehost::Options& options) {
    using gamehost::AudioTarget;
    switch (gamehost::ChooseAudioTarget(options)) {
        case AudioTarget::WavFile:
            return engine::audio::MakeWavFileOutput(options.audioOut);
        case AudioTarget::Device: {
            std::string why;
            // A null device is not an error here: `why` goes into the warning and the silent
            // output takes its place, so the audio system still gets an output object.
            if (auto device = engine::audio::MakeSdlOutput({}, why)) return device;
            engine::Log::Warning("Sound is off: " + why + ". The game goes on silent.");
            return engine::audio::MakeSilentOutput();
        }
        case AudioTarget::Silent:
            break;
    }
    return engine::audio::MakeSilentOutput();
}

// Returns 1 when the data directory cannot be made or the final screenshot fails, 2 when a later
// setup step fails, 3 when a bounded run ends with a failed start, and 0 otherwise. The order of
// the locals matters: they are destroyed in reverse, so the directory lock, declared before the
// engine and the screen, is released after both are gone.
int Boot(const gamehost::Options& options) {
    const fs::path dataDir = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec) {
        std::cerr << "gamehost: cannot create the data directory " << dataDir << ": " << ec.message() << "\n";
        return 1;
    }
    // Held until the process ends: a second host on the same data directory stops here.
    std::optional<engine::platform::DataDirectoryLock> dataDirLock;
    try {
        // Two failures are kept apart: an exception means the lock could not be tried properly, an
        // empty result means another process holds it. Both exit with 2.
        dataDirLock = engine::platform::DataDirectoryLock::TryAcquire(dataDir);
    } catch (const std::exception& e) {
        std::cerr << "gamehost: " << e.what() << "\n";
        return 2;
    }
    if (!dataDirLock) {
        std::cerr << "gamehost: another gamehost is already running with the data directory " << dataDir
                  << "; quit it first, or start this one with another --data-dir\n";
        return 2;
    }
    fs::path platformFile = options.platformFile;
    // An explicitly given file wins. Without one, platform.json in the data directory is used if
    // it exists; otherwise the path stays empty and is passed on that way.
    if (platformFile.empty() && fs::exists(dataDir / "platform.json")) platformFile = dataDir / "platform.json";

    engine::Log::SetConsoleFormatter(gamehost::StripColorMarkup);
    LogUtil::SetLevel(ParseLevel(options.logLevel));

    host::LoadedSettings loaded;
    try {
        // Device comes first because the identity providers and the platform services below are
        // built from its unique identifier.
        engine::platform::Device::Initialize(dataDir, platformFile);
        gamehost::SetApplicationFacts(dataDir);
        // This assumes that a requested window will open; the value is worked out again below if
        // it does not.
        engine::Application::isBatchMode =
            gamehost::NobodyAtTheControls(options, options.window, isatty(STDIN_FILENO) != 0);
        engine::platform::OsBridge::Instance().Configure(platformFile);
        engine::services::InstallIdentityProviders(engine::services::MakeSimulatedIdentityProviders(
            platformFile, {engine::platform::Device::Facts().uniqueIdentifier, dataDir}));
        loaded = host::LoadSettingsFile(options.settingsFile.empty() ? gamehost::DefaultSettingsFile()
                                                                     : options.settingsFile);
        // The platform services below take Settings::ServicesAddress and the receipt key from
        // `loaded`, so both settings steps must stay ahead of them.
        Settings::Initialize();
        engine::services::InstallPlatformServices(engine::services::MakeSimulatedPlatformServices(
            platformFile, {engine::platform::Device::Facts().uniqueIdentifier, dataDir, loaded.storeReceiptKey,
                           Settings::ServicesAddress}));
        engine::prefs::PreferenceStore::SetDefault(
            engine::prefs::PreferenceStore::OpenRecovering(dataDir / "preferences.db"));
    } catch (const std::exception& e) {
        std::cerr << "gamehost: " << e.what() << "\n";
        return 2;
    }
    LogOutputHandler::intakeAddress = loaded.logShipping.intakeAddress;
    LogOutputHandler::tag = loaded.logShipping.tag;
    LogOutputHandler::customerToken = loaded.logShipping.customerToken;
    // Must come before OpenWindow, which takes the window's size from the canvas.
    engine::ui::Canvas::SetScreenSize(
        {static_cast<float>(options.screenWidth), static_cast<float>(options.screenHeight)});
    gamehost::ScreenPresenter screen;
    // The screen recorder records what the screen presenter draws (offscreen when headless).
    struct ScreenFrames : engine::services::FrameSource {
        gamehost::ScreenPresenter& screen;
        explicit ScreenFrames(gamehost::ScreenPresenter& s) : screen(s) {}
        // Draws a fresh frame and copies it as four bytes a pixel without row padding: 1280 by 720
        // needs 3,686,400 bytes. The cast to size_t comes first so that the product is not
        // computed in int. A target with no area reports false.
        bool Capture(engine::services::RecordedFrame& frame) override {
            const auto& target = screen.Renderer().Render();
            frame.width = target.Width();
            frame.height = target.Height();
            frame.rgba.resize(static_cast<size_t>(frame.width) * frame.height * 4);
            target.CopyTopRowFirst(frame.rgba.data(), static_cast<size_t>(frame.width) * 4);
            return frame.width > 0 && frame.height > 0;
        }
    };
    Managers::MediaRecordManager::SetFrameSource(std::make_shared<ScreenFrames>(screen));
    // Declared after `screen`, so it runs before `screen` is destroyed, on the early return below
    // too. Without it the record manager would keep a frame source that refers to a dead
    // presenter.
    struct ForgetFrameSource {
        ~ForgetFrameSource() { Managers::MediaRecordManager::SetFrameSource(nullptr); }
    } forgetFrameSource;
    if (options.window) {
        std::string error;
        if (!screen.OpenWindow(error)) {
            std::cerr << "gamehost: --window: " << error << "; running headless (the terminal shows the screen)\n";
            // With no window after all, the question of whether anybody is at the controls is
            // asked again with `false` for the window.
            engine::Application::isBatchMode =
                gamehost::NobodyAtTheControls(options, false, isatty(STDIN_FILENO) != 0);
        }
    }

    // The build configuration ships with the executable; the version gate loads it from there.
    engine::BuiltinResources::Register("APKSetting", std::make_shared<APKSetting>(loaded.apkSetting));

    engine::Engine engine(std::make_unique<engine::SystemClock>());
    engine.AddFrameService(&engine::net::HttpClient::Default());
    std::unique_ptr<engine::audio::AudioOutput> audioOutput;
    try {
        audioOutput = MakeAudioOutput(options);
    } catch (const std::exception& e) {
        std::cerr << "gamehost: " << e.what() << "\n";
        return 2;
    }
    // The output is moved in, so `audioOutput` is null from here on; go through audio.Output()
    // instead.
    engine::audio::AudioSystem audio(engine, std::move(audioOutput));
    engine::Log::Info("Sound: " + audio.Output().Describe());

    engine::content::ContentCatalog catalog(engine);
    host::RegisterGameContentTypes(catalog);
    engine::content::ContentCatalogOptions contentOptions;
    // A game directory of /g means content in /g/content; without one the engine's default is
    // used.
    contentOptions.builtInDir =
        options.gameDir.empty() ? engine::content::DefaultBuiltInContentDir() : options.gameDir / "content";
    contentOptions.cacheDir = engine::content::CacheDirFor(dataDir);
    contentOptions.trustedPublicKeyPem = loaded.contentPublicKeyPem;
    host::SetContentOptions(contentOptions);
    host::SetContent(&catalog);
    engine::content::ContentScripting::SetCatalog(&catalog);
    // The catalog is lent to the scripting side as a raw pointer. This guard is declared after the
    // catalog and so clears the pointer before the catalog is destroyed; the host's own pointer is
    // cleared after the frame loop.
    struct ForgetScriptCatalog {
        ~ForgetScriptCatalog() { engine::content::ContentScripting::SetCatalog(nullptr); }
    } forgetScriptCatalog;

    gamehost::ConsolePresenter presenter;
    presenter.screenshot = [&screen](const fs::path& file, std::string& error) {
        return screen.Screenshot(file, error);
    };
    // --screenshot: the last frame, drawn when the run is ending (whatever ends it) before the quit steps
    // take the screen down.
    int status = 0;
    // Frames can still be presented between the quit request and the actual quit; this keeps the
    // picture to the first of them.
    bool shot = false;
    engine.SetPresenter([&] {
        presenter.Present();
        screen.Present();
        if (options.screenshot.empty() || shot || !engine.QuitRequested()) return;
        shot = true;
        std::string error;
        if (screen.Screenshot(options.screenshot, error)) {
            std::printf("[screenshot] %s\n", options.screenshot.c_str());
            std::fflush(stdout);
        } else {
            std::cerr << "gamehost: --screenshot: " << error << "\n";
            // A failed screenshot does not stop the quit under way; it only changes the exit
            // status Boot returns at the end.
            status = 1;
        }
    });
    host::RegisterFirstScene(engine.Scenes(), host::MakeManagerTemplate(), host::AssembleBootSteps());
    engine.Scenes().LoadScene(host::kFirstScene);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    bool announcedGame = false;
    bool startFailed = false;   // as of the last frame
    bool boundReached = false;  // --frames or --seconds ended the run: with a failed start, it exits with 3
    const double begin = engine.RealtimeSinceStartup();
    uint64_t frames = 0;
    // Quit() is a request: the loop goes on until HasQuit(), which gives the presenter a frame in
    // which QuitRequested() is true and the screenshot can be taken.
    while (!engine.HasQuit()) {
        const double frameStart = engine.GetClock().Now();
        engine.RunFrame();
        ++frames;
        // Instance() is used only after IsRegistered(), since the manager may not exist in a given
        // frame.
        if (!announcedGame && Managers::GameManager::IsRegistered() &&
            Managers::GameManager::Instance()->gameState == Managers::GAME_STATE::Game) {
            announcedGame = true;
            engine::Log::Info("Game state reached after " + std::to_string(frames) + " frames");
            if (options.exitAtGameState) engine.Quit();
        }
        // Sampled while the manager is registered, so the last known answer outlives it and can be
        // used after the loop.
        if (Managers::GameManager::IsRegistered()) startFailed = Managers::GameManager::Instance()->StartFailed();
        const bool framesDone = options.frames && frames >= *options.frames;
        const bool secondsDone = options.seconds && engine.RealtimeSinceStartup() - begin >= *options.seconds;
        // The bounds are tested after the frame, so a limit of 1 runs one frame before asking to
        // quit. If a quit was already requested, for instance by exitAtGameState just above,
        // `boundReached` stays false.
        if ((g_interrupted || framesDone || secondsDone) && !engine.QuitRequested()) {
            boundReached = framesDone || secondsDone;
            engine.Quit();
        }
        // The deadline counts from the start of the frame, so the frame's own work is part of the
        // interval: at a rate of 60 the next frame is due about 16.7 ms after this one began. A
        // rate of zero or less means no waiting.
        if (engine.TargetFrameRate() > 0) engine.GetClock().SleepUntil(frameStart + 1.0 / engine.TargetFrameRate());
    }
    // Saved after the loop, so preferences changed during the quit steps are included.
    engine::prefs::PreferenceStore::Default().Save();
    host::SetContent(nullptr);
    // Both conditions are needed: a failed start that runs into --frames gives 3, while the same
    // start stopped by Ctrl-C returns `status`. This test comes first, so 3 also wins over a
    // failed screenshot's 1.
    if (startFailed && boundReached) {
        std::cerr << "gamehost: the start did not reach the game (see the log above)\n";
        return 3;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Done before the subcommands branch off, so a script run has the command line too.
    engine::platform::OsBridge::Instance().SetCommandLine(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    // A subcommand counts only as the first argument. The 2 is the script's place in argv: in
    // `gamehost lua a.lua x`, a.lua is argv[2] and x becomes the script's first argument.
    if (!args.empty() && args[0] == "lua") return gamehost::RunLuaCommand(argc, argv, 2);
    if (!args.empty() && args[0] == "api") return gamehost::RunApiCommand({args.begin() + 1, args.end()});
    gamehost::ParseResult parsed = gamehost::ParseCommandLine(args);
    if (!parsed.error.empty()) {
        std::cerr << "gamehost: " << parsed.error << "\n\n" << gamehost::Usage();
        return 2;
    }
    if (parsed.options.help) {
        std::cout << gamehost::Usage();
        return 0;
    }
    return Boot(parsed.options);
}
