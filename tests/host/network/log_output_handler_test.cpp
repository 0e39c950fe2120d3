// Remote log shipping against a loopback intake: what is shipped, in which form, and what is not.
#include "host/network/log_output_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/net/http_client.h"
#include "engine/platform/device.h"
#include "host/boot/log_util.h"
#include "tests/host/lifecycle_support/frame_driver.h"
#include "tests/host/lifecycle_support/log_capture.h"
#include "tests/host/lifecycle_support/loopback_server.h"

namespace {

using engine::LogSeverity;
using lifecycle_support::DecodeForm;
using lifecycle_support::LogCapture;
using lifecycle_support::RecordingServer;
using lifecycle_support::SeenRequest;
using lifecycle_support::StepUntilRequestsEnd;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr char kToken[] = "3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f";
constexpr char kTag[] = "lifecycle";
constexpr char kModel[] = "Test Handset 7";

// A log line written in a test goes through the handler and the shared HTTP client to a loopback
// server, and the tests judge the result by what that server received. Posts move on while the
// engine is stepped.
class LogOutputHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client is shared by the whole process, while each test has its own engine. It must
        // be registered with this engine, or stepping would not advance the posts.
        engine.AddFrameService(&engine::net::HttpClient::Default());
        LogOutputHandler::intakeAddress = server.Url("");
        LogOutputHandler::customerToken = kToken;
        LogOutputHandler::tag = kTag;
        // The device facts are global, so the model is saved here and put back in TearDown;
        // otherwise the fake name would leak into later tests.
        _savedModel = engine::platform::Device::Facts().model;
        engine::platform::Device::MutableFacts().model = kModel;
        // Created last, when address, token, tag and model are already in place.
        handler = engine::SceneObject::Create("Managers")->AddComponent<LogOutputHandler>();
    }
    void TearDown() override {
        // Lets open posts end while server and engine still exist, so that none is left in the
        // shared client for the next test.
        StepUntilRequestsEnd(engine);
        // The engine is destroyed after TearDown and logs while it goes. With address and token
        // cleared, nothing logged then can be shipped.
        LogOutputHandler::intakeAddress.clear();
        LogOutputHandler::customerToken.clear();
        engine::platform::Device::MutableFacts().model = _savedModel;
    }

    // Every request the intake received, once every post has ended.
    std::vector<SeenRequest> Shipped() {
        // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
        // that returns one.
        EXPECT_TRUE(StepUntilRequestsEnd(engine));
        return server.Requests();
    }

    // The order of the fields matters: whole forms are compared with this list, and other tests
    // read level, message and trace by the indexes 0, 1 and 2.
    static Fields Expected(const std::string& level, const std::string& message, const std::string& trace) {
        return {{"LEVEL", level}, {"Message", message}, {"Stack_Trace", trace}, {"Device_Model", kModel}};
    }

    // Members are destroyed in reverse order, so the server declared first outlives both the log
    // capture and the engine.
    RecordingServer server;
    LogCapture log;  // outlives the engine, whose teardown logs too
    engine::Engine engine;
    // Not owned: the component belongs to the "Managers" object in the engine's scene.
    LogOutputHandler* handler = nullptr;

private:
    std::string _savedModel;
};

TEST_F(LogOutputHandlerTest, AnErrorBecomesOneFormPostToTheIntakePath) {
    LogUtil::Error("inventory is corrupt");
    const auto shipped = Shipped();
    ASSERT_EQ(shipped.size(), 1u);
    EXPECT_EQ(shipped[0].method, "POST");
    EXPECT_EQ(shipped[0].path, std::string("/inputs/") + kToken + "/tag/" + kTag);
    EXPECT_EQ(shipped[0].contentType, "application/x-www-form-urlencoded");
    // LogUtil wraps the text in a color tag, and the intake receives it with that markup. The
    // trace field is sent even when it is empty.
    EXPECT_EQ(DecodeForm(shipped[0].body), Expected("Error", "<color=white>inventory is corrupt</color>", ""));
    EXPECT_EQ(handler->level, "Error");
}

struct Thrower : engine::Component {
    static void Describe(engine::ClassBuilder<Thrower>& c) { c.Name("Thrower").Base<engine::Component>(); }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Thrower>(); }
};

engine::Routine FailNextFrame() {
    // Waiting one frame moves the throw out of StartRoutine and into the engine step, where the
    // exception escapes from a routine that is already running.
    co_await engine::NextFrame{};
    throw std::runtime_error("quest table missing");
}

TEST_F(LogOutputHandlerTest, AnExceptionEscapingARoutineIsShippedWithItsTrace) {
    engine::SceneObject::Create("Quest")->AddComponent<Thrower>()->StartRoutine(FailNextFrame());
    engine.Step(0.02);
    // The trace cannot be written down in advance, so the captured log line supplies the value the
    // post must carry.
    const auto exceptions = log.Of(LogSeverity::Exception);
    ASSERT_EQ(exceptions.size(), 1u);

    const auto shipped = Shipped();
    ASSERT_EQ(shipped.size(), 1u);
    EXPECT_EQ(DecodeForm(shipped[0].body), Expected("Exception", "quest table missing", exceptions[0].stackTrace));
    EXPECT_EQ(handler->level, "Exception");
}

TEST_F(LogOutputHandlerTest, OnlyErrorsAndExceptionsAreShipped) {
    const struct {
        LogSeverity severity;
        const char* level;  // null: not shipped
    } cases[] = {
        {LogSeverity::Information, nullptr}, {LogSeverity::Warning, nullptr},       {LogSeverity::Assertion, nullptr},
        {LogSeverity::Error, "Error"},       {LogSeverity::Exception, "Exception"},
    };
    // Filled in table order, "Error" then "Exception", which is also sorted order. That is why
    // sorting the received levels is enough.
    std::vector<std::string> expectedLevels;
    for (const auto& c : cases) {
        // The severity name is part of the message, so level and text can be matched within one
        // request, whichever post arrives first.
        engine::Log::Write(c.severity, std::string("message ") + std::string(engine::SeverityName(c.severity)),
                           "at Somewhere()");
        if (c.level) expectedLevels.push_back(c.level);
    }
    LogUtil::Warning("a warning through the host log");

    std::vector<std::string> levels;
    for (const auto& request : Shipped()) {
        const Fields fields = DecodeForm(request.body);
        // Guards the reads by index below; it has to end the test, not just record a failure.
        ASSERT_EQ(fields.size(), 4u);
        levels.push_back(fields[0].second);
        EXPECT_EQ(fields[1].second, "message " + fields[0].second);
        EXPECT_EQ(fields[2].second, "at Somewhere()");
    }
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, expectedLevels);
}

TEST_F(LogOutputHandlerTest, TenErrorsInOneFrameAreTenPosts) {
    std::set<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        engine::Log::Error("error " + std::to_string(i));
        expected.insert("error " + std::to_string(i));
    }
    // Counted before any step, so each post was started by the log call itself and none waits for
    // a frame.
    EXPECT_EQ(engine::net::HttpClient::Default().InFlight(), 10u);  // all started at once, in parallel

    std::set<std::string> messages;
    for (const auto& request : Shipped()) messages.insert(DecodeForm(request.body).at(1).second);
    EXPECT_EQ(messages, expected);
    // The set above would hide a message that was sent twice; the raw request count does not.
    EXPECT_EQ(server.Requests().size(), 10u);
}

TEST_F(LogOutputHandlerTest, NothingIsShippedWhileDisabledOrUnconfigured) {
    // Each of the three errors has one obstacle of its own: a disabled handler, then no address,
    // then no token. Before each new one the previous obstacle is removed.
    handler->SetEnabled(false);
    engine::Log::Error("while disabled");
    LogOutputHandler::intakeAddress.clear();
    handler->SetEnabled(true);
    engine::Log::Error("without an intake address");
    LogOutputHandler::intakeAddress = server.Url("");
    LogOutputHandler::customerToken.clear();
    engine::Log::Error("without a token");
    EXPECT_TRUE(Shipped().empty());

    LogOutputHandler::customerToken = kToken;
    // The same component ships again without being recreated, so the settings are looked up when a
    // line is logged. One request in total also shows that the three earlier errors were dropped
    // and not kept for later.
    engine::Log::Error("configured again");
    const auto shipped = Shipped();
    ASSERT_EQ(shipped.size(), 1u);
    EXPECT_EQ(DecodeForm(shipped[0].body).at(1).second, "configured again");
}

TEST_F(LogOutputHandlerTest, AFailedPostIsDroppedWithoutALogLine) {
    // The fixture's server keeps running but is no longer the target, so it must stay without
    // requests.
    LogOutputHandler::intakeAddress = "http://127.0.0.1:" + std::to_string(lifecycle_support::UnusedPort());
    engine::Log::Error("nobody listens");
    ASSERT_TRUE(StepUntilRequestsEnd(engine));
    ASSERT_EQ(log.Lines().size(), 1u);  // only the error itself: a failure writes nothing that could ship again
    EXPECT_EQ(log.Lines()[0].text, "nobody listens");
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
