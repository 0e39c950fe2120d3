#pragma once
// The gamehost command line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gamehost {

struct Options {
    std::filesystem::path gameDir;       // the game's content folder (default: the sample game)
    std::filesystem::path dataDir;       // preferences, device id, cache (default: the user's data folder)
    std::filesystem::path settingsFile;  // the build settings (default: settings.json beside the executable)
    std::filesystem::path platformFile;  // simulated platform facts (default: platform.json in the data dir)
    bool window = false;
    bool audio = false;                 // play through the audio device
    std::filesystem::path audioOut;     // write the mix to this WAV file instead
    int screenWidth = 720;  // the screen canvases cover, in pixels (a phone held upright)
    int screenHeight = 1280;
    std::filesystem::path screenshot;  // write the last frame drawn here as a PNG (no display needed)
    std::string logLevel = "warning";
    std::optional<uint64_t> frames;
    std::optional<double> seconds;
    bool exitAtGameState = false;  // stop once the start sequence has reached the game state
    bool autoLogin = false;        // play as nobody at the controls: the sample logs in as a guest by itself
    bool help = false;
};

struct ParseResult {
    Options options;
    std::string error;  // non-empty: print it with the usage and exit 2
};

// Whether nobody can press a button (engine::Application::isBatchMode): asked for with --auto-login, or
// neither a window is open nor standard input is a terminal on which the player types commands.
inline bool NobodyAtTheControls(const Options& o, bool windowOpen, bool interactiveTerminal) {
    return o.autoLogin || (!windowOpen && !interactiveTerminal);
}

// Where sound goes: a WAV file when asked for one; the audio device with --audio, and by default with a
// window; otherwise nowhere (playback still advances on the engine clock).
enum class AudioTarget { Silent, Device, WavFile };
inline AudioTarget ChooseAudioTarget(const Options& o) {
    if (!o.audioOut.empty()) return AudioTarget::WavFile;
    return o.audio || o.window ? AudioTarget::Device : AudioTarget::Silent;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

}  // namespace gamehost
