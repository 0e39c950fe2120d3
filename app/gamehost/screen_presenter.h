#pragma once
// The drawing presenter: the interface rendered in software, shown in a window when there is one, and
// written to PNG on request (a screenshot needs no display). Window input goes to the event system: the
// mouse as pointer 0, the wheel as scrolls; keys by name through OnKey, typed text through OnText.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/screen_renderer.h"
#include "engine/render/window.h"

namespace gamehost {

class ScreenPresenter {
public:
    ScreenPresenter();
    ~ScreenPresenter();

    // Opens the window for the current screen size; false with `error` when there is no display.
    bool OpenWindow(std::string& error);
    bool HasWindow() const { return _window != nullptr; }
    // Once a frame: window events in, then the frame drawn and shown (nothing at all without a window).
    void Present();
    // Draws the screen now and writes it as a PNG file.
    bool Screenshot(const std::filesystem::path& file, std::string& error);

    engine::render::ScreenRenderer& Renderer() { return _renderer; }

    // The keyboard's way into the game, in one place. Escape is the device's back key.
    static void OnKey(std::string_view key);
    static void OnText(std::string_view text);

private:
    engine::render::ScreenRenderer _renderer;
    std::unique_ptr<engine::render::Window> _window;
    engine::render::WindowInput _input;
};

}  // namespace gamehost
