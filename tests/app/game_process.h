#pragma once
// A gamehost process driven like a player at a terminal: its output is collected as it comes, and lines can
// be typed on its standard input (through pipes, or a pseudo-terminal).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GameProcess {
public:
    // Where the process's standard input and output go: pipes (nobody at a terminal), or a pseudo-terminal
    // of its own, as when a player starts it in a terminal window.
    enum class Console { Pipes, Terminal };
    // args[0] is the executable.
    explicit GameProcess(const std::vector<std::string>& args, Console console = Console::Pipes);
    ~GameProcess();                                              // kills it if it still runs
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Waits until `text` has appeared `count` times in the output; false on timeout or when the process
    // ended first.
    bool WaitFor(const std::string& text, size_t count, std::chrono::seconds timeout);
    void Type(const std::string& line);                // a line on standard input
    int Wait();                                        // the exit status (-1 when killed by a signal)
    long PeakRssKb() const { return _peakRssKb; }      // the process's peak resident memory, once waited for
    double CpuSeconds() const { return _cpuSeconds; }  // user + system time of the process, once waited for
    std::string Output() const;
    static size_t Count(const std::string& haystack, const std::string& text, size_t from = 0);

private:
    void Read();

    int _pid = -1;
    int _stdin = -1, _stdout = -1;
    std::thread _reader;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::string _output;
    bool _ended = false;
    int _status = -1;
    bool _reaped = false;
    long _peakRssKb = 0;
    double _cpuSeconds = 0;
};
