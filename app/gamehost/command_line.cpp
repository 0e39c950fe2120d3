/*
 * Holds the usage text and turns the argument list into Options. ParseCommandLine walks the
 * arguments once, left to right, and returns at the first bad one with the error set, leaving the
 * options filled only up to that point. Callers therefore have to look at the error before using
 * the options. Small parsers check the numeric values in full, and conflicts between options are
 * checked after the walk, so the order of the options doesn't matter to them.
 */
#include "app/gamehost/command_line.h"

#include <charconv>
#include <filesystem>

namespace gamehost {

std::string Usage() {
    return R"(Usage: gamehost [options]
       gamehost lua FILE [ARGS...]      run one Lua file with the host API (gamehost lua --help)
       gamehost api [--format md|json]  print the host API that scripts see

Boots the game: splash screen, maintenance and version checks, content update, script start-up, login.

Options:
  --game DIR         the game's content folder (default: the sample game built beside gamehost)
  --data-dir DIR     where preferences, the device identifier and downloaded content live
                     (default: $XDG_DATA_HOME/gamehost or ~/.local/share/gamehost)
  --settings FILE    build settings JSON (default: $GAMEHOST_SETTINGS, else settings.json beside gamehost);
                     keys may come from GAMEHOST_VERIFY_KEY and GAMEHOST_LOG_CUSTOMER_TOKEN instead
  --platform FILE    simulated device and OS facts (default: platform.json in the data directory, if any)
  --headless         run without a window (the default)
  --window           draw the game in a window (mouse and wheel play it); without a display it says so
                     and runs headless
  --screen WxH       the screen size in pixels (default 720x1280); the window is scaled to fit the desktop
  --screenshot FILE  when the run ends (see --frames, --seconds, --exit-at-game), draw the screen
                     offscreen and write it to FILE as a PNG; needs no display
  --audio            play sound through the audio device (the default with --window); without one the
                     game warns once and runs silent
  --audio-out FILE   write the sound mix to FILE as a 48 kHz stereo float WAV instead of playing it
  --log-level LEVEL  debug, info, warning (default), error or none
  --frames N         stop after N frames
  --seconds S        stop after S seconds
  --exit-at-game     stop as soon as the start sequence has reached the game state (for scripted checks)
  --auto-login       nobody is at the controls: the sample logs in as a guest by itself (the default when
                     there is neither a window nor a terminal on standard input)
  --help             show this text

Exit status: 0; 1 when --screenshot could not be written; 2 for bad options or settings; 3 when
--frames or --seconds ended a run whose start was stuck at a failure notice.
)";
}

namespace {

// Succeeds only when the whole text is a decimal number that fits 64 bits. from_chars accepts no
// leading space or plus sign, and reports empty or overflowing text through ec; the pointer check
// rejects trailing characters, so "12a" fails although out already holds 12.
bool ParseUnsigned(const std::string& text, uint64_t& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Splits at the first 'x': "720x1280" gives 720 and 1280, while "720x12x8" fails because "12x8" is
// not a number. Width and height are written only on success, so a bad size leaves the caller's
// values alone.
bool ParseScreen(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    uint64_t w = 0, h = 0;
    if (!ParseUnsigned(text.substr(0, x), w) || !ParseUnsigned(text.substr(x + 1), h)) return false;
    // Checked while still 64 bits wide, so the casts to int below cannot lose anything.
    if (w == 0 || h == 0 || w > 8192 || h > 8192) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// stod stops quietly at the first character it cannot use, so comparing used with the length is
// what rejects "5s". It throws on empty or out-of-range text, which the catch turns into false. A
// NaN fails the > 0 test.
bool ParseSeconds(const std::string& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && out > 0;
    } catch (...) {
        return false;
    }
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    bool headless = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value of the current option. Because i is captured by
        // reference, advancing it here keeps the loop from reading the value as an option. The
        // value is taken as it stands, even when it begins with dashes.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                r.error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a later bad argument can still set the error along
            // with help.
            o.help = true;
        } else if (a == "--game") {
            if (!value(v)) return r;
            o.gameDir = v;
        } else if (a == "--data-dir") {
            if (!value(v)) return r;
            o.dataDir = v;
        } else if (a == "--settings") {
            if (!value(v)) return r;
            o.settingsFile = v;
        } else if (a == "--platform") {
            if (!value(v)) return r;
            o.platformFile = v;
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--auto-login") {
            o.autoLogin = true;
        } else if (a == "--exit-at-game") {
            o.exitAtGameState = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--audio") {
            o.audio = true;
        } else if (a == "--audio-out") {
            if (!value(v)) return r;
            // An empty path has to be refused here, since ChooseAudioTarget reads an empty
            // audioOut as no file requested.
            if (v.empty() || std::filesystem::is_directory(v)) {
                r.error = "--audio-out needs a file to write, not '" + v + "'";
                return r;
            }
            o.audioOut = v;
        } else if (a == "--screen") {
            if (!value(v)) return r;
            if (!ParseScreen(v, o.screenWidth, o.screenHeight)) {
                r.error = "--screen needs a size such as 720x1280 (1 to 8192 pixels a side), not '" + v + "'";
                return r;
            }
        } else if (a == "--screenshot") {
            if (!value(v)) return r;
            o.screenshot = v;
        } else if (a == "--log-level") {
            if (!value(v)) return r;
            if (v != "debug" && v != "info" && v != "warning" && v != "error" && v != "none") {
                r.error = "--log-level must be debug, info, warning, error or none, not '" + v + "'";
                return r;
            }
            o.logLevel = v;
        } else if (a == "--frames") {
            if (!value(v)) return r;
            uint64_t n = 0;
            if (!ParseUnsigned(v, n) || n == 0) {
                r.error = "--frames needs a positive whole number, not '" + v + "'";
                return r;
            }
            o.frames = n;
        } else if (a == "--seconds") {
            if (!value(v)) return r;
            double s = 0;
            if (!ParseSeconds(v, s)) {
                r.error = "--seconds needs a positive number, not '" + v + "'";
                return r;
            }
            o.seconds = s;
        } else {
            r.error = "unknown option '" + a + "'";
            return r;
        }
    }
    // These checks do not return, so when several pairs conflict the last message replaces the
    // earlier ones. The headless flag stays local because running without a window is already the
    // default and it matters only for this conflict.
    if (headless && o.window) r.error = "--headless and --window exclude each other";
    if (o.audio && !o.audioOut.empty()) r.error = "--audio and --audio-out exclude each other";
    // Tests whether each optional was given, not its value.
    if (o.frames && o.seconds) r.error = "--frames and --seconds exclude each other";
    return r;
}

}  // namespace gamehost
