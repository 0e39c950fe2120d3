#pragma once
// HTTP client on libcurl's multi interface. Everything runs on the main thread: Send() queues a transfer,
// DeliverCompletions() (once per frame) drives every transfer without blocking and finishes the ended ones.
// TLS peer and host verification are always on; up to 5 redirects (http/https only) are followed.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/frame_service.h"
#include "engine/net/form.h"

namespace engine::net {

enum class HttpMethod { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::string body;         // sent for Post (an empty body is still a POST, with Content-Length: 0)
    std::string contentType;  // "Content-Type" header when not empty
    std::vector<std::pair<std::string, std::string>> headers;
    double timeoutSeconds = 5.0;  // whole transfer, connection included; <= 0: no limit
    // Answers are kept in memory: one larger than this fails with "Answer too large" (at once when its
    // Content-Length says so, else at the first byte over).
    size_t maxBodyBytes = 64u << 20;
    // A transfer slower than this many bytes per second over `lowSpeedSeconds` fails with "Transfer too
    // slow", whatever its timeout: a server that drips must still end in an error the player sees.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 15;
};

class HttpClient;
struct HttpClientCallbacks;

// curl_global_init, once per process (every HttpClient calls it; other curl users in the engine may too).
void InitializeCurl();

// One request, shared by the client (until it ends) and the caller. Dropping the caller's reference does not
// stop the transfer; Abort() does.
class HttpOperation : public engine::AsyncOperation {
public:
    bool IsDone() const override { return _done; }
    float Progress() const override;  // download fraction when the length is known, 1 when done

    bool Succeeded() const { return _done && !_transportFailed && _status > 0 && _status < 400; }
    long Status() const { return _status; }  // 0 when no HTTP answer
    const std::string& Body() const { return _body; }
    // Why !Succeeded(): "HTTP/1.1 404 Not Found", "Request timeout", "Connection reset", "Aborted", ...
    // Never holds the URL, the query or the request body. Empty while running and on success.
    const std::string& Error() const { return _error; }

    // Ends the request now with the error "Aborted" (nothing when already done).
    void Abort();

private:
    friend class HttpClient;
    friend struct HttpClientCallbacks;

    HttpOperation() = default;
    void Finish(long status, bool transportFailed, std::string error);

    HttpClient* _client = nullptr;  // null once the client has let go of the request
    void* _easy = nullptr;          // the client's CURL* for this request while it runs
    bool _done = false;
    bool _transportFailed = false;
    bool _tooLarge = false;
    size_t _maxBodyBytes = 0;
    long _status = 0;
    double _downloaded = 0;
    double _downloadTotal = -1;  // unknown
    std::string _statusLine;     // of the last response seen ("HTTP/1.1 404 Not Found")
    std::string _body;
    std::string _error;
};

class HttpClient : public engine::FrameService {
public:
    HttpClient();
    ~HttpClient() override;  // requests still in flight end with "Aborted"
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::shared_ptr<HttpOperation> Send(HttpRequest request);
    // POST of form.Encode() as application/x-www-form-urlencoded.
    std::shared_ptr<HttpOperation> Post(std::string url, const Form& form, double timeoutSeconds = 5.0);
    std::shared_ptr<HttpOperation> Get(std::string url, double timeoutSeconds = 5.0);

    void DeliverCompletions() override;
    size_t InFlight() const { return _transfers.size(); }

    static HttpClient& Default();  // the process-wide client the host uses

private:
    friend class HttpOperation;
    struct Transfer;

    void Abort(HttpOperation& operation);
    void Release(void* easy);  // removes the transfer from the multi handle and frees it

    void* _multi = nullptr;                                           // CURLM*
    std::unordered_map<void*, std::unique_ptr<Transfer>> _transfers;  // by CURL* easy handle
};

}  // namespace engine::net
