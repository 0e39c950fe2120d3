/*
 * Builds the log lines and passes them to the engine log. The public operations test the level
 * first and then call a helper that formats without testing again. The private Write functions
 * serve the header's templates, which have already made that test, so new callers must make it
 * themselves. Debug and Info lines both go out with Information severity; only the level threshold
 * separates them.
 */
#include "host/boot/log_util.h"

namespace {

void WriteColored(engine::LogSeverity severity, std::string_view message, std::string_view color) {
    std::string text;
    // The markup itself takes 16 characters: "Ready" in "white" gives 5 + 5 + 16 = 26, within the
    // 27 reserved, so the appends need no second allocation.
    text.reserve(message.size() + color.size() + 17);
    text.append("<color=").append(color).append(">").append(message).append("</color>");
    engine::Log::Write(severity, text);
}

// Formatted lines carry no colour markup, unlike those of WriteColored.
void WriteFormatted(engine::LogSeverity severity, std::string_view format, std::span<const host::FormatArg> args) {
    engine::Log::Write(severity, host::FormatText(format, args));
}

std::span<const host::FormatArg> AsSpan(std::initializer_list<host::FormatArg> list) {
    // The span only points at the list's elements, which live until the caller's full expression
    // ends. It may be passed on in a call but must not be stored.
    return {list.begin(), list.size()};
}

}  // namespace

void LogUtil::Debug(std::string_view message, std::string_view color) {
    // At the initial level Warning (3) the test 3 <= 1 fails and nothing is written; at None (5)
    // even Error (4) is silenced.
    if (IsEnabled(LogLevel::Debug)) WriteColored(engine::LogSeverity::Information, message, color);
}

void LogUtil::Info(std::string_view message, std::string_view color) {
    if (IsEnabled(LogLevel::Info)) WriteColored(engine::LogSeverity::Information, message, color);
}

void LogUtil::Warning(std::string_view message, std::string_view color) {
    if (IsEnabled(LogLevel::Warning)) WriteColored(engine::LogSeverity::Warning, message, color);
}

void LogUtil::Error(std::string_view message, std::string_view color) {
    if (IsEnabled(LogLevel::Error)) WriteColored(engine::LogSeverity::Error, message, color);
}

void LogUtil::DebugFormat(std::string_view message, std::span<const host::FormatArg> parameters) {
    if (IsEnabled(LogLevel::Debug)) WriteFormatted(engine::LogSeverity::Information, message, parameters);
}

void LogUtil::InfoFormat(std::string_view message, std::span<const host::FormatArg> parameters) {
    if (IsEnabled(LogLevel::Info)) WriteFormatted(engine::LogSeverity::Information, message, parameters);
}

void LogUtil::WarningFormat(std::string_view message, std::span<const host::FormatArg> parameters) {
    if (IsEnabled(LogLevel::Warning)) WriteFormatted(engine::LogSeverity::Warning, message, parameters);
}

void LogUtil::ErrorFormat(std::string_view message, std::span<const host::FormatArg> parameters) {
    if (IsEnabled(LogLevel::Error)) WriteFormatted(engine::LogSeverity::Error, message, parameters);
}

void LogUtil::Log(std::string_view filter, std::string_view value) {
    if (!IsEnabled(LogLevel::Debug)) return;
    std::string text;
    text.reserve(filter.size() + value.size() + 3);
    // The filter "net" with the value "ready" gives "[net] ready"; the brackets and the space are
    // the 3 extra characters reserved.
    text.append("[").append(filter).append("] ").append(value);
    engine::Log::Write(engine::LogSeverity::Information, text);
}

void LogUtil::LogFormat(std::string_view filter, std::string_view value, std::span<const host::FormatArg> arg) {
    // Log tests the level again, but its argument is formatted before that call, so the test is
    // needed here to spare the work.
    if (!IsEnabled(LogLevel::Debug)) return;
    Log(filter, host::FormatText(value, arg));
}

void LogUtil::WriteFormat(engine::LogSeverity severity, std::string_view format,
                          std::initializer_list<host::FormatArg> parameters) {
    // The braced argument lists built by the templates become spans here, so both kinds of caller
    // share one formatting path.
    WriteFormatted(severity, format, AsSpan(parameters));
}

void LogUtil::WriteWatch(std::string_view name, const host::FormatArg& value) {
    std::string text = "[watch] ";
    text.append(name).append(" = ").append(host::FormatDefault(value));
    engine::Log::Write(engine::LogSeverity::Information, text);
}

void LogUtil::WriteChannelFormat(std::string_view filter, std::string_view format,
                                 std::initializer_list<host::FormatArg> arg) {
    LogFormat(filter, format, AsSpan(arg));
}
