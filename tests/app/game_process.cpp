/*
 * Starts an executable as a child on pipes or a pseudo-terminal, gathers its output on a reader
 * thread, and reaps it with its resource usage. The constructor forks, then starts the thread,
 * which appends to _output under _mutex and signals _changed; WaitFor sleeps on that signal. Wait
 * collects the child and joins the reader, so Output afterwards holds everything that was read.
 * The destructor kills a child nobody waited for and goes through Wait too.
 */
#include "tests/app/game_process.h"

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace {

[[noreturn]] void Exec(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and buffered output that fork
    // copied from the parent.
    _exit(127);
}

}  // namespace

GameProcess::GameProcess(const std::vector<std::string>& args, Console console) {
    if (console == Console::Terminal) {
        int master = -1, slave = -1;
        termios mode{};
        cfmakeraw(&mode);        // no echo of what is typed, no line editing, output as written
        mode.c_lflag |= ICANON;  // but lines, as a player types them
        if (openpty(&master, &slave, nullptr, &mode, nullptr) != 0) throw std::runtime_error("openpty failed");
        _pid = fork();
        if (_pid < 0) throw std::runtime_error("fork failed");
        if (_pid == 0) {
            setsid();
            // The child must lead a session without a terminal, which setsid has just given it,
            // before the slave side can become its controlling terminal.
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            close(slave), close(master);
            Exec(args);
        }
        close(slave);
        // A second descriptor for the same master lets the destructor close input and output
        // separately, as with the pipes.
        _stdin = dup(master);
        _stdout = master;
    } else {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        _pid = fork();
        if (_pid < 0) throw std::runtime_error("fork failed");
        if (_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            Exec(args);
        }
        close(in[0]);
        // If the parent kept this write end open, the reader would not see the end of output after
        // the child exits.
        close(out[1]);
        _stdin = in[1];
        _stdout = out[0];
    }
    _reader = std::thread([this] { Read(); });
}

GameProcess::~GameProcess() {
    if (!_reaped) {
        kill(_pid, SIGKILL);
        Wait();
    }
    if (_reader.joinable()) _reader.join();
    if (_stdin >= 0) close(_stdin);
    close(_stdout);
}

void GameProcess::Read() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(_stdout, buffer, sizeof buffer);
        std::lock_guard lock(_mutex);
        // A closed pipe reads as 0, but a pseudo-terminal whose other side is gone fails with EIO
        // on Linux, so both count as the end.
        if (n <= 0) {
            _ended = true;
            _changed.notify_all();
            return;
        }
        _output.append(buffer, static_cast<size_t>(n));
        _changed.notify_all();
    }
}

size_t GameProcess::Count(const std::string& haystack, const std::string& text, size_t from) {
    size_t count = 0;
    for (size_t at = haystack.find(text, from); at != std::string::npos; at = haystack.find(text, at + text.size()))
        ++count;
    return count;
}

bool GameProcess::WaitFor(const std::string& text, size_t count, std::chrono::seconds timeout) {
    std::unique_lock lock(_mutex);
    // The wait also ends when the process does, so the count is taken again to tell a hit from an
    // early end.
    return _changed.wait_for(lock, timeout, [&] { return Count(_output, text) >= count || _ended; }) &&
           Count(_output, text) >= count;
}

void GameProcess::Type(const std::string& line) {
    const std::string text = line + "\n";
    if (write(_stdin, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot type into the game");
}

int GameProcess::Wait() {
    if (!_reaped) {
        int raw = 0;
        rusage usage{};
        // wait4 reports the usage of this one child; on Linux ru_maxrss is already in kilobytes.
        wait4(_pid, &raw, 0, &usage);
        _peakRssKb = usage.ru_maxrss;
        _cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        _status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        _reaped = true;
    }
    if (_reader.joinable()) _reader.join();
    return _status;
}

std::string GameProcess::Output() const {
    std::lock_guard lock(_mutex);
    return _output;
}
