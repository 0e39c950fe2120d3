#pragma once
// The headless presenter: nothing is drawn, but what the screen shows is written to standard output as it
// changes, so a run in a terminal reads like the screen: the splash screen (progress, tip, version line,
// notices) and then the game's windows (their texts and buttons). Standard input drives it: "1" / "2"
// answer a notice, "click NAME" presses a button, "restart", "restart clean", "pause" / "resume" (the
// application going to the background and back), "screenshot FILE" (the screen drawn to a PNG), "quit" and
// "help".
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class GeneralPopupWindow;

namespace engine {
class SceneObject;
}

namespace gamehost {

// The text without the log's and the labels' colour tags ("<color=cyan>", "</color>"), which a terminal
// would show raw.
std::string StripColorMarkup(std::string_view text);

class ConsolePresenter {
public:
    void Present();  // called by the engine once per frame, after the late ticks

    // Draws the screen into a PNG file for "screenshot FILE"; false with the cause in `error`.
    std::function<bool(const std::filesystem::path& file, std::string& error)> screenshot;

private:
    void PresentSplash();
    void PresentWindows();
    void ReadInput();
    void Command(const std::string& line);
    void PresentOpenedUrls();

    bool _inputClosed = false;
    std::string _pendingInput;
    std::string _progress, _tip, _version, _notice, _windows;
    GeneralPopupWindow* _popup = nullptr;  // the notice on screen, for "1" and "2"
    int _lastPercent = -100;
    double _lastProgressTime = -1;
    size_t _urlsShown = 0;
    size_t _bridgeCallsSeen = 0;
    bool _popupHasLeft = false;
};

}  // namespace gamehost
