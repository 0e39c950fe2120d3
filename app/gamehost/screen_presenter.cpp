/*
 * Connects the software renderer, the optional window and the engine's input. The constructor
 * fills a table of callbacks; each frame Present hands that table to the window, which reports its
 * events through it, and then shows a newly rendered image. The callbacks keep no state of their
 * own: they look up the current event system or engine when an event arrives and drop the event if
 * there is none. Rendering does not depend on the window, so screenshots work without one.
 */
#include "app/gamehost/screen_presenter.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"

namespace gamehost {

namespace {
using engine::ui::EventSystem;
// The wheel's notches as scroll distances in screen pixels.
constexpr float kPixelsPerNotch = 40.0f;
}  // namespace

ScreenPresenter::ScreenPresenter() {
    _renderer.background = {0, 0, 0, 255};
    // The mouse is pointer 0 in all of these calls, so press, move and release belong to the same
    // pointer. The button is passed on only with the press.
    _input.pointerDown = [](engine::Vector2 p, int button) {
        if (EventSystem* events = EventSystem::Current()) events->PointerDown(p, 0, button);
    };
    _input.pointerUp = [](engine::Vector2 p, int) {
        if (EventSystem* events = EventSystem::Current()) events->PointerUp(p, 0);
    };
    _input.pointerMove = [](engine::Vector2 p) {
        if (EventSystem* events = EventSystem::Current()) events->PointerMove(p, 0);
    };
    _input.scroll = [](engine::Vector2 p, engine::Vector2 delta) {
        // Two notches become a scroll of 80 pixels; the sign and both axes are kept.
        if (EventSystem* events = EventSystem::Current()) events->Scroll(p, delta * kPixelsPerNotch, 0);
    };
    _input.key = &ScreenPresenter::OnKey;
    _input.text = &ScreenPresenter::OnText;
    _input.screenResized = [](int width, int height) {
        engine::ui::Canvas::SetScreenSize({static_cast<float>(width), static_cast<float>(height)});
    };
    // Closing the window only requests a quit, so the frame loop ends by its usual path.
    _input.closed = [] {
        if (engine::Engine* engine = engine::Engine::Current()) engine->Quit();
    };
}

ScreenPresenter::~ScreenPresenter() = default;

bool ScreenPresenter::OpenWindow(std::string& error) {
    const engine::Vector2 screen = engine::ui::Canvas::ScreenSize();
    // The canvas size is in floats; rounding keeps 719.6 from being cut to 719. On failure
    // `_window` stays null and Present does nothing.
    _window = engine::render::Window::Open("gamehost", static_cast<int>(std::lround(screen.x)),
                                           static_cast<int>(std::lround(screen.y)), error);
    if (_window)
        engine::Log::Info("Window open at " + std::to_string(_window->Scale()) +
                          " of the screen, drawn through SDL's " + _window->RendererName() + " renderer");
    return _window != nullptr;
}

void ScreenPresenter::Present() {
    if (!_window) return;
    // Events go in before the frame is drawn, so what they change can show in this same frame.
    _window->PollEvents(_input);
    _window->Present(_renderer.Render());
}

bool ScreenPresenter::Screenshot(const std::filesystem::path& file, std::string& error) {
    return _renderer.Screenshot(file, error);
}

namespace {

// The window's key names as the event system's keys.
engine::ui::KeyCode KeyOf(std::string_view key) {
    using engine::ui::KeyCode;
    static constexpr std::pair<std::string_view, KeyCode> keys[] = {
        {"Escape", KeyCode::Escape},    {"Return", KeyCode::Return}, {"Backspace", KeyCode::Backspace},
        {"Delete", KeyCode::Delete},    {"Tab", KeyCode::Tab},       {"LeftArrow", KeyCode::Left},
        {"RightArrow", KeyCode::Right}, {"UpArrow", KeyCode::Up},    {"DownArrow", KeyCode::Down},
        {"Home", KeyCode::Home},        {"End", KeyCode::End}};
    // The names must match exactly, case included. A name outside the table gives None, which
    // OnKey drops; printable characters arrive through OnText instead.
    for (const auto& [name, code] : keys)
        if (name == key) return code;
    return KeyCode::None;
}

}  // namespace

void ScreenPresenter::OnKey(std::string_view key) {
    // Keys go to the selected object (an input field); Escape with nothing selected is the phone's back key,
    // which the event system raises as its back event.
    const engine::ui::KeyCode code = KeyOf(key);
    if (code == engine::ui::KeyCode::None) return;
    if (engine::ui::EventSystem* events = engine::ui::EventSystem::Current()) events->SubmitKey(code);
}

void ScreenPresenter::OnText(std::string_view text) {
    if (engine::ui::EventSystem* events = engine::ui::EventSystem::Current()) events->SubmitText(text);
}

}  // namespace gamehost
