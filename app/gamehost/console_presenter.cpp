#include "app/gamehost/console_presenter.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/platform/os_bridge.h"
#include "engine/platform/system_services.h"
#include "engine/render/world/world_pointer.h"
#include "engine/ui/button.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"
#include "host/boot/game_manager.h"
#include "host/boot/splash_screen.h"

namespace gamehost {

namespace {

void Line(const char* kind, const std::string& text) {
    std::printf("[%s] %s\n", kind, StripColorMarkup(text).c_str());
    std::fflush(stdout);
}

engine::SceneObject* InterfaceRoot() {
    return engine::SceneObject::FindWithTag("Canvas");
}

// Every active object under `root`, depth first, the root included.
void ForEachActive(engine::SceneObject& root, const std::function<void(engine::SceneObject&)>& visit) {
    if (!root.ActiveInHierarchy()) return;
    visit(root);
    engine::Transform& t = root.GetTransform();
    for (size_t i = 0; i < t.ChildCount(); ++i) ForEachActive(t.GetChild(i)->Owner(), visit);
}

// The active object named `name` (an object name, or a path below a window such as "LobbyWindow/LogoutButton")
// that has a component of type T.
template <class T>
T* FindActive(const std::string& name) {
    engine::SceneObject* root = InterfaceRoot();
    if (!root) return nullptr;
    T* found = nullptr;
    ForEachActive(*root, [&](engine::SceneObject& o) {
        if (found) return;
        auto* control = o.GetComponent<T>();
        if (!control) return;
        const std::string parentName =
            o.GetTransform().Parent() ? o.GetTransform().Parent()->Owner().Name() + "/" + o.Name() : o.Name();
        if (o.Name() == name || parentName == name) found = control;
    });
    return found;
}

// What `click` presses: a button, a toggle (a tab, a check box) or a dropdown.
bool Press(const std::string& name) {
    if (auto* button = FindActive<engine::ui::Button>(name)) {
        button->Press();
        return true;
    }
    if (auto* toggle = FindActive<engine::ui::Toggle>(name)) {
        toggle->Press();
        return true;
    }
    if (auto* dropdown = FindActive<engine::ui::Dropdown>(name)) {
        dropdown->Press();
        return true;
    }
    return false;
}

// A control the console lists with the buttons, so that `click` can reach it.
bool Pressable(const engine::SceneObject& o) {
    return o.GetComponent<engine::ui::Button>() || o.GetComponent<engine::ui::Toggle>() ||
           o.GetComponent<engine::ui::Dropdown>();
}

}  // namespace

std::string StripColorMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<color=")) {
            const size_t close = rest.find('>');
            if (close != std::string_view::npos) {
                i += close + 1;
                continue;
            }
        } else if (rest.starts_with("</color>")) {
            i += 8;
            continue;
        }
        out += text[i++];
    }
    return out;
}

void ConsolePresenter::Present() {
    PresentSplash();
    PresentWindows();
    PresentOpenedUrls();
    ReadInput();
}

void ConsolePresenter::PresentOpenedUrls() {
    // No browser or store here: say what a real device would have opened.
    const auto& opened = engine::platform::UrlOpener::Opened();
    for (; _urlsShown < opened.size(); ++_urlsShown) Line("open", "a phone would open " + opened[_urlsShown]);
    const auto& calls = engine::platform::OsBridge::Instance().Calls();
    if (_bridgeCallsSeen > calls.size()) _bridgeCallsSeen = 0;  // the log was cleared
    for (; _bridgeCallsSeen < calls.size(); ++_bridgeCallsSeen) {
        const auto& call = calls[_bridgeCallsSeen];
        if (call.method == "startActivity" && !call.args.empty())
            Line("open", "a phone would start " + call.args.front());
    }
}

void ConsolePresenter::PresentSplash() {
    _popup = nullptr;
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
        // The end of a step always shows, so a quick step still reads 100 % before the next one.
        const bool barMoved = percent != _lastPercent && (now - _lastProgressTime >= 0.25 || percent >= 100);
        if (textChanged || barMoved) {
            _progress = label->text;
            _lastPercent = percent;
            _lastProgressTime = now;
            Line("progress", _progress + " (" + std::to_string(percent) + "%)");
        }
    }
    std::string notice;
    if (auto* popup = splash->generalPopupWindow.Get(); popup && popup->Owner().ActiveInHierarchy()) {
        _popup = popup;
        notice = popup->messageText ? popup->messageText->text : std::string();
        // Each button with the key that presses it: "[1: Quit] [2: Retry]", or "[1: OK]" when alone.
        std::string buttons;
        _popupHasLeft = popup->leftBtn && popup->leftBtn->ActiveSelf();
        if (_popupHasLeft && popup->leftBtnText) buttons += "[1: " + popup->leftBtnText->text + "] ";
        if (popup->rightBtnText)
            buttons += "[" + std::string(_popupHasLeft ? "2" : "1") + ": " + popup->rightBtnText->text + "]";
        notice += "  " + buttons;
    }
    if (notice != _notice) {
        _notice = notice;
        if (!notice.empty()) Line("notice", notice + "   (type the number and Enter to press a button)");
    }
}

void ConsolePresenter::PresentWindows() {
    // The game's windows are the active children of the interface canvas other than the splash screen; each
    // shows as its name, its texts and its buttons, printed again whenever any of them changes.
    engine::SceneObject* root = InterfaceRoot();
    std::string screen;
    if (root) {
        engine::Transform& canvas = root->GetTransform();
        for (size_t i = 0; i < canvas.ChildCount(); ++i) {
            engine::SceneObject& window = canvas.GetChild(i)->Owner();
            if (!window.ActiveInHierarchy() || window.IsBeingDestroyed() || window.GetComponent<SplashScreen>())
                continue;
            std::string texts, buttons;
            ForEachActive(window, [&](engine::SceneObject& o) {
                if (Pressable(o)) {
                    const auto* caption = o.GetComponentInChildren<engine::ui::TextLabel>();
                    buttons += " [" + o.Name() + (caption && !caption->text.empty() ? ": " + caption->text : "") + "]";
                    return;
                }
                const auto* label = o.GetComponent<engine::ui::TextLabel>();
                const bool caption = o.GetTransform().Parent() && Pressable(o.GetTransform().Parent()->Owner());
                if (label && !label->text.empty() && !caption) texts += (texts.empty() ? "" : " | ") + label->text;
            });
            screen += "[window] " + window.Name() + ": " + texts + "\n";
            if (!buttons.empty()) screen += "[buttons]" + buttons + "   (type \"click NAME\" and Enter)\n";
        }
    }
    if (screen != _windows) {
        _windows = screen;
        std::fputs(StripColorMarkup(screen).c_str(), stdout);
        std::fflush(stdout);
    }
}

void ConsolePresenter::ReadInput() {
    // Never blocks the frame: whatever has arrived is taken, complete lines are acted on.
    if (_inputClosed) return;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0 || !(in.revents & (POLLIN | POLLHUP))) return;
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        _inputClosed = true;
        return;
    }
    _pendingInput.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = _pendingInput.find('\n')) != std::string::npos;) {
        std::string line = _pendingInput.substr(0, end);
        _pendingInput.erase(0, end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        if (!line.empty()) Command(line);
        PresentOpenedUrls();  // a button may open a page and quit in the same frame
    }
}

void ConsolePresenter::Command(const std::string& line) {
    if (_popup && (line == "1" || line == "2")) {
        // With one button both keys press it; with two, 1 is the left one.
        if (line == "1" && _popupHasLeft)
            _popup->OnClick_LeftBtn();
        else
            _popup->OnClick_RightBtn();
        return;
    }
    if (line.rfind("click ", 0) == 0) {
        const std::string name = line.substr(6);
        if (!Press(name)) Line("input", "no button \"" + name + "\" on the screen");
        return;
    }
    if (line.rfind("type ", 0) == 0) {
        // Text typed into an input field and the edit ended, as a player's Enter ends it.
        const std::string rest = line.substr(5);
        const size_t space = rest.find(' ');
        const std::string name = rest.substr(0, space);
        const std::string text = space == std::string::npos ? std::string() : rest.substr(space + 1);
        auto* field = FindActive<engine::ui::InputField>(name);
        if (!field) {
            Line("input", "no input field \"" + name + "\" on the screen (type NAME TEXT)");
            return;
        }
        // Selected first and let go after (which ends the edit), as a tap on the field and Enter would.
        auto* events = engine::ui::EventSystem::Current();
        if (events) events->SetSelected(&field->Owner());
        field->SetText(text);
        if (events && events->CurrentSelected() == &field->Owner())
            events->SetSelected(nullptr);
        else
            field->onEndEdit.Invoke(field->Text());
        return;
    }
    if (line.rfind("drag ", 0) == 0) {
        // A press at one point, a move to another and the release there, in screen pixels from the bottom-left.
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (std::sscanf(line.c_str() + 5, "%f %f %f %f", &x1, &y1, &x2, &y2) != 4) {
            Line("input", "drag takes four numbers: drag X1 Y1 X2 Y2 (screen pixels from the bottom-left)");
            return;
        }
        if (auto* events = engine::ui::EventSystem::Current()) events->Drag({x1, y1}, {x2, y2}, 8);
        return;
    }
    if (line.rfind("tap ", 0) == 0) {
        // A touch at screen pixels (x from the left, y from the bottom): the interface first, and the world
        // objects under it through the main camera.
        float x = 0, y = 0;
        if (std::sscanf(line.c_str() + 4, "%f %f", &x, &y) != 2) {
            Line("input", "tap takes two numbers: tap X Y (screen pixels from the bottom-left)");
            return;
        }
        const engine::Vector2 at(x, y);
        if (auto* events = engine::ui::EventSystem::Current()) {
            events->PointerDown(at);
            events->PointerUp(at);
        }
        auto& world = engine::render::WorldPointer::Instance();
        world.PointerDown(at);
        world.PointerUp(at);
        return;
    }
    if (line == "restart" || line == "restart clean") {
        if (Managers::GameManager::IsRegistered())
            Managers::GameManager::Instance()->RestartGame(line == "restart clean");
        return;
    }
    if (line == "pause" || line == "resume") {
        // As a phone sends them: the focus goes before the pause, and comes back after the resume.
        if (engine::Engine* engine = engine::Engine::Current()) {
            const bool pause = line == "pause";
            Line("app", pause ? "paused: the application is in the background" : "resumed: the application is back");
            if (pause) engine->SetApplicationFocus(false);
            engine->SetApplicationPaused(pause);
            if (!pause) engine->SetApplicationFocus(true);
        }
        return;
    }
    if (line.rfind("screenshot ", 0) == 0 && line.size() > 11) {
        const std::string file = line.substr(11);
        std::string error;
        if (!screenshot)
            Line("screenshot", "this run cannot draw the screen");
        else if (screenshot(file, error))
            Line("screenshot", file);
        else
            Line("screenshot", "failed: " + error);
        return;
    }
    if (line == "quit") {
        Line("app", "quitting");
        if (engine::Engine* engine = engine::Engine::Current()) engine->Quit();
        return;
    }
    Line("input",
         "commands: 1 / 2 (answer a notice), click NAME, type NAME TEXT, tap X Y, drag X1 Y1 X2 Y2, restart, restart "
         "clean, pause, resume, screenshot FILE, quit");
}

}  // namespace gamehost
