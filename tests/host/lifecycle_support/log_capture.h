#pragma once
// Records what the engine log hands its subscribers while a test runs; the console stays quiet meanwhile so
// the expected errors of a test do not read like failures.
#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"

namespace lifecycle_support {

// A log line's text as the console shows it: without the colour markup the scripts put in.
inline std::string StripColor(std::string_view text) {
    static const std::regex markup("<color=[^>]*>|</color>");
    return std::regex_replace(std::string(text), markup, "");
}

struct LoggedLine {
    engine::LogSeverity severity;
    std::string text;
    std::string stackTrace;
};

class LogCapture {
public:
    LogCapture() {
        engine::Log::SetConsoleEnabled(false);
        _subscription = engine::Log::Subscribe([this](const engine::LogMessage& m) {
            _lines.push_back({m.severity, std::string(m.text), std::string(m.stackTrace)});
        });
    }
    ~LogCapture() {
        engine::Log::Unsubscribe(_subscription);
        engine::Log::SetConsoleEnabled(true);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LoggedLine>& Lines() const { return _lines; }
    std::vector<LoggedLine> Of(engine::LogSeverity severity) const {
        std::vector<LoggedLine> out;
        std::copy_if(_lines.begin(), _lines.end(), std::back_inserter(out),
                     [severity](const LoggedLine& line) { return line.severity == severity; });
        return out;
    }
    std::vector<std::string> TextsOf(engine::LogSeverity severity) const {
        std::vector<std::string> out;
        for (const auto& line : Of(severity)) out.push_back(line.text);
        return out;
    }
    // Every line with its stack trace, for a failure message.
    std::string AllText() const {
        std::string all;
        for (const auto& line : _lines) all += line.text + "\n" + line.stackTrace + "\n";
        return all;
    }
    void Clear() { _lines.clear(); }

private:
    std::vector<LoggedLine> _lines;
    engine::Log::SubscriptionId _subscription = 0;
};

}  // namespace lifecycle_support
