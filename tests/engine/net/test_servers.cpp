/*
 * Provides the two kinds of server the HTTP client tests talk to, each on a port chosen by the
 * kernel and served from its own thread. Both constructors bind before they start the thread, so
 * the port and Url() are valid as soon as the object exists, and both destructors signal the
 * thread and join it before anything it uses is released. LoopbackServer leaves the protocol to
 * cpp-httplib, while FaultServer works on raw sockets because a proper HTTP server would not
 * misbehave as needed.
 */
#include "tests/engine/net/test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace engine::net::testing {
namespace {

int ListenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for any free port. The number is known only after bind, which is why
    // it is read back with getsockname below.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// Reads until the end of the request head (or the peer closes, or 2 s pass).
void ReadRequestHead(int fd) {
    std::string received;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Searches everything received so far, not just the newest piece, because the blank line that
    // ends the head may be split between two reads.
    while (received.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The short wait of 50 ms brings the loop back to its deadline check even if the peer
        // sends nothing.
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        received.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                               std::unique_ptr<httplib::Server> server)
    : _server(server ? std::move(server) : std::make_unique<httplib::Server>()) {
    // Routes are registered before the thread starts, so no request can meet a half-filled table.
    routes(*_server);
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("cannot bind the loopback server");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits until the accept loop is running, for at most 5 s, so that neither a first request nor
    // an early stop() races with the start of the thread.
    while (!_server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    // Makes listen_after_bind return; without it the join would wait forever.
    _server->stop();
    _thread.join();
}

std::string LoopbackServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

FaultServer::FaultServer(Fault fault) : _fault(fault) {
    // The socket already listens when this returns, so a client may connect before Run gets to its
    // first accept; the kernel queues the connection.
    _listenFd = ListenOnLoopback(&_port);
    _thread = std::thread([this] { Run(); });
}

FaultServer::~FaultServer() {
    _stop = true;
    // Run is the only other user of _held, so after the join the list can be closed without a
    // lock.
    _thread.join();
    for (int fd : _held) ::close(fd);
    ::close(_listenFd);
}

std::string FaultServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void FaultServer::Run() {
    while (!_stop) {
        // Rebuilt each round from the current connections. Index 0 is the listener and held
        // connections start at 1. Since this is a copy, erasing from _held in the loop below does
        // not shift the entries being walked.
        std::vector<pollfd> fds{{_listenFd, POLLIN, 0}};
        for (int fd : _held) fds.push_back({fd, POLLIN, 0});
        // The 20 ms limit is what lets the loop notice _stop while no client does anything.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        // Held connections: swallow whatever the client sends; forget them when it hangs up.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            if (::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) {
                ::close(fds[i].fd);
                std::erase(_held, fds[i].fd);
            }
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++_accepted;
            Serve(fd);
        }
    }
}

void FaultServer::Serve(int fd) {
    switch (_fault) {
        case Fault::NeverAnswer:
            _held.push_back(fd);
            return;
        case Fault::Reset: {
            ReadRequestHead(fd);
            linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(fd);
            return;
        }
        case Fault::TruncatedBody: {
            // The request is read first because closing a socket with unread input makes the
            // kernel send a reset, and the client would then report that instead of a short body.
            ReadRequestHead(fd);
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\nConnection: close\r\n\r\n"
                "0123456789";
            (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            return;
        }
    }
}

std::unique_ptr<httplib::Server> MakeSelfSignedTlsServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot make a key or certificate");
    // The field counts from zero, so 2 means X.509 version 3, the one that allows the extension
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starts one minute in the past so that the certificate is already valid when used, and runs
    // for an hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Clients match an IP address in the URL against this extension, so with it the host check can
    // pass. X509_add_ext stores a copy, hence the free.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers all the fields set above; a later change
    // would make it invalid.
    X509_sign(cert, key, EVP_sha256());
    auto server = std::make_unique<httplib::SSLServer>(cert, key);  // takes its own references
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server->is_valid()) throw std::runtime_error("cannot start the TLS server");
    return server;
}

int UnusedPort() {
    int port = 0;
    ::close(ListenOnLoopback(&port));
    return port;
}

}  // namespace engine::net::testing
