/*
 * Shows a render target in an SDL window and turns SDL events into the callbacks of a WindowInput.
 * Open returns a window that has its SDL window and renderer, or null with the error set; after
 * that Present uploads and stretches the picture, and PollEvents drains the event queue through
 * Handle. Two sizes are kept apart: the window's own, and the logical screen size that callers
 * draw and receive pointer positions in. The scale chosen in Open links them when the window is
 * resized.
 */
#include "engine/render/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/render/render_target.h"

namespace engine::render {

namespace {

// The keys the interface cares about, by name; others are not passed on. The one place that maps them.
const char* KeyName(SDL_Keycode key) {
    // Keys that mean the same to the interface share a name, such as both Enter keys. Null makes
    // Handle drop the key.
    switch (key) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return "Escape";
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return "Return";
        case SDLK_BACKSPACE:
            return "Backspace";
        case SDLK_DELETE:
            return "Delete";
        case SDLK_TAB:
            return "Tab";
        case SDLK_LEFT:
            return "LeftArrow";
        case SDLK_RIGHT:
            return "RightArrow";
        case SDLK_UP:
            return "UpArrow";
        case SDLK_DOWN:
            return "DownArrow";
        case SDLK_HOME:
            return "Home";
        case SDLK_END:
            return "End";
        default:
            return nullptr;
    }
}

// SDL numbers the middle button 2 and the right one 3; here right is 1 and middle 2. Buttons
// beyond these share index 3.
int ButtonIndex(uint8_t button) {
    return button == SDL_BUTTON_LEFT ? 0 : button == SDL_BUTTON_RIGHT ? 1 : button == SDL_BUTTON_MIDDLE ? 2 : 3;
}

}  // namespace

std::unique_ptr<Window> Window::Open(const std::string& title, int screenWidth, int screenHeight, std::string& error) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Checked before SDL is started; a variable that is set but empty counts as missing.
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        error = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display to open a window on (") + SDL_GetError() + ")";
        return nullptr;
    }
    // Drivers that draw nowhere a person can see do not count as a display.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver.empty() || driver == "dummy" || driver == "offscreen" || driver == "evdev") {
        // No Window exists yet to undo the successful init, so it is undone by hand here.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = "no display to open a window on (SDL found only its '" + driver + "' video driver)";
        return nullptr;
    }
    // From here on a failure just returns null: the destructor releases what was created and ends
    // the video subsystem. The error text is taken from SDL before that happens.
    std::unique_ptr<Window> window(new Window());
    window->_driverName = driver;
    window->_screenWidth = screenWidth;
    window->_screenHeight = screenHeight;
    SDL_DisplayMode desktop;
    float scale = 1.0f;
    // Fits the window into 90% of the desktop, never enlarging it. A 1080x1920 screen on a
    // 1920x1080 desktop gets min(1, 1.6, 0.50625), hence a 547x972 window. If the desktop size is
    // unknown the scale stays 1.
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        scale = std::min({1.0f, 0.9f * static_cast<float>(desktop.w) / static_cast<float>(screenWidth),
                          0.9f * static_cast<float>(desktop.h) / static_cast<float>(screenHeight)});
    window->_scale = scale;
    const int width = std::max(1, static_cast<int>(std::lround(screenWidth * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(screenHeight * scale)));
    window->_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       SDL_WINDOW_RESIZABLE);
    if (!window->_window) {
        error = std::string("cannot open a window (") + SDL_GetError() + ")";
        return nullptr;
    }
    // SDL applies this hint when a texture is created, so it must be set before the first Present.
    // It smooths the picture when window and target differ in size.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    window->_renderer = SDL_CreateRenderer(window->_window, -1, SDL_RENDERER_ACCELERATED);
    if (!window->_renderer) window->_renderer = SDL_CreateRenderer(window->_window, -1, SDL_RENDERER_SOFTWARE);
    if (!window->_renderer) {
        error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(window->_renderer, &info) == 0 && info.name) window->_rendererName = info.name;
    // SDL_TEXTINPUT events, which feed the text callback, arrive only while text input is on.
    SDL_StartTextInput();
    return window;
}

// Released in reverse order of creation, since the texture belongs to the renderer and the
// renderer to the window. The null checks serve an Open that failed halfway.
Window::~Window() {
    if (_texture) SDL_DestroyTexture(_texture);
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_window) SDL_DestroyWindow(_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::Present(const RenderTarget& target) {
    if (target.Width() == 0) return;
    // The texture is kept between frames and replaced only when the target's size changes. If
    // creation fails it stays null, so the next call tries again.
    if (!_texture || _textureWidth != target.Width() || _textureHeight != target.Height()) {
        if (_texture) SDL_DestroyTexture(_texture);
        _texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, target.Width(),
                                     target.Height());
        if (!_texture) return;
        _textureWidth = target.Width();
        _textureHeight = target.Height();
    }
    void* pixels = nullptr;
    int pitch = 0;
    // SDL chooses the pitch, which may be more than width * 4, so the copy has to follow it. When
    // the lock fails, the texture is drawn with what it already held.
    if (SDL_LockTexture(_texture, nullptr, &pixels, &pitch) == 0) {
        target.CopyTopRowFirst(static_cast<uint8_t*>(pixels), static_cast<size_t>(pitch));
        SDL_UnlockTexture(_texture);
    }
    SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
    SDL_RenderClear(_renderer);
    // Null rectangles stretch the whole texture over the whole window.
    SDL_RenderCopy(_renderer, _texture, nullptr, nullptr);
    SDL_RenderPresent(_renderer);
}

// Maps the centre of a window pixel to the screen and flips y to grow upwards. For a 1080x1920
// screen in a 540x960 window, (0, 0) becomes (1, 1919). The window's current size is used, which
// matches the stretching in Present.
Vector2 Window::ToScreen(int x, int y) const {
    int width = 1, height = 1;
    SDL_GetWindowSize(_window, &width, &height);
    const float sx = static_cast<float>(_screenWidth) / static_cast<float>(std::max(1, width));
    const float sy = static_cast<float>(_screenHeight) / static_cast<float>(std::max(1, height));
    return {(static_cast<float>(x) + 0.5f) * sx,
            static_cast<float>(_screenHeight) - (static_cast<float>(y) + 0.5f) * sy};
}

// The callbacks run inside this call, one event at a time, until the queue is empty.
void Window::PollEvents(const WindowInput& input) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(event, input);
}

// Each callback is optional, and an event whose callback is unset is passed over.
void Window::Handle(const SDL_Event& event, const WindowInput& input) {
    switch (event.type) {
        case SDL_QUIT:
            if (input.closed) input.closed();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Stored even without a handler, because scrolling is reported at the last known
            // pointer position.
            _lastPointer = ToScreen(event.button.x, event.button.y);
            const auto& handler = event.type == SDL_MOUSEBUTTONDOWN ? input.pointerDown : input.pointerUp;
            if (handler) handler(_lastPointer, ButtonIndex(event.button.button));
            break;
        }
        case SDL_MOUSEMOTION:
            _lastPointer = ToScreen(event.motion.x, event.motion.y);
            if (input.pointerMove) input.pointerMove(_lastPointer);
            break;
        case SDL_MOUSEWHEEL:
            if (input.scroll) {
                // A flipped wheel reports reversed amounts; the sign change gives handlers the
                // same direction either way.
                const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                input.scroll(_lastPointer, Vector2(static_cast<float>(event.wheel.x) * flip,
                                                   static_cast<float>(event.wheel.y) * flip));
            }
            break;
        case SDL_TEXTINPUT:
            if (input.text) input.text(event.text.text);
            break;
        case SDL_KEYDOWN:
            // Holding a key makes SDL repeat the key-down event, and the repeats are passed on
            // too.
            if (const char* name = KeyName(event.key.keysym.sym); name && input.key) input.key(name);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // Dividing by the scale from Open turns the window size back into screen units: at
                // scale 0.5, a width of 600 means 1200.
                const int width = std::max(1, static_cast<int>(std::lround(event.window.data1 / _scale)));
                const int height = std::max(1, static_cast<int>(std::lround(event.window.data2 / _scale)));
                // Unchanged sizes are not reported. The rounded 547 from the example in Open gives
                // 547 / 0.50625 = 1080.49, which rounds back to 1080.
                if (width != _screenWidth || height != _screenHeight) {
                    _screenWidth = width;
                    _screenHeight = height;
                    if (input.screenResized) input.screenResized(width, height);
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace engine::render
