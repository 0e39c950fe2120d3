/*
 * Describes the script-side Debug class: one log function for each of three severities, each
 * registered in four forms under the same name, so that texts, integers, floats and flags all
 * reach Log::Write as text.
 */
#include "engine/core/debug_log.h"

#include <cstdio>
#include <string>

#include "engine/core/log.h"
#include "engine/core/reflection.h"

namespace engine {

namespace {

// Scripts log numbers and flags as often as texts; each form writes what tostring would show.
template <LogSeverity S>
struct Writer {
    static void Text(std::string_view text) { Log::Write(S, text); }
    static void Integer(int64_t v) { Log::Write(S, std::to_string(v)); }
    // Keeps 14 significant digits and drops trailing zeros: 0.1 prints as 0.1 and 2.0 as 2. The
    // longest form, such as -1.2345678901234e-308, has 21 characters and fits the buffer.
    static void Number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.14g", v);
        Log::Write(S, text);
    }
    static void Flag(bool v) { Log::Write(S, v ? "true" : "false"); }
};

template <LogSeverity S>
void AddForms(ClassBuilder<DebugLog>& c, const char* name) {
    c.StaticMethod(name, &Writer<S>::Text)
        .StaticMethod(name, &Writer<S>::Integer)
        .StaticMethod(name, &Writer<S>::Number)
        .StaticMethod(name, &Writer<S>::Flag);
}

}  // namespace

void DebugLog::Describe(ClassBuilder<DebugLog>& c) {
    c.Name("Debug").Namespace("Engine");
    AddForms<LogSeverity::Information>(c, "Log");
    AddForms<LogSeverity::Warning>(c, "LogWarning");
    AddForms<LogSeverity::Error>(c, "LogError");
}

}  // namespace engine
