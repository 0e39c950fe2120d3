#pragma once
// The headless presenter: nothing is drawn, but what the splash screen shows (progress, tip, version line,
// notices) is written to standard output as it changes, so a run in a terminal reads like the screen.
#include <string>

class GeneralPopupWindow;

namespace gamehost {

class ConsolePresenter {
public:
    void Present();  // called by the engine once per frame, after the late ticks

private:
    void AnswerFromInput(GeneralPopupWindow& popup);

    bool _inputClosed = false;
    std::string _progress, _tip, _version, _notice;
    int _lastPercent = -100;
    double _lastProgressTime = -1;
};

}  // namespace gamehost
