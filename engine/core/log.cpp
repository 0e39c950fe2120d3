/*
 * Sends each message first to stderr and then, on the main thread, to the subscribers, with all
 * settings held in one process-wide state. The minimum severity, the formatter and the enabled
 * switch affect the console alone. Subscribers run inside the Write call, so a slow one delays
 * whoever logged. The mutex covers only the printing, so settings should be made before worker
 * threads start to log. The last functions turn the native stack into readable text for exception
 * reports.
 */
#include "engine/core/log.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace {

struct LogState {
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::pair<Log::SubscriptionId, Log::Handler>> handlers;
    Log::SubscriptionId nextId = 1;
    LogSeverity consoleMinimum = LogSeverity::Information;
    bool consoleEnabled = true;
    std::function<std::string(std::string_view)> consoleFormatter;
    std::mutex consoleMutex;  // console output may come from worker threads
    int delivering = 0;       // re-entrancy depth: handlers may log
};

// Created on first use, so logging works even during static initialisation.
LogState& State() {
    static LogState state;
    return state;
}

// The enum values cannot be compared directly: Assertion has the highest value there but ranks
// below Error here.
int Rank(LogSeverity s) {
    switch (s) {
        case LogSeverity::Information:
            return 0;
        case LogSeverity::Warning:
            return 1;
        case LogSeverity::Assertion:
            return 2;
        case LogSeverity::Error:
            return 3;
        case LogSeverity::Exception:
            return 4;
    }
    return 0;
}

}  // namespace

std::string_view SeverityName(LogSeverity severity) {
    switch (severity) {
        case LogSeverity::Information:
            return "Information";
        case LogSeverity::Warning:
            return "Warning";
        case LogSeverity::Error:
            return "Error";
        case LogSeverity::Exception:
            return "Exception";
        case LogSeverity::Assertion:
            return "Assertion";
    }
    return "Information";
}

void Log::Write(LogSeverity severity, std::string_view text, std::string_view stackTrace) {
    LogState& st = State();
    if (st.consoleEnabled && Rank(severity) >= Rank(st.consoleMinimum)) {
        // The formatter runs before the lock is taken, so a slow one does not hold up output from
        // other threads.
        std::string formatted = st.consoleFormatter ? st.consoleFormatter(text) : std::string(text);
        // Held over both prints, so a message and its trace stay together.
        std::lock_guard lock(st.consoleMutex);
        std::fprintf(stderr, "[%.*s] %s\n", static_cast<int>(SeverityName(severity).size()),
                     SeverityName(severity).data(), formatted.c_str());
        // Only Error and Exception print their trace; subscribers get it with any severity.
        if (!stackTrace.empty() && Rank(severity) >= Rank(LogSeverity::Error)) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(stackTrace.size()), stackTrace.data());
        }
    }
    if (std::this_thread::get_id() != st.mainThread) return;
    // The message only views the caller's strings, so a handler that keeps it must copy them.
    LogMessage message{text, stackTrace, severity};
    // Copy so a handler may subscribe or unsubscribe while we deliver.
    auto handlers = st.handlers;
    ++st.delivering;
    // A handler that logs re-enters Write here, before the later handlers have seen this message.
    // A handler unsubscribed during the loop still receives this message.
    for (auto& [id, handler] : handlers) handler(message);
    --st.delivering;
}

Log::SubscriptionId Log::Subscribe(Handler handler) {
    LogState& st = State();
    // Ids count up from 1 and are not reused, so an old id cannot remove a newer handler.
    SubscriptionId id = st.nextId++;
    st.handlers.emplace_back(id, std::move(handler));
    return id;
}

void Log::Unsubscribe(SubscriptionId id) {
    auto& handlers = State().handlers;
    std::erase_if(handlers, [id](const auto& entry) { return entry.first == id; });
}

void Log::SetConsoleMinimum(LogSeverity minimum) {
    State().consoleMinimum = minimum;
}
void Log::SetConsoleEnabled(bool enabled) {
    State().consoleEnabled = enabled;
}
void Log::SetConsoleFormatter(std::function<std::string(std::string_view)> formatter) {
    State().consoleFormatter = std::move(formatter);
}
void Log::SetMainThread() {
    State().mainThread = std::this_thread::get_id();
}

// The default of 1 leaves out this function's own frame. At most 64 frames are collected, so a
// deeper stack loses its outermost callers.
std::string CurrentStackTrace(int skipFrames) {
    void* frames[64];
    int count = backtrace(frames, 64);
    // Returns null when memory runs out; each line then reads "?", and freeing null does nothing.
    char** symbols = backtrace_symbols(frames, count);
    std::string out;
    for (int i = skipFrames; i < count; ++i) {
        std::string line = symbols ? symbols[i] : "?";
        // "binary(mangled+0x12) [0x...]": demangle the part between '(' and '+'.
        auto open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
        // app(_Z3foov+0x12) yields _Z3foov, which demangles to foo(). In app(+0x12) there is no
        // name between the marks, so the line stays as it is.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            std::string mangled = line.substr(open + 1, plus - open - 1);
            int status = 0;
            char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            // On success the name replaces the whole line, address included. When demangling
            // fails, as for the plain C name main, the raw line stays.
            if (status == 0 && demangled) line = demangled;
            std::free(demangled);
        }
        out += line;
        out += '\n';
    }
    std::free(symbols);
    return out;
}

std::string TraceFor(const std::exception& e, int skipFrames) {
    // A cross cast: it finds exceptions that derive from both std::exception and CarriesOwnTrace.
    if (dynamic_cast<const CarriesOwnTrace*>(&e)) return {};
    // The extra 1 leaves out this function's own frame.
    return CurrentStackTrace(skipFrames + 1);
}

std::string TraceFor(const std::exception_ptr& error, int skipFrames) {
    try {
        // Rethrowing is the standard way to learn the type behind an exception_ptr. A null pointer
        // throws nothing and falls through to the native trace.
        if (error) std::rethrow_exception(error);
    } catch (const CarriesOwnTrace&) {
        return {};
    } catch (...) {
    }
    return CurrentStackTrace(skipFrames + 1);
}

}  // namespace engine
