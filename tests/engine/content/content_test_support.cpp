/*
 * Builds throwaway content folders, serves them over loopback HTTP with faults on demand, and
 * steps an engine until a condition holds. Typically sources and a manifest are written under a
 * temporary folder, contentc builds them into an output folder, and the host serves a folder from
 * its own server thread. Request handlers run alongside the test, so the counts and fault sets are
 * shared under one mutex, while the delay and chunk size are atomics.
 */
#include "tests/engine/content/content_test_support.h"

#include <stdlib.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/contentc/content_builder.h"

namespace content_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "content-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and the real name is
    // known only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload is used because a destructor must not throw; a failed removal is
    // ignored.
    std::filesystem::remove_all(_path, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void BuildContentFolder(const std::filesystem::path& src, const std::filesystem::path& out, const std::string& manifest,
                        const std::vector<SourceFile>& files, const std::filesystem::path& signingKey) {
    WriteFile(src / "content.json", manifest);
    for (const SourceFile& f : files) WriteFile(src / f.path, f.bytes);
    contentc::BuildContent(src, out, signingKey);
}

ContentHost::ContentHost(std::filesystem::path root) : _root(std::move(root)) {
    _server.set_keep_alive_max_count(100000);
    _server.set_tcp_nodelay(true);  // headers and body are separate writes: no 40 ms Nagle stalls
    int listenFd = -1;
    // The callback runs inside bind_to_any_port, while listenFd is still in scope; it keeps the
    // descriptor for the listen call below.
    _server.set_socket_options([&listenFd](int fd) {
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        listenFd = fd;
    });
    _server.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string file = req.matches[1];
        bool tampered = false;
        {
            std::lock_guard l(_mutex);
            // Counted before the fault checks, so requests answered with 404 count too. The key
            // has no leading slash: "/small.bundle" is counted as "small.bundle".
            ++_counts[file];
            if (req.has_header("Range")) _ranges[file].push_back(req.get_header_value("Range"));
            tampered = _tampered.count(file) > 0;
            if (_missing.count(file)) {
                res.status = 404;
                return;
            }
        }
        const auto path = _root / file;
        if (file.find("..") != std::string::npos || !std::filesystem::is_regular_file(path)) {
            res.status = 404;
            return;
        }
        auto body = std::make_shared<std::string>(ReadFile(path));
        // Flips bits in the middle byte only. The length stays right, so a size check passes and
        // just a hash can tell: in 10240 bytes, byte 5120 changes.
        if (tampered && !body->empty()) (*body)[body->size() / 2] ^= 0x5a;
        const int delay = _delayMs.load();
        const size_t chunk = _chunkBytes.load();
        if (delay == 0) {
            res.set_content(*body, "application/octet-stream");
            return;
        }
        // The provider is called after this handler has returned, again and again until the body
        // is sent, so it shares ownership of the body and holds its own copies of the delay and
        // chunk size.
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body, delay, chunk](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                     const size_t n = std::min(length, chunk);
                                     return sink.write(body->data() + offset, n);
                                 });
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("cannot bind the content host");
    // cpp-httplib listens with a backlog of 5: parallel connects would lose SYNs to 1 s retries.
    ::listen(listenFd, 1024);
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // Waits so that the destructor's stop finds a running server. After 5 seconds the constructor
    // returns anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!_server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ContentHost::~ContentHost() {
    _server.stop();
    // The thread uses this object, so it must end before the members go; destroying a joinable
    // std::thread would also terminate the process.
    _thread.join();
}

std::string ContentHost::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(_port);
}

int ContentHost::Requests(const std::string& file) const {
    std::lock_guard l(_mutex);
    auto it = _counts.find(file);
    return it == _counts.end() ? 0 : it->second;
}

int ContentHost::TotalRequests() const {
    std::lock_guard l(_mutex);
    int total = 0;
    for (auto& [f, n] : _counts) total += n;
    return total;
}

int ContentHost::BundleRequests() const {
    std::lock_guard l(_mutex);
    int total = 0;
    for (auto& [f, n] : _counts)
        if (f.ends_with(".bundle")) total += n;
    return total;
}

// Returns a copy, so the caller can read it without the lock. Requests without a Range header
// leave no entry here, though Requests counts them.
std::vector<std::string> ContentHost::RangeHeaders(const std::string& file) const {
    std::lock_guard l(_mutex);
    auto it = _ranges.find(file);
    return it == _ranges.end() ? std::vector<std::string>{} : it->second;
}

void ContentHost::ResetCounts() {
    std::lock_guard l(_mutex);
    _counts.clear();
    _ranges.clear();
}

// The chunk size stays as set, since it has no effect while the delay is 0. Counts are kept;
// ResetCounts clears those.
void ContentHost::ClearFaults() {
    std::lock_guard l(_mutex);
    _tampered.clear();
    _missing.clear();
    _delayMs = 0;
}

// The condition is tested before the first step, so one that already holds costs no frame, and
// again after each step to skip a needless sleep.
bool PumpUntil(engine::Engine& engine, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        engine.Step(1.0 / 60.0);
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

}  // namespace content_test
