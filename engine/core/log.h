#pragma once
// The engine log: every message has a text, a stack trace (may be empty) and a severity.
// Subscribers receive only messages logged on the main thread (the thread that first touched the log,
// or the one set by SetMainThread); every message also goes to the console sink.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogSeverity : uint8_t { Information, Warning, Error, Exception, Assertion };

std::string_view SeverityName(LogSeverity severity);  // "Information", "Warning", "Error", "Exception", "Assertion"

struct LogMessage {
    std::string_view text;
    std::string_view stackTrace;
    LogSeverity severity;
};

class Log {
public:
    using Handler = std::function<void(const LogMessage&)>;
    using SubscriptionId = uint64_t;

    static void Write(LogSeverity severity, std::string_view text, std::string_view stackTrace = {});
    static void Info(std::string_view text) { Write(LogSeverity::Information, text); }
    static void Warning(std::string_view text) { Write(LogSeverity::Warning, text); }
    static void Error(std::string_view text) { Write(LogSeverity::Error, text); }
    // An error caught from a step, tick or routine: severity Exception with the given trace.
    static void Exception(std::string_view text, std::string_view stackTrace) {
        Write(LogSeverity::Exception, text, stackTrace);
    }

    static SubscriptionId Subscribe(Handler handler);
    static void Unsubscribe(SubscriptionId id);

    // Console sink: messages below this severity are not printed (subscribers still get them).
    static void SetConsoleMinimum(LogSeverity minimum);
    static void SetConsoleEnabled(bool enabled);
    // Rewrites a message's text for the console only (for example to drop markup meant for a richer console).
    static void SetConsoleFormatter(std::function<std::string(std::string_view)> formatter);
    static void SetMainThread();  // the calling thread becomes the main thread
};

// A readable trace of the calling thread's stack, innermost frame first.
std::string CurrentStackTrace(int skipFrames = 1);

// Base of exceptions whose message already holds the stack that matters (a script error carries the script's
// traceback): reporters then add no native backtrace of the place where it was caught, which would only bury
// the script's lines under the engine's own frames.
class CarriesOwnTrace {
public:
    virtual ~CarriesOwnTrace() = default;
};

// The native trace to report with an exception being handled: empty when it carries its own.
std::string TraceFor(const std::exception& e, int skipFrames = 1);
std::string TraceFor(const std::exception_ptr& error, int skipFrames = 1);

}  // namespace engine
