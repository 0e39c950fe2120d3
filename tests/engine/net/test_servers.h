#pragma once
// Loopback servers for the HTTP client tests: a cpp-httplib server on a free port, and a raw-socket server
// that misbehaves on purpose.
#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine::net::testing {

class LoopbackServer {
public:
    // `server` may be an httplib::SSLServer; a plain httplib::Server by default.
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                            std::unique_ptr<httplib::Server> server = nullptr);
    ~LoopbackServer();
    int Port() const { return _port; }
    std::string Url(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> _server;
    int _port = -1;
    std::thread _thread;
};

enum class Fault {
    NeverAnswer,    // accepts, reads the request, never writes a byte
    Reset,          // reads the request, then closes with SO_LINGER 0: the client sees a TCP reset
    TruncatedBody,  // announces 100 body bytes, sends 10 and closes
};

class FaultServer {
public:
    explicit FaultServer(Fault fault);
    ~FaultServer();
    int Port() const { return _port; }
    std::string Url(const std::string& path) const;
    int Accepted() const { return _accepted.load(); }

private:
    void Run();
    void Serve(int fd);

    Fault _fault;
    int _listenFd = -1;
    int _port = -1;
    std::atomic<bool> _stop{false};
    std::atomic<int> _accepted{0};
    std::vector<int> _held;  // NeverAnswer connections, owned by the server thread
    std::thread _thread;
};

// A TLS server with a freshly made self-signed certificate for 127.0.0.1 (trusted by nobody).
std::unique_ptr<httplib::Server> MakeSelfSignedTlsServer();

// A loopback port with nothing listening on it (bound, then closed).
int UnusedPort();

}  // namespace engine::net::testing
