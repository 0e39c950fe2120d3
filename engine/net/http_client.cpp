/*
 * Turns an HttpRequest into a libcurl transfer and its outcome into an HttpOperation. Send checks
 * the request, builds a Transfer that holds what curl reads in place, and adds it to the multi
 * handle. DeliverCompletions lets curl run its callbacks, which write body, status line and
 * progress straight into the operation; when a transfer ends, Finish records the result and
 * Release detaches and frees the transfer. The map _transfers owns the running transfers, and
 * their references to the operations keep the raw pointers given to curl valid. Nothing here locks
 * the shared state.
 */
#include "engine/net/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "engine/core/log.h"

namespace engine::net {
namespace {

// The sixth redirect in a row ends the request with "Too many redirects".
constexpr long kMaxRedirects = 5;
// Connections kept per host: enough for parallel requests, few enough that a burst reuses them rather than
// opening one socket per request.
constexpr long kMaxHostConnections = 8;
// Longest part of a server's status line that is kept, in characters; the rest is cut, since the
// line can end up in Error().
constexpr size_t kMaxStatusLine = 120;

// Returns null for a status outside the table; StatusError then leaves the bare code, as in
// "HTTP/2 418".
const char* ReasonPhrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return nullptr;
    }
}

// "HTTP/1.1 404 Not Found" as the server sent it, or rebuilt when the server (or HTTP/2) gave no reason.
std::string StatusError(const std::string& statusLine, long status) {
    std::string text = statusLine.empty() ? "HTTP " + std::to_string(status) : statusLine;
    const std::string code = std::to_string(status);
    // A text that ends in the code has no reason yet: "HTTP/2 404" becomes "HTTP/2 404 Not Found",
    // while "HTTP/1.1 404 Nope" ends otherwise and keeps the server's own words.
    if (text.size() >= code.size() && text.compare(text.size() - code.size(), code.size(), code) == 0) {
        if (const char* reason = ReasonPhrase(status)) text += std::string(" ") + reason;
    }
    return text;
}

// Either sign is enough: the system error number, or curl's message when the number does not tell.
// The buffer must be a terminated string; it is searched here and its text is not passed on.
bool LooksLikeReset(long osErrno, const char* errorBuffer) {
    return osErrno == ECONNRESET || osErrno == EPIPE || std::strstr(errorBuffer, "reset") != nullptr ||
           std::strstr(errorBuffer, "Broken pipe") != nullptr;
}

// Our own wording: curl's error buffer can name hosts and paths, and a URL can carry keys in its query.
std::string DescribeFailure(CURLcode code, long osErrno, const char* errorBuffer) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            // The low-speed floor ends a transfer with the same code as the timeout.
            return std::strstr(errorBuffer, "too slow") != nullptr ? "Transfer too slow" : "Request timeout";
        case CURLE_COULDNT_CONNECT:
            return "Cannot connect to destination host";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Cannot resolve destination host";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "Cannot resolve proxy";
        case CURLE_RECV_ERROR:
            return LooksLikeReset(osErrno, errorBuffer) ? "Connection reset" : "Receive failure";
        case CURLE_SEND_ERROR:
            return LooksLikeReset(osErrno, errorBuffer) ? "Connection reset" : "Send failure";
        case CURLE_GOT_NOTHING:
            return "Empty reply from server";
        case CURLE_PARTIAL_FILE:
            return "Response body truncated";
        case CURLE_TOO_MANY_REDIRECTS:
            return "Too many redirects";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "Server certificate verification failed";
        case CURLE_SSL_CONNECT_ERROR:
            return "TLS handshake failed";
        case CURLE_SSL_CACERT_BADFILE:
            return "Cannot read trusted certificates";
        case CURLE_URL_MALFORMAT:
            return "Malformed URL";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Unsupported protocol";
        case CURLE_WEIRD_SERVER_REPLY:
            return "Malformed server reply";
        case CURLE_BAD_CONTENT_ENCODING:
            return "Bad content encoding";
        case CURLE_OUT_OF_MEMORY:
            return "Out of memory";
        case CURLE_ABORTED_BY_CALLBACK:
            return "Aborted";
        default:
            return curl_easy_strerror(code);  // fixed texts, no request data
    }
}

// Finds a lone CR or LF as well as the pair, so either one is enough to refuse a URL, a header or
// a content type.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// What one request needs while curl works on it. It lives on the heap and is not moved once set
// up, because curl keeps pointers to requestBody, errorBuffer and the header list. It must be out
// of the multi handle before it is destroyed.
struct HttpClient::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string requestBody;  // curl reads it in place: must live as long as the transfer
    std::shared_ptr<HttpOperation> operation;
    // Starts zeroed, so DescribeFailure can search it even when curl wrote no message.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The easy handle goes first because it still refers to the header list. Both may be null when
    // Send gives up early.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

void InitializeCurl() {
    static std::once_flag once;
    // A failure is logged and not tried again: the callable returned normally, so call_once counts
    // it as done.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) Log::Error("net: curl_global_init failed");
    });
}

// --- HttpOperation ---------------------------------------------------------------------------------------------

float HttpOperation::Progress() const {
    // Done means 1 even after a failure or an abort, so a progress bar ends full; use Succeeded()
    // for the outcome.
    if (_done) return 1.0f;
    if (_downloadTotal <= 0) return 0.0f;
    // 50 of 200 bytes gives 0.25. The clamp keeps the result within 0 to 1 when the server sends
    // more than it announced.
    const double fraction = _downloaded / _downloadTotal;
    return static_cast<float>(fraction < 0 ? 0 : fraction > 1 ? 1 : fraction);
}

void HttpOperation::Abort() {
    if (_done) return;
    if (_client) {
        // The client has to take the transfer out of curl first; it then calls Finish itself.
        _client->Abort(*this);
    } else {
        Finish(_status, true, "Aborted");
    }
}

// The single place where an operation becomes done. Clearing _client and _easy matters as the
// caller may keep the operation longer than the client or the curl handle exists. The body is left
// alone, so what has arrived stays readable.
void HttpOperation::Finish(long status, bool transportFailed, std::string error) {
    _client = nullptr;
    _easy = nullptr;
    _status = status;
    _transportFailed = transportFailed;
    _error = std::move(error);
    _done = true;
}

// --- HttpClient ------------------------------------------------------------------------------------------------

// Curl callbacks reach the operation's private fields through these.
struct HttpClientCallbacks {
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto& operation = *static_cast<HttpOperation*>(user);
        const size_t n = size * count;
        // With a limit of 10 and 8 bytes held, a chunk of 4 is refused whole (12 > 10), while a
        // chunk of 2 still fits. The flag lets DeliverCompletions tell this from other write
        // errors.
        if (operation._body.size() + n > operation._maxBodyBytes) {
            operation._tooLarge = true;
            return 0;  // curl ends the transfer with a write error
        }
        operation._body.append(data, n);
        return n;
    }

    // Curl hands over one header line per call. Status lines are used and other headers pass by
    // unread.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto& operation = *static_cast<HttpOperation*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response (after a redirect or a 1xx): what came before belongs to another answer.
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
                // A status line without a reason may end in a space; StatusError needs the code to
                // be the very last characters.
                line.remove_suffix(1);
            }
            operation._statusLine.clear();
            for (char c : line.substr(0, kMaxStatusLine)) {
                // Control characters and bytes outside ASCII become '?', so the error text stays
                // printable on one line.
                operation._statusLine += (c >= 0x20 && c < 0x7F) ? c : '?';
            }
            // Emptying the body here also makes the size limit count the new answer alone.
            operation._body.clear();
            operation._downloaded = 0;
            operation._downloadTotal = -1;
        }
        // Any other count would make curl end the transfer with a write error.
        return size * count;
    }

    static int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t) {
        auto& operation = *static_cast<HttpOperation*>(user);
        // Curl reports 0 for an unknown length; it is stored as -1 and Progress() then gives 0
        // until the request is done.
        operation._downloadTotal = downloadTotal > 0 ? static_cast<double>(downloadTotal) : -1;
        operation._downloaded = static_cast<double>(downloaded);
        // A nonzero result would abort the transfer.
        return 0;
    }
};

HttpClient::HttpClient() {
    InitializeCurl();
    _multi = curl_multi_init();
    if (!_multi) {
        // _multi stays null, and Send then answers each request with "HTTP client unavailable"
        // instead of calling curl.
        Log::Error("net: curl_multi_init failed");
        return;
    }
    // A ninth parallel request to the same host waits inside curl until a connection is free.
    curl_multi_setopt(_multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
}

// Order matters: handles leave the multi handle, then are freed with their transfers, and the
// multi handle goes last. Callers may still hold the operations, so Finish ends them and cuts
// their pointer to this client. Their status stays 0.
HttpClient::~HttpClient() {
    for (auto& [easy, transfer] : _transfers) {
        curl_multi_remove_handle(_multi, easy);
        transfer->operation->Finish(transfer->operation->_status, true, "Aborted");
    }
    _transfers.clear();
    if (_multi) curl_multi_cleanup(_multi);
}

HttpClient& HttpClient::Default() {
    static HttpClient client;
    return client;
}

std::shared_ptr<HttpOperation> HttpClient::Get(std::string url, double timeoutSeconds) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeoutSeconds = timeoutSeconds;
    return Send(std::move(request));
}

std::shared_ptr<HttpOperation> HttpClient::Post(std::string url, const Form& form, double timeoutSeconds) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = std::move(url);
    // The form is encoded now, so later changes to it do not reach this request.
    request.body = form.Encode();
    request.contentType = "application/x-www-form-urlencoded";
    request.timeoutSeconds = timeoutSeconds;
    return Send(std::move(request));
}

// Returns an operation in every case, not null. A request that cannot start comes back already
// done, with status 0 and an error, so callers handle it like a failure on the network.
std::shared_ptr<HttpOperation> HttpClient::Send(HttpRequest request) {
    // The constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<HttpOperation> operation(new HttpOperation());
    auto fail = [&](const char* error) {
        operation->Finish(0, true, error);
        return operation;
    };
    if (!_multi) return fail("HTTP client unavailable");
    if (request.url.empty() || HasLineBreak(request.url)) return fail("Malformed URL");

    // Owned from the start, so each early return below also frees the header list and the easy
    // handle.
    auto transfer = std::make_unique<Transfer>();
    transfer->operation = operation;
    transfer->requestBody = std::move(request.body);

    // Header values travel in the request only: a line break would let a value forge further headers.
    if (HasLineBreak(request.contentType)) return fail("Invalid request header");
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
            return fail("Invalid request header");
        }
        // "Name;" is curl's way to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        // Curl copies the text, so `line` may go out of scope; the returned pointer is the list's
        // head and must be stored back.
        transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    if (!request.contentType.empty()) {
        transfer->headers = curl_slist_append(transfer->headers, ("Content-Type: " + request.contentType).c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");

    CURL* easy = curl_easy_init();
    if (!easy) return fail("Cannot start request");
    transfer->easy = easy;

    // Curl copies the URL, unlike the body and the header list, so `request` may end with this
    // call.
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // timeouts must not raise signals in the host
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "gamehost");
    if (request.timeoutSeconds > 0) {
        const double ms = request.timeoutSeconds * 1000.0;
        // 0 would mean no limit to curl, so a tiny timeout is raised to 1 ms: 0.0004 s is 0.4 ms
        // and becomes 1.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(ms < 1 ? 1 : ms));
    }
    if (request.method == HttpMethod::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->requestBody.c_str());
        // The explicit size lets a body contain zero bytes; without it curl would measure the text
        // up to the first one.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->requestBody.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    // OnBody reads this limit, so it has to be set before the transfer runs; its default of 0
    // would refuse any body.
    operation->_maxBodyBytes = request.maxBodyBytes;
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    // The floor needs both numbers; with either at zero or below it stays off and only the timeout
    // can end a slow transfer.
    if (request.lowSpeedBytesPerSecond > 0 && request.lowSpeedSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpClientCallbacks::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, operation.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpClientCallbacks::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, operation.get());
    // Curl leaves progress reports off by default, and OnProgress would not be called.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpClientCallbacks::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, operation.get());

    // The operation and the map learn of the transfer after curl has accepted it, so a refused one
    // leaves no entry behind. Data starts to move when DeliverCompletions next runs.
    if (curl_multi_add_handle(_multi, easy) != CURLM_OK) return fail("Cannot start request");
    operation->_client = this;
    operation->_easy = easy;
    _transfers.emplace(easy, std::move(transfer));
    return operation;
}

void HttpClient::DeliverCompletions() {
    // Also covers a client without a multi handle, because Send adds no transfer to one.
    if (_transfers.empty()) return;
    int running = 0;
    curl_multi_perform(_multi, &running);

    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        // The handle and the result are copied out because the message is no longer valid once
        // Release removes the handle.
        const CURLcode result = message->data.result;
        auto found = _transfers.find(easy);
        if (found == _transfers.end()) continue;
        Transfer& transfer = *found->second;
        HttpOperation& operation = *transfer.operation;

        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
            // Checked ahead of the general texts: OnBody's refusal reaches this point as a plain
            // write error, and a too large announced length as its own code. The partial body is
            // dropped.
            const bool tooLarge = operation._tooLarge || result == CURLE_FILESIZE_EXCEEDED;
            if (tooLarge) operation._body.clear();
            operation.Finish(status, true,
                             tooLarge ? "Answer too large (over " + std::to_string(operation._maxBodyBytes) + " bytes)"
                                      : DescribeFailure(result, osErrno, transfer.errorBuffer));
        } else if (status >= 400) {
            // An answer did arrive, so this is not a transport failure: Succeeded() is false
            // through the status, and the server's error page stays in Body().
            operation.Finish(status, false, StatusError(operation._statusLine, status));
        } else if (status <= 0) {
            operation.Finish(status, true, "No HTTP answer");
        } else {
            operation.Finish(status, false, {});
        }
        // Comes last, as `transfer`, `operation` and the error buffer belong to the entry it
        // erases.
        Release(easy);
    }
}

void HttpClient::Abort(HttpOperation& operation) {
    auto found = _transfers.find(operation._easy);
    if (found == _transfers.end()) {
        operation.Finish(operation._status, true, "Aborted");
        return;
    }
    long status = 0;
    // Read before Release frees the handle. An abort after the headers can thus still report a
    // status such as 200, next to the error "Aborted".
    curl_easy_getinfo(found->second->easy, CURLINFO_RESPONSE_CODE, &status);
    // Keep the operation alive past Release: the transfer may hold the last reference.
    const std::shared_ptr<HttpOperation> keep = found->second->operation;
    Release(operation._easy);
    keep->Finish(status, true, "Aborted");
}

void HttpClient::Release(void* easy) {
    auto found = _transfers.find(easy);
    if (found == _transfers.end()) return;
    // The handle must leave the multi handle before the erase frees it.
    curl_multi_remove_handle(_multi, found->first);
    _transfers.erase(found);  // the Transfer frees the easy handle and the header list
}

}  // namespace engine::net
