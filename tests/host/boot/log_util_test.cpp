/*
 * Checks which LogUtil calls reach the engine log at a given level, and with what text and
 * severity. The fixture subscribes to the engine log and collects the messages in a vector; a
 * shared helper makes the same calls in the same order, so a test can compare the whole list or
 * just its length. The level and the console switch outlive a test, so the fixture sets them again
 * when a test ends.
 */
#include "host/boot/log_util.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"

namespace {

using Level = LogUtil::LogLevel;
using engine::LogSeverity;

struct Line {
    std::string text;
    LogSeverity severity;
    bool operator==(const Line&) const = default;
};

// GoogleTest uses this to print the lines readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << engine::SeverityName(line.severity) << ": " << line.text;
}

class LogUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetConsoleEnabled(false);
        // The callback holds a pointer to this fixture, so TearDown must unsubscribe before the
        // fixture is destroyed. It copies the text because the lines are compared after the
        // callback has returned.
        _subscription = engine::Log::Subscribe([this](const engine::LogMessage& m) {
            lines.push_back({std::string(m.text), m.severity});
        });
    }
    void TearDown() override {
        engine::Log::Unsubscribe(_subscription);
        // InitialLevelWritesOnlyWarningsAndErrors sets no level itself, so it depends on Warning
        // being in force whatever test ran before it.
        LogUtil::SetLevel(Level::Warning);
        engine::Log::SetConsoleEnabled(true);
    }

    // Every operation once, with texts that tell them apart.
    static void CallEveryOperation() {
        LogUtil::Debug("debug");
        LogUtil::Info("info", "cyan");
        LogUtil::Warning("warning");
        LogUtil::Error("error", "yellow");
        LogUtil::DebugFormat("debug {0}", 1);
        // 2.25 lies exactly halfway between 2.2 and 2.3, and the expected text is 2.3, so the half
        // must round up here.
        LogUtil::InfoFormat("info {0:F1}", 2.25);
        LogUtil::WarningFormat("warning {0}", "w");
        // The bool is expected as True with a capital, and the char follows directly, which gives
        // Truee.
        LogUtil::ErrorFormat("error {0}{1}", true, 'e');
        LogUtil::Watch("fps", 30);
        LogUtil::Log("Shop", "bought");
        LogUtil::LogFormat("Shop", "item {0}", 3);
    }

    std::vector<Line> lines;

private:
    engine::Log::SubscriptionId _subscription = 0;
};

TEST_F(LogUtilTest, InitialLevelWritesOnlyWarningsAndErrors) {
    EXPECT_EQ(LogUtil::Level(), Level::Warning);
    CallEveryOperation();
    EXPECT_EQ(lines, (std::vector<Line>{
                         {"<color=white>warning</color>", LogSeverity::Warning},
                         {"<color=yellow>error</color>", LogSeverity::Error},
                         {"warning w", LogSeverity::Warning},
                         {"error Truee", LogSeverity::Error},
                     }));
}

TEST_F(LogUtilTest, DebugLevelWritesEveryOperationAtItsSeverity) {
    LogUtil::SetLevel(Level::Debug);
    CallEveryOperation();
    EXPECT_EQ(lines, (std::vector<Line>{
                         {"<color=white>debug</color>", LogSeverity::Information},
                         {"<color=cyan>info</color>", LogSeverity::Information},
                         {"<color=white>warning</color>", LogSeverity::Warning},
                         {"<color=yellow>error</color>", LogSeverity::Error},
                         {"debug 1", LogSeverity::Information},
                         {"info 2.3", LogSeverity::Information},
                         {"warning w", LogSeverity::Warning},
                         {"error Truee", LogSeverity::Error},
                         {"[watch] fps = 30", LogSeverity::Information},
                         {"[Shop] bought", LogSeverity::Information},
                         {"[Shop] item 3", LogSeverity::Information},
                     }));
}

TEST_F(LogUtilTest, EachLevelLetsThroughItselfAndAbove) {
    const std::pair<Level, size_t> cases[] = {
        {Level::Info, 6},   // all but Debug, DebugFormat and the console operations
        {Level::Error, 2},  // Error and ErrorFormat
        {Level::None, 0},
    };
    for (const auto& [level, count] : cases) {
        lines.clear();
        LogUtil::SetLevel(level);
        CallEveryOperation();
        EXPECT_EQ(lines.size(), count) << "level " << static_cast<int>(level);
    }
}

TEST_F(LogUtilTest, SilencedFormatsAreNeverParsed) {
    // A broken format throws when it is formatted; below the level it must not even be looked at.
    EXPECT_NO_THROW(LogUtil::DebugFormat("{5} {", 1));
    EXPECT_NO_THROW(LogUtil::InfoFormat("}", 1));
    EXPECT_NO_THROW(LogUtil::LogFormat("Shop", "{9}", 1));
    // Warning passes the initial level, so this format is parsed, and {1} asks for a second
    // argument where one is given. The throw must come before a line is written.
    EXPECT_THROW(LogUtil::WarningFormat("{1}", 1), std::invalid_argument);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LogUtilTest, SpanFormsServeCallersWithConvertedArguments) {
    LogUtil::SetLevel(Level::Debug);
    const std::vector<host::FormatArg> args{"a", 2.5f, int64_t{7}};
    // D2 pads 7 to 07, while the plain {2} in the next call leaves it as 7.
    LogUtil::InfoFormat("{0} {1} {2:D2}", args);
    LogUtil::LogFormat("Shop", "{2}-{0}", args);
    EXPECT_EQ(lines,
              (std::vector<Line>{{"a 2.5 07", LogSeverity::Information}, {"[Shop] 7-a", LogSeverity::Information}}));
}

}  // namespace
