/*
 * Runs one form POST or GET and turns its outcome into a call of either success or error. Both
 * public routines check their callbacks, build a request with the shared timeout and size limit,
 * and hand the sent operation to Finish, which waits for it, picks the callback and logs a failure
 * if asked. DescribeFailedRequest writes that log line, with the address shortened by
 * AddressWithoutQuery.
 */
#include "host/network/network_handler.h"

#include <stdexcept>

#include "engine/net/http_client.h"
#include "host/boot/log_util.h"

namespace Network {

namespace {

// Bounds of the reason logged for a failed request: the server's error text is cut here.
constexpr size_t kLoggedErrorTextBytes = 300;

// Holds the operation and its own method and address while it waits, because the log line needs
// them after the request is done.
engine::Routine Finish(std::shared_ptr<engine::net::HttpOperation> request, std::string method, std::string url,
                       NetworkHandler::Callback success, NetworkHandler::Callback error,
                       NetworkHandler::FailureLog failureLog = NetworkHandler::FailureLog::Warning) {
    co_await request;
    if (request->Succeeded()) {
        success(request->Body());
        co_return;
    }
    if (failureLog == NetworkHandler::FailureLog::Warning)
        LogUtil::Warning(DescribeFailedRequest(method, url, request->Status(), request->Error(), request->Body()));
    // The callback gets only the operation's error text; the status and the server's reason go to
    // the log line alone.
    error(request->Error());
}

void Require(const NetworkHandler::Callback& success, const NetworkHandler::Callback& error) {
    if (!success || !error) throw std::invalid_argument("NetworkHandler needs both a success and an error callback");
}

}  // namespace

std::string AddressWithoutQuery(std::string_view url) {
    // Without ? or # the search gives npos and substr keeps the whole address.
    url = url.substr(0, url.find_first_of("?#"));
    // Credentials in the address are not for the log either.
    const size_t scheme = url.find("://");
    const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t at = url.find('@', hostStart);
    const size_t slash = url.find('/', hostStart);
    // An @ ends credentials only when it comes before the first slash: user:pw@host/a loses its
    // first 8 characters, while host/a@b stays as it is.
    if (at != std::string_view::npos && (slash == std::string_view::npos || at < slash))
        return std::string(url.substr(0, hostStart)) + std::string(url.substr(at + 1));
    return std::string(url);
}

std::string DescribeFailedRequest(std::string_view method, std::string_view url, long status,
                                  std::string_view error, std::string_view body) {
    std::string text = std::string(method) + " " + AddressWithoutQuery(url) + " failed: ";
    // A transport error wins over the status; with no error text and status 0 the line says "no
    // answer".
    text += error.empty() ? (status > 0 ? "HTTP " + std::to_string(status) : std::string("no answer")) : error;
    if (status >= 400 && !body.empty()) {
        // The server's own reason, on one line and bounded; the bodies of successful answers are never logged.
        std::string reason;
        for (char c : body.substr(0, kLoggedErrorTextBytes)) reason += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
        while (!reason.empty() && reason.back() == ' ') reason.pop_back();
        // Judged by the full body, after trailing blanks are gone: a 450-byte text gives at most
        // 300 bytes and then "...". A short body of blanks alone leaves reason empty and adds
        // nothing.
        if (body.size() > kLoggedErrorTextBytes) reason += "...";
        if (!reason.empty()) text += " (server: " + reason + ")";
    }
    return text;
}

engine::Routine NetworkHandler::PostWebRequest(std::string url, std::optional<engine::net::Form> data, Callback success,
                                               Callback error, FailureLog failureLog) {
    // Checked before anything is sent, so Finish can call either callback without testing it.
    Require(success, error);
    engine::net::Form form = data ? std::move(*data) : engine::net::Form{};
    engine::net::HttpRequest request;
    request.method = engine::net::HttpMethod::Post;
    // Copied, not moved, because Finish still needs url for the log line.
    request.url = url;
    request.body = form.Encode();
    request.contentType = "application/x-www-form-urlencoded";
    request.timeoutSeconds = kTimeoutSeconds;
    request.maxBodyBytes = kMaxAnswerBytes;
    co_await Finish(engine::net::HttpClient::Default().Send(std::move(request)), std::string("POST"), std::move(url),
                    std::move(success), std::move(error), failureLog);
}

engine::Routine NetworkHandler::GetWebRequest(std::string url, Callback success, Callback error) {
    Require(success, error);
    engine::net::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kTimeoutSeconds;
    request.maxBodyBytes = kMaxAnswerBytes;
    co_await Finish(engine::net::HttpClient::Default().Send(std::move(request)), std::string("GET"), std::move(url),
                    std::move(success), std::move(error));
}

}  // namespace Network
