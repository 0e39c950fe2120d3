// The sample's widgets window played in a real window: the gamehost executable draws into an X server of its
// own (Xvfb) and is driven by the mouse and the keyboard through the X server's test extension, as a player
// drives it: the lobby's button, the spinner's plus button and typed digits, the bag, a tab, a typed search,
// a drag of the note and the way back. The game's terminal lines say what the screen shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/dev_backend.h"
#include "tests/app/game_process.h"

// Last: the X headers define macros (None, Bool, Status) that clash with names in the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kTimeout = 120s;

// An Xvfb server on the first free display, ended with the test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        _pid = fork();
        if (_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x1400x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        std::string number;
        // Xvfb writes the display number once it accepts clients (or closes the pipe when it fails).
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
            number.append(buffer, static_cast<size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    std::string name;  // empty when no server could start

private:
    pid_t _pid = -1;
};

// The game's window on that display, and the player's hands: positions are canvas units (1080 x 1920, the
// origin at the centre, y up), turned into the window's pixels.
class Player {
public:
    explicit Player(const std::string& display) : _display(XOpenDisplay(display.c_str())) {}
    ~Player() {
        if (_display) XCloseDisplay(_display);
    }

    bool FindWindow(std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (_display && std::chrono::steady_clock::now() < end) {
            Window root = DefaultRootWindow(_display), parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(_display, root, &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && !_window; ++i) {
                    char* title = nullptr;
                    XWindowAttributes a;
                    if (XFetchName(_display, children[i], &title) && title && std::string(title) == "gamehost" &&
                        XGetWindowAttributes(_display, children[i], &a) && a.map_state == IsViewable) {
                        _window = children[i];
                        _x = a.x, _y = a.y, _width = a.width, _height = a.height;
                    }
                    if (title) XFree(title);
                }
                if (children) XFree(children);
            }
            if (_window) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void Click(float cx, float cy) {
        MoveTo(cx, cy);
        XTestFakeButtonEvent(_display, 1, True, 0);
        XTestFakeButtonEvent(_display, 1, False, 0);
        XSync(_display, False);
        Settle();
    }

    void Drag(float fromX, float fromY, float toX, float toY) {
        MoveTo(fromX, fromY);
        XTestFakeButtonEvent(_display, 1, True, 0);
        XSync(_display, False);
        Settle();
        for (int step = 1; step <= 8; ++step) {
            MoveTo(fromX + (toX - fromX) * static_cast<float>(step) / 8,
                   fromY + (toY - fromY) * static_cast<float>(step) / 8);
        }
        XTestFakeButtonEvent(_display, 1, False, 0);
        XSync(_display, False);
        Settle();
    }

    void Type(const std::string& text) {
        for (char c : text) Key(c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c)));
    }

    int width() const { return _width; }
    int height() const { return _height; }

private:
    void MoveTo(float cx, float cy) {
        const int px = _x + static_cast<int>((cx + 540.0f) / 1080.0f * static_cast<float>(_width));
        const int py = _y + static_cast<int>((960.0f - cy) / 1920.0f * static_cast<float>(_height));
        XTestFakeMotionEvent(_display, -1, px, py, 0);
        XSync(_display, False);
        Settle();
    }

    void Key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(_display, symbol);
        XTestFakeKeyEvent(_display, code, True, 0);
        XTestFakeKeyEvent(_display, code, False, 0);
        XSync(_display, False);
        Settle();
    }

    // A few of the game's frames pass between two of the player's moves, as between a person's.
    static void Settle() { std::this_thread::sleep_for(60ms); }

    Display* _display;
    Window _window = 0;
    int _x = 0, _y = 0, _width = 0, _height = 0;
};

TEST(WidgetsWindow, PlayedWithTheMouseAndTheKeyboardInARealWindow) {
    VirtualDisplay display;
    if (display.name.empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    ::setenv("DISPLAY", display.name.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    DevBackend backend("widgets-window");
    GameProcess game({GAMEHOST_EXE, "--window", "--auto-login", "--screen", "360x640", "--seconds", "600", "--data-dir",
                      (backend.dir / "data").string(), "--settings", backend.WriteSettings().string()});
    ASSERT_TRUE(game.WaitFor("Lobby ready", 1, kTimeout)) << game.Output();
    ASSERT_TRUE(game.WaitFor("[window] LobbyWindow", 1, kTimeout)) << game.Output();
    Player player(display.name);
    ASSERT_TRUE(player.FindWindow(30s)) << "no window titled gamehost on " << display.name;
    ASSERT_EQ(player.width(), 360);
    ASSERT_EQ(player.height(), 640);

    player.Click(240, -660);  // the lobby's widgets button
    ASSERT_TRUE(game.WaitFor("Widgets ready", 1, kTimeout)) << game.Output();

    // Two clicks on plus make 3; the field taken (its text selected) and 30 typed over it, Enter ends the
    // edit; the bag takes them.
    player.Click(335, 190);
    player.Click(335, 190);
    ASSERT_TRUE(game.WaitFor("| Quantity | 3 |", 1, kTimeout)) << game.Output();
    player.Click(170, 190);
    player.Type("30\n");
    ASSERT_TRUE(game.WaitFor("Quantity: 30", 1, kTimeout)) << game.Output();
    player.Click(0, 40);
    ASSERT_TRUE(game.WaitFor("30 / 50", 1, kTimeout)) << game.Output();
    player.Click(0, 40);  // 60 does not fit: the bar stays full and says so
    ASSERT_TRUE(game.WaitFor("| MAX |", 1, kTimeout)) << game.Output();
    player.Click(0, -250);  // emptied: the caption is the range again
    ASSERT_TRUE(game.WaitFor("| 0 / 50 |", 1, kTimeout)) << game.Output();

    // The items tab; a search typed in its bar narrows the list.
    player.Click(300, 670);
    ASSERT_TRUE(game.WaitFor("24 of 24 items", 1, kTimeout)) << game.Output();
    player.Click(-120, 560);
    player.Type("iron\n");
    ASSERT_TRUE(game.WaitFor("6 of 24 items", 1, kTimeout)) << game.Output();

    // The note dragged by its bar.
    player.Drag(-260, -502, -60, -302);
    ASSERT_TRUE(game.WaitFor("The note moved.", 1, kTimeout)) << game.Output();

    // Back to the lobby: the window slides out and goes.
    player.Click(0, -850);
    ASSERT_TRUE(game.WaitFor("Widgets closed", 1, kTimeout)) << game.Output();
    game.Type("quit");
    EXPECT_EQ(game.Wait(), 0) << game.Output();
}

}  // namespace
