#pragma once
// Loopback servers for the host's request tests: one that records every request and answers from a table,
// one that takes connections and never answers, and a port where nobody listens.
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lifecycle_support {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
};

struct CannedAnswer {
    int status = 200;
    std::string body;
};

class RecordingServer {
public:
    // Paths missing from `answers` get 200 with an empty body.
    explicit RecordingServer(std::map<std::string, CannedAnswer> answers = {});
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::string Url(const std::string& path) const;
    std::vector<SeenRequest> Requests() const;

private:
    void Serve(const httplib::Request& request, httplib::Response& response);

    std::map<std::string, CannedAnswer> _answers;
    httplib::Server _server;
    int _port = -1;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<SeenRequest> _requests;
};

// Listens without ever accepting: the kernel completes the connection, the request is sent, no byte comes back.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string Url(const std::string& path) const;

private:
    int _fd = -1;
    int _port = -1;
};

// A loopback port that was free a moment ago: connecting to it is refused.
int UnusedPort();

// The fields of an application/x-www-form-urlencoded body, in the order sent.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body);

}  // namespace lifecycle_support
