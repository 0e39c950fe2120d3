// The request helper against loopback servers: exactly one callback per request, with the right text.
#include "host/network/network_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/net/http_client.h"
#include "host/boot/singleton.h"
#include "tests/host/lifecycle_support/frame_driver.h"
#include "tests/host/lifecycle_support/log_capture.h"
#include "tests/host/lifecycle_support/loopback_server.h"

namespace {

using engine::LogSeverity;
using engine::RoutineHandle;
using lifecycle_support::LogCapture;
using lifecycle_support::RecordingServer;
using lifecycle_support::StepUntil;
using Network::NetworkHandler;

// What the callbacks of one request saw.
struct Outcome {
    // Lists and not flags, so that a callback that runs twice is noticed.
    std::vector<std::string> successes;
    std::vector<std::string> errors;
    // Both callbacks capture this, so the Outcome must stay where it is until its request has
    // ended. Run waits for that.
    NetworkHandler::Callback Success() {
        return [this](std::string_view text) { successes.emplace_back(text); };
    }
    NetworkHandler::Callback Error() {
        return [this](std::string_view text) { errors.emplace_back(text); };
    }
};

class NetworkHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shutdown state is static and survives the previous test's engine, so it is reset
        // before a new RoutineHost is created.
        ComponentSingletonBase<RoutineHost>::ResetShutdownForTests();
        engine.AddFrameService(&engine::net::HttpClient::Default());
        host = engine::SceneObject::Create("Managers")->AddComponent<RoutineHost>();
    }
    // Requests still open would otherwise stay in the process-wide client and run on into the next
    // test.
    void TearDown() override { lifecycle_support::StepUntilRequestsEnd(engine); }

    // Runs the routine on the routine host until it has ended.
    void Run(engine::Routine routine) {
        RoutineHandle handle = host->StartRoutine(std::move(routine));
        // An ASSERT in a helper leaves just the helper: if the routine does not end in time, the
        // test is marked as failed but its body carries on.
        ASSERT_TRUE(StepUntil(engine, [&] { return handle.IsDone(); }));
    }

    // Both error bodies contain the word "secret", so a single search can show that a body was not
    // handed to the error callback. Each has its own text, so the log checks can tell 404 from
    // 500.
    RecordingServer server{{
        {"/ok", {200, "hello"}},
        {"/empty", {200, ""}},
        {"/missing", {404, "secret-404-body"}},
        {"/broken", {500, "secret-500-body"}},
    }};
    LogCapture log;  // outlives the engine, whose teardown logs too
    engine::Engine engine;
    RoutineHost* host = nullptr;
};

TEST_F(NetworkHandlerTest, EachRequestEndsInExactlyOneCallback) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(lifecycle_support::UnusedPort()) + "/ok";
    // The table pairs GET and POST with the same answers. The query secret is in one GET address
    // and the form secret in each POST, so both ways of leaking into the log are covered.
    const struct {
        const char* name;
        bool post;
        std::string url;
        std::optional<std::string> success;  // none: the error callback runs
    } cases[] = {
        {"GET body", false, server.Url("/ok"), "hello"},
        {"POST body", true, server.Url("/ok"), "hello"},
        {"GET empty 200", false, server.Url("/empty"), ""},
        {"POST empty 200", true, server.Url("/empty"), ""},
        {"GET 404", false, server.Url("/missing") + "?token=query-secret", std::nullopt},
        {"POST 404", true, server.Url("/missing"), std::nullopt},
        {"GET 500", false, server.Url("/broken"), std::nullopt},
        {"connection refused", false, refused, std::nullopt},
    };
    NetworkHandler& network = NetworkHandler::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        // The fixture's log runs through the whole loop. Without clearing it, the warning of one
        // failed case would be counted again in the next.
        log.Clear();
        Run(c.post ? network.PostWebRequest(c.url, engine::net::Form{{"token", "form-secret"}}, outcome.Success(),
                                            outcome.Error())
                   : network.GetWebRequest(c.url, outcome.Success(), outcome.Error()));
        if (c.success) {
            // An empty 200 answer is a success too: the list must hold one empty string, which is
            // not the same as holding nothing.
            EXPECT_EQ(outcome.successes, std::vector<std::string>{*c.success});
            EXPECT_TRUE(outcome.errors.empty());
            EXPECT_TRUE(log.Lines().empty()) << "a successful answer is not logged";
        } else {
            // ASSERT, because errors[0] is read right after it.
            ASSERT_EQ(outcome.errors.size(), 1u);
            EXPECT_TRUE(outcome.successes.empty());
            EXPECT_FALSE(outcome.errors[0].empty());
            EXPECT_EQ(outcome.errors[0].find("secret"), std::string::npos) << outcome.errors[0];  // body not handed on
            // One warning for the developer: method, address without query, the status or transport error, and
            // for a 4xx/5xx the server's text; never the form or the query.
            const auto warnings = log.TextsOf(LogSeverity::Warning);
            ASSERT_EQ(warnings.size(), 1u);
            // Without a query, find returns npos and substr then keeps the whole address, so the
            // same line serves both kinds of case.
            const std::string address = c.url.substr(0, c.url.find('?'));
            EXPECT_NE(warnings[0].find(std::string(c.post ? "POST " : "GET ") + address + " failed: "), std::string::npos)
                << warnings[0];
            EXPECT_EQ(warnings[0].find("form-secret"), std::string::npos) << warnings[0];
            EXPECT_EQ(warnings[0].find("query-secret"), std::string::npos) << warnings[0];
            // The refused connection asks for /ok and matches neither of these branches: it has no
            // server text to look for.
            if (c.url.find("/missing") != std::string::npos) {
                EXPECT_NE(warnings[0].find("404 Not Found (server: secret-404-body)"), std::string::npos) << warnings[0];
            }
            if (c.url.find("/broken") != std::string::npos) {
                EXPECT_NE(warnings[0].find("(server: secret-500-body)"), std::string::npos) << warnings[0];
            }
        }
    }
}

TEST(FailedRequestLine, AddressLosesQueryFragmentAndCredentialsAndTheServerTextIsOneBoundedLine) {
    // User name and password, query and fragment go, while host, port and path stay.
    EXPECT_EQ(Network::AddressWithoutQuery("http://user:pw@h:1/a/b?x=1#f"), "http://h:1/a/b");
    // An @ after the first slash belongs to the path. Only one in the host part marks credentials,
    // so this address must come back unchanged.
    EXPECT_EQ(Network::AddressWithoutQuery("https://h/p@q"), "https://h/p@q");
    const std::string line =
        Network::DescribeFailedRequest("POST", "http://h/login", 500, "HTTP/1.1 500 Oops", "bad\nthing" + std::string(400, 'x'));
    // rfind with position 0 tests for a prefix. The line break in the server text has become a
    // space, which keeps the warning on one line.
    EXPECT_EQ(line.rfind("POST http://h/login failed: HTTP/1.1 500 Oops (server: bad thing", 0), 0u) << line;
    // The server text alone is 9 + 400 = 409 characters long, so a line shorter than 400 proves
    // that it was cut.
    EXPECT_LT(line.size(), 400u);
    // Status 0 stands for a request without an HTTP answer. The transport error takes the place of
    // the status line, and the body "x" is left out.
    EXPECT_EQ(Network::DescribeFailedRequest("GET", "http://h/", 0, "Transfer too slow", "x"),
              "GET http://h/ failed: Transfer too slow");
}

TEST_F(NetworkHandlerTest, AnHttpErrorReportsTheStatusLine) {
    Outcome outcome;
    Run(NetworkHandler::Instance().GetWebRequest(server.Url("/missing"), outcome.Success(), outcome.Error()));
    // The caller gets the bare status line; the server's text goes to the log warning alone.
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"HTTP/1.1 404 Not Found"});
}

TEST_F(NetworkHandlerTest, PostSendsTheFormFieldsInTheirOrder) {
    Outcome outcome;
    // The values need encoding: the space becomes +, and the & becomes %26, as it would otherwise
    // start a new field. The names are not in alphabetical order, so sorting them would show up in
    // the body.
    engine::net::Form form{{"zone", "eu 1"}, {"account", "a&b"}, {"sign", "ff00"}};
    Run(NetworkHandler::Instance().PostWebRequest(server.Url("/ok"), form, outcome.Success(), outcome.Error()));
    Run(NetworkHandler::Instance().PostWebRequest(server.Url("/ok"), std::nullopt, outcome.Success(), outcome.Error()));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body, "zone=eu+1&account=a%26b&sign=ff00");
    EXPECT_EQ(requests[1].method, "POST");  // no data: still a POST, of an empty form
    EXPECT_EQ(requests[1].body, "");
    // Both posts share one Outcome, so two successes mean one for each.
    EXPECT_EQ(outcome.successes.size(), 2u);
}

TEST_F(NetworkHandlerTest, NoAnswerEndsInOneErrorAfterTheTimeout) {
    lifecycle_support::SilentServer silent;
    Outcome outcome;
    // Here the request's own timeout ends the routine, so the limit in StepUntil has to be longer
    // than that timeout.
    Run(NetworkHandler::Instance().GetWebRequest(silent.Url("/never"), outcome.Success(), outcome.Error()));
    EXPECT_TRUE(outcome.successes.empty());
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_NE(outcome.errors[0].find("timeout"), std::string::npos) << outcome.errors[0];
}

// The url is taken by value because the coroutine outlives the call that creates it; a reference
// to the caller's temporary could dangle. The flag is a pointer into the test, which waits in Run
// until the routine has ended.
engine::Routine AwaitWithThrowingCallback(bool* resumed, std::string url) {
    co_await NetworkHandler::Instance().GetWebRequest(
        std::move(url), [](std::string_view) { throw std::runtime_error("bad login body"); }, [](std::string_view) {});
    *resumed = true;
}

TEST_F(NetworkHandlerTest, AnExceptionInACallbackEndsTheAwaitingRoutine) {
    bool resumed = false;
    // A routine ended by an exception counts as done as well, so Run returns normally here.
    Run(AwaitWithThrowingCallback(&resumed, server.Url("/ok")));
    // The exception passes through co_await into the awaiting routine, so the line that sets the
    // flag is never reached.
    EXPECT_FALSE(resumed);
    EXPECT_EQ(log.TextsOf(LogSeverity::Exception), std::vector<std::string>{"bad login body"});
}

TEST_F(NetworkHandlerTest, AMissingCallbackFailsBeforeAnyRequest) {
    Outcome outcome;
    // The GET lacks its success callback and the POST its error callback, so each kind of request
    // and each of the two parameters is tried once.
    Run(NetworkHandler::Instance().GetWebRequest(server.Url("/ok"), nullptr, outcome.Error()));
    Run(NetworkHandler::Instance().PostWebRequest(server.Url("/ok"), std::nullopt, outcome.Success(), nullptr));
    // The failure is an exception in the routine, logged once per request. The callback that was
    // given is not called instead, as the empty lists below show.
    EXPECT_EQ(log.Of(LogSeverity::Exception).size(), 2u);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_TRUE(outcome.successes.empty());
}

}  // namespace
