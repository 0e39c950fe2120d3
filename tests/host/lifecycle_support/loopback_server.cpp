/*
 * Gives tests real HTTP endpoints on the loopback interface without fixed port numbers.
 * RecordingServer binds in its constructor, answers from a thread of its own and stores each
 * request under a mutex, so a test can read the list while the server runs. SilentServer holds
 * only a listening socket. It shares BindLoopback with UnusedPort, which gives its socket up at
 * once. DecodeForm turns a recorded body back into fields for comparison.
 */
#include "tests/host/lifecycle_support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "engine/net/form.h"

namespace lifecycle_support {
namespace {

// Returns a bound socket that the caller must close, and writes the port only on success.
int BindLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

std::string LoopbackUrl(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace

RecordingServer::RecordingServer(std::map<std::string, CannedAnswer> answers) : _answers(std::move(answers)) {
    // The handler captures this, so the server must have stopped before any member is destroyed.
    auto serve = [this](const httplib::Request& request, httplib::Response& response) { Serve(request, response); };
    _server.Get(".*", serve);
    _server.Post(".*", serve);
    // One request per connection: a kept-alive idle connection would hold stop() for the keep-alive timeout.
    _server.set_keep_alive_max_count(1);
    // Binding happens here and not on the thread, so Url() has its port as soon as the constructor
    // returns.
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("cannot bind the loopback server");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // Connections made before the accept loop runs wait in the backlog; this only keeps stop() from racing it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!_server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RecordingServer::~RecordingServer() {
    // stop() makes listen_after_bind return, which lets join() finish. Joining first would wait
    // forever.
    _server.stop();
    _thread.join();
}

std::string RecordingServer::Url(const std::string& path) const {
    return LoopbackUrl(_port, path);
}

std::vector<SeenRequest> RecordingServer::Requests() const {
    // Requests are added on the server's threads, so the list is copied under the lock and the
    // caller's copy stays unchanged.
    std::lock_guard lock(_mutex);
    return _requests;
}

void RecordingServer::Serve(const httplib::Request& request, httplib::Response& response) {
    // Recorded before the answer goes out: once the client has its answer, the record is there.
    {
        std::lock_guard lock(_mutex);
        _requests.push_back({request.method, request.path, request.get_header_value("Content-Type"), request.body});
    }
    CannedAnswer answer;
    // The table is filled in the constructor and only read afterwards, so it needs no lock.
    if (auto it = _answers.find(request.path); it != _answers.end()) answer = it->second;
    response.status = answer.status;
    response.set_content(answer.body, "text/plain");
}

SilentServer::SilentServer() {
    _fd = BindLoopback(&_port);
    // A constructor that throws never gets its destructor run, so the socket is closed by hand on
    // this path.
    if (::listen(_fd, 16) != 0) {
        ::close(_fd);
        throw std::runtime_error("listen failed");
    }
}

SilentServer::~SilentServer() {
    ::close(_fd);
}

std::string SilentServer::Url(const std::string& path) const {
    return LoopbackUrl(_port, path);
}

int UnusedPort() {
    int port = -1;
    ::close(BindLoopback(&port));
    return port;
}

std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        // Without an equals sign the whole piece becomes the name and the value is empty: "a=1&b"
        // gives a with 1 and b with nothing.
        const size_t equals = pair.find('=');
        fields.emplace_back(engine::net::UnescapeUrl(pair.substr(0, equals)),
                            equals == std::string::npos ? "" : engine::net::UnescapeUrl(pair.substr(equals + 1)));
        // Skips the ampersand. A trailing one adds no field, but two in a row produce a field with
        // an empty name and value.
        start = end + 1;
    }
    return fields;
}

}  // namespace lifecycle_support
