#pragma once
// A desktop window that shows the software target, through SDL's renderer (accelerated where the system
// has it, in software otherwise: no GPU is needed), and turns the window's mouse, wheel and keyboard
// events into screen-space input. The screen (what canvases cover) keeps its size in pixels; the window
// shows it scaled to fit the desktop. Resizing the window resizes the screen at the same scale, so the
// canvases lay out again for the new shape.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/math.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace engine::render {

class RenderTarget;

struct WindowInput {
    // Screen points: pixels of the screen, origin at the bottom-left, as canvases and the event system use.
    std::function<void(Vector2 point, int button)> pointerDown;
    std::function<void(Vector2 point, int button)> pointerUp;
    std::function<void(Vector2 point)> pointerMove;
    std::function<void(Vector2 point, Vector2 delta)> scroll;
    // Typed text (UTF-8), and keys by name (see KeyName in window.cpp): "Escape", "Return", "Backspace"...
    std::function<void(std::string_view text)> text;
    std::function<void(std::string_view key)> key;
    std::function<void(int width, int height)> screenResized;
    std::function<void()> closed;
};

class Window {
public:
    // Opens a window for a screen of the given size. Null, with `error` saying why, when there is no
    // display (or SDL cannot open one).
    static std::unique_ptr<Window> Open(const std::string& title, int screenWidth, int screenHeight,
                                        std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Shows the target, scaled over the whole window.
    void Present(const RenderTarget& target);
    // Delivers the events that arrived since the last call.
    void PollEvents(const WindowInput& input);
    // Window pixels per screen pixel.
    float Scale() const { return _scale; }
    // Which renderer SDL chose ("software", "opengl", ...).
    const std::string& RendererName() const { return _rendererName; }
    // Which video driver SDL chose ("x11", "wayland", ...).
    const std::string& DriverName() const { return _driverName; }

private:
    Window() = default;
    Vector2 ToScreen(int x, int y) const;
    void Handle(const SDL_Event& event, const WindowInput& input);

    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    SDL_Texture* _texture = nullptr;
    int _textureWidth = 0, _textureHeight = 0;
    int _screenWidth = 0, _screenHeight = 0;
    float _scale = 1.0f;
    Vector2 _lastPointer;
    std::string _rendererName;
    std::string _driverName;
};

}  // namespace engine::render
