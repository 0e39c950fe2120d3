#include "app/gamehost/console_presenter.h"

#include <cmath>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "engine/core/time.h"
#include "host/boot/splash_screen.h"

namespace gamehost {

namespace {
void Line(const char* kind, const std::string& text) {
    std::printf("[%s] %s\n", kind, text.c_str());
    std::fflush(stdout);
}
}  // namespace

void ConsolePresenter::Present() {
    if (!SplashScreen::IsRegistered()) return;
    SplashScreen* splash = SplashScreen::Instance();
    if (!splash || !splash->Owner().ActiveInHierarchy()) return;

    if (auto* label = splash->versionText.Get(); label && label->text != _version) {
        _version = label->text;
        Line("version", _version);
    }
    if (auto* label = splash->tipText.Get(); label && label->text != _tip) {
        _tip = label->text;
        Line("tip", _tip);
    }
    if (auto* label = splash->progressText.Get()) {
        const float fill = splash->progressFill ? static_cast<float>(splash->progressFill->fillAmount) : 0.0f;
        const int percent = static_cast<int>(std::lround(fill * 100));
        const double now = engine::Time::unscaledTime;
        // A new text always shows; a moving bar at most a few times a second.
        const bool textChanged = label->text != _progress;
        const bool barMoved = percent != _lastPercent && now - _lastProgressTime >= 0.25;
        if (textChanged || barMoved) {
            _progress = label->text;
            _lastPercent = percent;
            _lastProgressTime = now;
            Line("progress", _progress + " (" + std::to_string(percent) + "%)");
        }
    }
    std::string notice;
    if (auto* popup = splash->generalPopupWindow.Get(); popup && popup->Owner().ActiveInHierarchy()) {
        notice = popup->messageText ? popup->messageText->text : std::string();
        std::string buttons;
        if (popup->leftBtn && popup->leftBtn->ActiveSelf() && popup->leftBtnText)
            buttons += "[" + popup->leftBtnText->text + "] ";
        if (popup->rightBtnText) buttons += "[" + popup->rightBtnText->text + "]";
        notice += "  " + buttons;
    }
    if (notice != _notice) {
        _notice = notice;
        if (!notice.empty()) Line("notice", notice + "   (type 1 or 2 and Enter to press a button)");
    }
    if (!notice.empty()) AnswerFromInput(*splash->generalPopupWindow);
}

void ConsolePresenter::AnswerFromInput(GeneralPopupWindow& popup) {
    // Headless runs answer notices from standard input, without ever blocking the frame.
    if (_inputClosed) return;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0 || !(in.revents & (POLLIN | POLLHUP))) return;
    char buffer[64];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        _inputClosed = true;
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '1' && popup.leftBtn && popup.leftBtn->ActiveSelf()) {
            popup.OnClick_LeftBtn();
            return;
        }
        if (buffer[i] == '2') {
            popup.OnClick_RightBtn();
            return;
        }
    }
}

}  // namespace gamehost
