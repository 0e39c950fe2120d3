/*
 * Runs HttpClient through whole requests over loopback sockets and checks what each finished
 * operation reports. The usual path is to start a server, send through the client, then pump
 * DeliverCompletions from the test thread by way of DriveUntil, Finish or DriveFor until the
 * operation is done, and only then read its status, body and error. LoopbackServer plays a working
 * peer whose handlers are given per test, while FaultServer stays silent, resets or stops short.
 * An abort, a refused header and the destruction of the client are the cases expected to finish an
 * operation without that pumping.
 */
#include "engine/net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/net/test_servers.h"

namespace engine::net {
namespace {

using namespace std::chrono_literals;
using testing::Fault;
using testing::FaultServer;
using testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Frames of the host loop: deliver completions, then a short pause, until `done` or the guard expires.
bool DriveUntil(HttpClient& client, const std::function<bool()>& done, std::chrono::milliseconds guard = 10s) {
    const auto deadline = Clock::now() + guard;
    // The condition is tested before the deadline, so an operation that finishes in the last
    // delivery still counts as done even if the guard ran out during the pause. An already
    // finished operation returns true without any delivery.
    while (!done()) {
        // The guard only keeps a broken client from hanging the test run. It is separate from the
        // request's own timeout and has to be longer than it, or the test would give up before the
        // client reports the failure.
        if (Clock::now() > deadline) return false;
        client.DeliverCompletions();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Waits for a single operation. False means that the guard expired, so callers wrap it in
// ASSERT_TRUE and never go on to read results of an unfinished operation.
bool Finish(HttpClient& client, const std::shared_ptr<HttpOperation>& operation,
            std::chrono::milliseconds guard = 10s) {
    return DriveUntil(
        client, [&] { return operation->IsDone(); }, guard);
}

// Pumps for a fixed time without looking at any operation. Tests use it to let a request get under
// way, or to show that a result already reported does not change when more completions are
// delivered.
void DriveFor(HttpClient& client, std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        client.DeliverCompletions();
        std::this_thread::sleep_for(2ms);
    }
}

// What a handler saw, read by the test thread after the response arrived.
struct Seen {
    // Handlers run on the server's threads, so both they and the test body take this lock before
    // touching the other fields. A Seen is declared before the server whose handlers refer to it,
    // so it outlives them.
    std::mutex mutex;
    std::string method, body, contentType, contentLength, custom;
    std::multimap<std::string, std::string> params;
    int requests = 0;
};

TEST(HttpClient, GetReturnsTheBodyAsText) {
    // The server is declared before the client, so the client is destroyed first and can drop its
    // kept-alive connections before the server's destructor waits for its thread.
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/hello",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("hello, world", "text/plain"); });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/hello"));
    // Nothing has been delivered yet, so the operation must still be open and counted in flight,
    // however fast the server answered.
    EXPECT_FALSE(op->IsDone());
    EXPECT_EQ(client.InFlight(), 1u);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(op->Status(), 200);
    EXPECT_EQ(op->Body(), "hello, world");
    EXPECT_EQ(op->Error(), "");
    EXPECT_FLOAT_EQ(op->Progress(), 1.0f);
    EXPECT_EQ(client.InFlight(), 0u);
}

TEST(HttpClient, NotFoundWithBodyIsAnErrorThatKeepsTheBody) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/missing"));
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 404);
    // The error for an HTTP failure is the status line itself. The body is kept beside it, so a
    // caller can still read what the server had to say about the failure.
    EXPECT_EQ(op->Error(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(op->Body(), "no such thing");
}

TEST(HttpClient, ServerErrorIsAnError) {
    LoopbackServer server([](httplib::Server& s) {
        // The handler sets only a status and no body, so the error text has to come from the
        // status line alone.
        s.Post("/fail", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    });
    HttpClient client;
    auto op = client.Post(server.Url("/fail"), Form{{"a", "1"}});
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 500);
    EXPECT_EQ(op->Error(), "HTTP/1.1 500 Internal Server Error");
}

// An empty body must not be mistaken for a missing answer: status 200 decides, and the error stays
// empty.
TEST(HttpClient, EmptyOkIsASuccessWithAnEmptyBody) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/empty"));
    ASSERT_TRUE(Finish(client, op));
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(op->Status(), 200);
    EXPECT_EQ(op->Body(), "");
    EXPECT_EQ(op->Error(), "");
}

TEST(HttpClient, BodyThatIsNotJsonComesBackAsText) {
    // The opening brace and the "502" in the text are bait: a client that tried to parse the body
    // or looked for a status in it would stumble, while this one must hand it back byte for byte.
    const std::string page = "<html><body>502 upstream {not json</body></html>\n";
    LoopbackServer server([&](httplib::Server& s) {
        s.Post("/api", [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    });
    HttpClient client;
    auto op = client.Post(server.Url("/api"), Form{{"q", "1"}});
    ASSERT_TRUE(Finish(client, op));
    EXPECT_TRUE(op->Succeeded());  // parsing is the caller's business
    EXPECT_EQ(op->Body(), page);
}

TEST(HttpClient, BinaryBytesArriveUnchanged) {
    std::string bytes;
    // Covers each byte value once, starting with 0. Code that treated the body as a C string would
    // stop at the very first byte, and any newline or charset conversion would change the values
    // 10, 13 or those from 128 up.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/bin", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(bytes, "application/octet-stream");
        });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/bin"));
    ASSERT_TRUE(Finish(client, op));
    EXPECT_EQ(op->Body(), bytes);
}

TEST(HttpClient, NoAnswerFailsOnceAtTheDefaultFiveSecondTimeout) {
    FaultServer server(Fault::NeverAnswer);
    HttpClient client;
    // The clock starts before the request is sent, so the measured time cannot come out shorter
    // than the client's own wait. The lower bound of 4900 ms leaves 100 ms of slack for timer
    // rounding, and the guard of 15 s leaves room above the 5 s.
    const auto start = Clock::now();
    auto op = client.Get(server.Url("/silent"));  // default timeout: 5 s
    ASSERT_TRUE(Finish(client, op, 15s));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 0);
    EXPECT_EQ(op->Error(), "Request timeout");
    // Nothing more happens afterwards: no retry, no late success.
    DriveFor(client, 300ms);
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Error(), "Request timeout");
    EXPECT_EQ(client.InFlight(), 0u);
    // A retry on a new connection would have raised this to 2.
    EXPECT_EQ(server.Accepted(), 1);
}

TEST(HttpClient, NoAnswerFailsAtAShortTimeout) {
    FaultServer server(Fault::NeverAnswer);
    HttpClient client;
    // The last argument is the timeout in seconds, so 0.3 is 300 ms. This also takes the POST
    // path, whereas the default-timeout test uses GET.
    auto op = client.Post(server.Url("/silent"), Form{{"k", "v"}}, 0.3);
    ASSERT_TRUE(Finish(client, op, 5s));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 0);
    EXPECT_EQ(op->Error(), "Request timeout");
}

TEST(HttpClient, SlowAnswerWithinTheTimeoutSucceeds) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // 300 ms of silence is well inside the 3 s limit, so a pause before the first byte
            // must not count as a failure by itself.
            std::this_thread::sleep_for(300ms);
            res.set_content("late but fine", "text/plain");
        });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/slow"), 3.0);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(op->Body(), "late but fine");
}

TEST(HttpClient, SlowAnswerPastTheTimeoutFails) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/slower", [](const httplib::Request&, httplib::Response& res) {
            // The handler sleeps four times as long as the 0.2 s limit, so the timeout comes first
            // by a wide margin. The server's destructor still waits for this handler, which keeps
            // the test running for about the full 800 ms.
            std::this_thread::sleep_for(800ms);
            res.set_content("too late", "text/plain");
        });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/slower"), 0.2);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Error(), "Request timeout");
}

// Two ways to exceed a cap of 1000 bytes, and one answer that just fits. "/declared" announces
// 4096 bytes up front, "/chunked" sends 8 blocks of 1024, 8192 in all, without announcing a size,
// and "/small" sends exactly 1000. The last must succeed, so the limit is inclusive: a check with
// >= in place of > would fail here.
TEST(HttpClient, AnswersOverTheSizeCapFailWithoutKeepingTheBody) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/declared", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'd'), "text/plain");
        });
        // No Content-Length: the cap must hold while the bytes arrive.
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                const std::string block(1024, 'c');
                for (int i = 0; i < 8; ++i) sink.write(block.data(), block.size());
                sink.done();
                return true;
            });
        });
        s.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1000, 's'), "text/plain");
        });
    });
    HttpClient client;
    for (const char* path : {"/declared", "/chunked"}) {
        HttpRequest request;
        request.url = server.Url(path);
        request.maxBodyBytes = 1000;
        auto op = client.Send(request);
        ASSERT_TRUE(Finish(client, op)) << path;
        EXPECT_FALSE(op->Succeeded()) << path;
        EXPECT_EQ(op->Error(), "Answer too large (over 1000 bytes)") << path;
        // Bytes taken in before the cap was hit must be dropped too, so a caller never sees part
        // of an answer that was refused.
        EXPECT_TRUE(op->Body().empty()) << path;
    }
    HttpRequest exact;
    exact.url = server.Url("/small");
    exact.maxBodyBytes = 1000;
    auto op = client.Send(exact);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_TRUE(op->Succeeded()) << op->Error();
    EXPECT_EQ(op->Body().size(), 1000u);
}

TEST(HttpClient, ADrippingAnswerFailsAtTheSpeedFloorEvenWithoutATimeout) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                // One byte per 100 ms is about 10 bytes per second, a tenth of the floor of 100
                // set below. Forty rounds last about 4 s, well past the 1 s window, so the floor
                // must act before the answer ends on its own. The is_writable check lets the
                // handler stop early once the client has hung up, instead of holding up the
                // server's shutdown.
                for (int i = 0; i < 40 && sink.is_writable(); ++i) {
                    sink.write("x", 1);
                    std::this_thread::sleep_for(100ms);
                }
                sink.done();
                return true;
            });
        });
    });
    HttpClient client;
    HttpRequest request;
    request.url = server.Url("/drip");
    request.timeoutSeconds = 0;  // no overall limit: only the floor can end it
    request.lowSpeedBytesPerSecond = 100;
    request.lowSpeedSeconds = 1;
    auto op = client.Send(request);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Error(), "Transfer too slow");
}

TEST(HttpClient, ResetConnectionIsAnError) {
    FaultServer server(Fault::Reset);
    HttpClient client;
    auto op = client.Get(server.Url("/reset"), 3.0);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 0);
    // Status 0 together with this text tells a broken connection from an HTTP failure, which would
    // carry a status and a status line.
    EXPECT_EQ(op->Error(), "Connection reset");
}

TEST(HttpClient, TruncatedBodyIsAnError) {
    FaultServer server(Fault::TruncatedBody);
    HttpClient client;
    auto op = client.Get(server.Url("/short"), 3.0);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 200);  // the server did answer, then broke off
    // The server announces 100 bytes and sends 10. Success therefore cannot rest on the status
    // alone: the 200 is kept, but the length has to match as well.
    EXPECT_EQ(op->Error(), "Response body truncated");
}

TEST(HttpClient, ConnectionRefusedIsAnError) {
    HttpClient client;
    auto op = client.Get("http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/x", 3.0);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 0);
    EXPECT_EQ(op->Error(), "Cannot connect to destination host");
}

// Puts the same marker into the query and the form of three requests that fail in different ways:
// refused connection, HTTP 403 and timeout. Error texts tend to end up in logs, so neither the
// marker nor the parameter name "key=" may appear in any of them.
TEST(HttpClient, ErrorsNeverCarryTheQueryOrTheBody) {
    LoopbackServer server([](httplib::Server& s) {
        s.Post("/denied", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    });
    HttpClient client;
    const std::string secret = "s3cr3tK3y";
    auto refused = client.Post("http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/p?key=" + secret,
                               Form{{"token", secret}}, 3.0);
    auto denied = client.Post(server.Url("/denied?key=" + secret), Form{{"token", secret}}, 3.0);
    FaultServer silent(Fault::NeverAnswer);
    auto timedOut = client.Post(silent.Url("/t?key=" + secret), Form{{"token", secret}}, 0.2);
    // All three are pumped together because one client serves them, and each call of
    // DeliverCompletions may finish any of them.
    ASSERT_TRUE(DriveUntil(client, [&] { return refused->IsDone() && denied->IsDone() && timedOut->IsDone(); }));
    for (const auto& op : {refused, denied, timedOut}) {
        EXPECT_FALSE(op->Succeeded());
        EXPECT_FALSE(op->Error().empty());
        EXPECT_EQ(op->Error().find(secret), std::string::npos) << op->Error();
        EXPECT_EQ(op->Error().find("key="), std::string::npos) << op->Error();
    }
    EXPECT_EQ(denied->Error(), "HTTP/1.1 403 Forbidden");
}

TEST(HttpClient, ManyRequestsInFlightAllComplete) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/n", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("n=" + req.get_param_value("i"), "text/plain");
        });
        s.Post("/n", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("posted " + req.get_param_value("i"), "text/plain");
        });
    });
    HttpClient client;
    constexpr int kCount = 50;
    std::vector<std::shared_ptr<HttpOperation>> ops;
    for (int i = 0; i < kCount; ++i) {
        if (i % 2 == 0) {
            // The number travels in the query for even i and in the form body for odd i. The
            // handlers echo it, so an answer handed to the wrong operation shows up as a wrong
            // number.
            ops.push_back(client.Get(server.Url("/n?i=" + std::to_string(i))));
        } else {
            ops.push_back(client.Post(server.Url("/n"), Form{{"i", std::to_string(i)}}));
        }
    }
    // Holds even if some answers are already in, since no completion has been delivered since the
    // first send.
    EXPECT_EQ(client.InFlight(), static_cast<size_t>(kCount));
    ASSERT_TRUE(DriveUntil(
        client,
        [&] {
            for (const auto& op : ops) {
                if (!op->IsDone()) return false;
            }
            return true;
        },
        30s));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(ops[i]->Succeeded()) << i << ": " << ops[i]->Error();
        // For example, operation 4 must hold "n=4" and operation 5 "posted 5".
        EXPECT_EQ(ops[i]->Body(), (i % 2 == 0 ? "n=" : "posted ") + std::to_string(i));
    }
    EXPECT_EQ(client.InFlight(), 0u);
}

TEST(HttpClient, PostSendsFieldsInOrderAsUtf8FormEncoding) {
    Seen seen;
    LoopbackServer server([&](httplib::Server& s) {
        s.Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            seen.method = req.method;
            seen.body = req.body;
            seen.contentType = req.get_header_value("Content-Type");
            seen.params = req.params;
            res.set_content("ok", "text/plain");
        });
    });
    HttpClient client;
    // The keys are deliberately not in alphabetical order, so a client that sorted them would be
    // caught. The values cover a space, two-byte and three-byte UTF-8 characters, and the
    // characters that have a meaning of their own in a form body.
    Form form{{"zeta", "1"}, {"alpha", "two words"}, {"name", "Zoë"}, {"city", "東京"}, {"sym", "a+b&c=d"}};
    auto op = client.Post(server.Url("/form"), form);
    ASSERT_TRUE(Finish(client, op));
    ASSERT_TRUE(op->Succeeded()) << op->Error();
    // Declared after the server, so the lock is released before the server is shut down at the end
    // of the test.
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    // A space becomes "+", so a real "+" has to be sent as %2B, and "&" and "=" inside a value as
    // %26 and %3D, or the server would split the field. Other text is escaped byte by byte: "ë" is
    // C3 AB in UTF-8 and becomes %C3%AB.
    EXPECT_EQ(seen.body, "zeta=1&alpha=two+words&name=Zo%C3%AB&city=%E6%9D%B1%E4%BA%AC&sym=a%2Bb%26c%3Dd");
    const std::multimap<std::string, std::string> expected{
        {"zeta", "1"}, {"alpha", "two words"}, {"name", "Zoë"}, {"city", "東京"}, {"sym", "a+b&c=d"}};
    // Shows that the server decodes the same values again. A multimap orders by key, so this
    // comparison says nothing about the order of the fields; the one on the raw body does that.
    EXPECT_EQ(seen.params, expected);
}

TEST(HttpClient, EmptyFormStillPostsAnEmptyBody) {
    Seen seen;
    LoopbackServer server([&](httplib::Server& s) {
        s.Post("/empty", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            seen.method = req.method;
            seen.body = req.body;
            seen.contentType = req.get_header_value("Content-Type");
            seen.contentLength = req.get_header_value("Content-Length");
            res.set_content("ok", "text/plain");
        });
    });
    HttpClient client;
    auto op = client.Post(server.Url("/empty"), Form{});
    ASSERT_TRUE(Finish(client, op));
    ASSERT_TRUE(op->Succeeded()) << op->Error();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "");
    // The explicit zero matters: a POST without a Content-Length leaves the server to guess
    // whether a body follows.
    EXPECT_EQ(seen.contentLength, "0");
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
}

TEST(HttpClient, SendCarriesMethodBodyContentTypeAndHeaders) {
    Seen seen;
    LoopbackServer server([&](httplib::Server& s) {
        s.Post("/raw", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            seen.body = req.body;
            seen.contentType = req.get_header_value("Content-Type");
            seen.custom = req.get_header_value("X-Game-Token");
            res.set_content("{}", "application/json");
        });
    });
    HttpClient client;
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = server.Url("/raw");
    request.body = R"({"a":1})";
    request.contentType = "application/json";
    request.headers = {{"X-Game-Token", "abc"}};
    auto op = client.Send(request);
    ASSERT_TRUE(Finish(client, op));
    ASSERT_TRUE(op->Succeeded()) << op->Error();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.body, R"({"a":1})");
    EXPECT_EQ(seen.contentType, "application/json");
    EXPECT_EQ(seen.custom, "abc");
}

TEST(HttpClient, HeaderWithALineBreakIsRefused) {
    HttpClient client;
    HttpRequest request;
    request.url = "http://127.0.0.1:1/";
    // Written out as is, this value would end its own header line and add a second header,
    // X-Injected, to the request.
    request.headers = {{"X-A", "1\r\nX-Injected: 2"}};
    auto op = client.Send(request);
    // Checked without any pumping: the refusal has to be complete when Send returns, and the
    // operation must never count as in flight.
    EXPECT_TRUE(op->IsDone());
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Error(), "Invalid request header");
    EXPECT_EQ(client.InFlight(), 0u);
}

TEST(HttpClient, UnsupportedSchemeIsAnError) {
    HttpClient client;
    // The URL names a local file, so the empty body matters as much as the error: the client must
    // not read from disk just because a URL asks for it.
    auto op = client.Get("file:///etc/passwd", 1.0);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Body(), "");
    EXPECT_EQ(op->Error(), "Unsupported protocol");
}

TEST(HttpClient, FollowsRedirectsUpToFive) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            // "/hop/n" takes exactly n redirects to reach "/final". From 5 the path is 4, 3, 2, 1,
            // final, which is five redirects and allowed; starting from 6 needs one more and must
            // fail.
            res.set_redirect(n <= 1 ? "/final" : "/hop/" + std::to_string(n - 1));
            res.set_content("moved", "text/plain");
        });
    });
    HttpClient client;
    auto five = client.Get(server.Url("/hop/5"));
    auto six = client.Get(server.Url("/hop/6"));
    ASSERT_TRUE(DriveUntil(client, [&] { return five->IsDone() && six->IsDone(); }));
    EXPECT_TRUE(five->Succeeded()) << five->Error();
    // Each redirect carries the body "moved", so this also shows that the bodies of intermediate
    // answers do not leak into the final one.
    EXPECT_EQ(five->Body(), "here");
    EXPECT_FALSE(six->Succeeded());
    EXPECT_EQ(six->Error(), "Too many redirects");
}

TEST(HttpClient, ProgressRisesToOne) {
    const std::string big(512 * 1024, 'x');
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(big, "application/octet-stream");
        });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/big"));
    float last = 0.0f;
    bool monotonic = true;
    // The condition doubles as a sampler that runs before each delivery. It reads the progress
    // before it asks IsDone, so the value at completion is checked against the earlier ones too.
    ASSERT_TRUE(DriveUntil(client, [&] {
        const float p = op->Progress();
        if (p < last || p < 0.0f || p > 1.0f) monotonic = false;
        last = p;
        return op->IsDone();
    }));
    EXPECT_TRUE(monotonic);
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(op->Body().size(), big.size());
    EXPECT_FLOAT_EQ(op->Progress(), 1.0f);
}

TEST(HttpClient, AbortEndsTheRequestAtOnce) {
    FaultServer server(Fault::NeverAnswer);
    HttpClient client;
    auto op = client.Get(server.Url("/silent"));
    DriveFor(client, 100ms);
    ASSERT_FALSE(op->IsDone());
    op->Abort();
    // No delivery between Abort and this check: the abort must take effect inside the call, and
    // the request must leave the in-flight count at once.
    EXPECT_TRUE(op->IsDone());
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Error(), "Aborted");
    EXPECT_EQ(client.InFlight(), 0u);
    op->Abort();  // a second abort changes nothing
    EXPECT_EQ(op->Error(), "Aborted");
    // Late events from the cancelled transfer may still turn up here and must not replace the
    // "Aborted" result.
    DriveFor(client, 50ms);
    EXPECT_EQ(op->Error(), "Aborted");
}

TEST(HttpClient, AbortAfterCompletionChangesNothing) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    });
    HttpClient client;
    auto op = client.Get(server.Url("/ok"));
    ASSERT_TRUE(Finish(client, op));
    op->Abort();
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(op->Body(), "ok");
}

TEST(HttpClient, DroppingTheCallersReferenceIsSafe) {
    Seen seen;
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/fire", [&](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            ++seen.requests;
            res.set_content("ok", "text/plain");
        });
    });
    FaultServer silent(Fault::NeverAnswer);
    HttpClient client;
    client.Get(server.Url("/fire"));        // never held
    client.Get(silent.Url("/never"), 0.2);  // never held, ends at its timeout
    auto held = client.Get(server.Url("/fire"));
    held.reset();  // dropped while in flight
    // With no operation left to ask, the in-flight count is the only sign that all three requests
    // have ended.
    ASSERT_TRUE(DriveUntil(client, [&] { return client.InFlight() == 0; }));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.requests, 2);  // the transfers still ran to their end
}

TEST(HttpClient, DestroyingTheClientWithRequestsInFlightAbortsThem) {
    FaultServer silent(Fault::NeverAnswer);
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(200ms);
            res.set_content("late", "text/plain");
        });
    });
    // Held by pointer so that the client can be destroyed in the middle of the test while the
    // operations live on.
    auto client = std::make_unique<HttpClient>();
    auto a = client->Get(silent.Url("/a"));
    auto b = client->Get(server.Url("/slow"));
    auto neverDriven = client->Get(silent.Url("/c"));
    client->Get(silent.Url("/dropped"));
    // Pumps for ten rounds and then only waits for ten more, so the client is destroyed after a
    // stretch in which nothing was delivered. The whole loop is meant to take about 40 ms, well
    // under the 200 ms of "/slow", so none of the requests has an answer by then.
    for (int i = 0; i < 20; ++i) {
        if (i < 10) client->DeliverCompletions();
        std::this_thread::sleep_for(2ms);
    }
    client.reset();
    for (const auto& op : {a, b, neverDriven}) {
        EXPECT_TRUE(op->IsDone());
        EXPECT_FALSE(op->Succeeded());
        EXPECT_EQ(op->Error(), "Aborted");
        op->Abort();  // the client is gone: must be harmless
    }
}

TEST(HttpClient, ReusesConnectionsForSequentialRequests) {
    std::mutex mutex;
    std::set<int> ports;
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/who", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // Each TCP connection has its own client port, so the number of different ports is the
            // number of connections opened.
            ports.insert(req.remote_port);
            res.set_content("ok", "text/plain");
        });
    });
    HttpClient client;
    for (int i = 0; i < 5; ++i) {
        // Each request finishes before the next one starts. Overlapping requests could rightly
        // open more than one connection.
        auto op = client.Get(server.Url("/who"));
        ASSERT_TRUE(Finish(client, op));
        ASSERT_TRUE(op->Succeeded());
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(ports.size(), 1u);  // one connection served all five
}

TEST(HttpClient, DefaultIsOneProcessWideClient) {
    LoopbackServer server([](httplib::Server& s) {
        // The process-wide client outlives this server: no idle keep-alive connection may hold its shutdown.
        s.set_keep_alive_max_count(1);
        s.Get("/d", [](const httplib::Request&, httplib::Response& res) { res.set_content("d", "text/plain"); });
    });
    HttpClient& client = HttpClient::Default();
    // Comparing addresses shows that both calls return the same object, not two equal ones.
    EXPECT_EQ(&client, &HttpClient::Default());
    auto op = client.Get(server.Url("/d"));
    ASSERT_TRUE(Finish(client, op));
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(op->Body(), "d");
}

TEST(HttpClient, HttpsRefusesAnUntrustedCertificate) {
    LoopbackServer server(
        [](httplib::Server& s) {
            s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("tls", "text/plain"); });
        },
        testing::MakeSelfSignedTlsServer());
    HttpClient client;
    // Built by hand because Url() always gives an "http" address. The certificate names this very
    // host and is within its dates, so the missing trust in its issuer is what is left to make the
    // check fail.
    auto op = client.Get("https://127.0.0.1:" + std::to_string(server.Port()) + "/", 3.0);
    ASSERT_TRUE(Finish(client, op));
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(op->Status(), 0);
    EXPECT_EQ(op->Body(), "");
    EXPECT_EQ(op->Error(), "Server certificate verification failed");
}

}  // namespace
}  // namespace engine::net
