#pragma once
#include "engine/core/reflection.h"
// The host's levelled log on top of the engine log. One process-wide level filters every operation, and
// the filter runs before any text is built, so a silenced call costs a comparison.
//
// Without a developer console attached, Watch/Log/LogFormat write plain lines at the severity the debug
// operations use: "[watch] name = value" and "[filter] value".
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "host/boot/text_format.h"

class LogUtil {
public:
    static void Describe(engine::ClassBuilder<LogUtil>& c);

    enum class LogLevel : int32_t { Debug = 1, Info = 2, Warning = 3, Error = 4, None = 5 };

    // Only the command line's --log-level calls this: a build logs warnings and errors unless told otherwise.
    static void SetLevel(LogLevel level) { _level.store(level, std::memory_order_relaxed); }
    static LogLevel Level() { return _level.load(std::memory_order_relaxed); }
    static bool IsEnabled(LogLevel operationLevel) { return Level() <= operationLevel; }

    static void Debug(std::string_view message, std::string_view color = "white");
    static void Info(std::string_view message, std::string_view color = "white");
    static void Warning(std::string_view message, std::string_view color = "white");
    static void Error(std::string_view message, std::string_view color = "white");

    // `message` is a format (host/boot/text_format.h). The variadic forms take the arguments as they are
    // and convert them only once the level lets the line through; the span forms serve callers that
    // already hold converted arguments (the script bridge).
    template <host::FormatArgument... Args>
    static void DebugFormat(std::string_view message, const Args&... parameters) {
        if (IsEnabled(LogLevel::Debug)) WriteFormat(Severity::Information, message, {host::FormatArg(parameters)...});
    }
    template <host::FormatArgument... Args>
    static void InfoFormat(std::string_view message, const Args&... parameters) {
        if (IsEnabled(LogLevel::Info)) WriteFormat(Severity::Information, message, {host::FormatArg(parameters)...});
    }
    template <host::FormatArgument... Args>
    static void WarningFormat(std::string_view message, const Args&... parameters) {
        if (IsEnabled(LogLevel::Warning)) WriteFormat(Severity::Warning, message, {host::FormatArg(parameters)...});
    }
    template <host::FormatArgument... Args>
    static void ErrorFormat(std::string_view message, const Args&... parameters) {
        if (IsEnabled(LogLevel::Error)) WriteFormat(Severity::Error, message, {host::FormatArg(parameters)...});
    }
    static void DebugFormat(std::string_view message, std::span<const host::FormatArg> parameters);
    static void InfoFormat(std::string_view message, std::span<const host::FormatArg> parameters);
    static void WarningFormat(std::string_view message, std::span<const host::FormatArg> parameters);
    static void ErrorFormat(std::string_view message, std::span<const host::FormatArg> parameters);

    // Developer console operations, all at the debug level.
    template <host::FormatArgument T>
    static void Watch(std::string_view name, const T& value) {
        if (IsEnabled(LogLevel::Debug)) WriteWatch(name, host::FormatArg(value));
    }
    static void Log(std::string_view filter, std::string_view value);
    template <host::FormatArgument... Args>
    static void LogFormat(std::string_view filter, std::string_view value, const Args&... arg) {
        if (IsEnabled(LogLevel::Debug)) WriteChannelFormat(filter, value, {host::FormatArg(arg)...});
    }
    static void LogFormat(std::string_view filter, std::string_view value, std::span<const host::FormatArg> arg);

private:
    using Severity = engine::LogSeverity;

    static void WriteFormat(Severity severity, std::string_view format,
                            std::initializer_list<host::FormatArg> parameters);
    static void WriteWatch(std::string_view name, const host::FormatArg& value);
    static void WriteChannelFormat(std::string_view filter, std::string_view format,
                                   std::initializer_list<host::FormatArg> arg);

    static inline std::atomic<LogLevel> _level{LogLevel::Warning};
};
