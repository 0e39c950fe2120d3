#pragma once
// Shared by the content tests: a temporary folder, a content source builder (through contentc), a loopback
// content host serving a folder with ranges and injected faults, and a frame pump for the catalogue.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine.h"

namespace content_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A content source folder: files plus content.json, then contentc's build into `out`.
struct SourceFile {
    std::string path;
    std::string bytes;
};
void BuildContentFolder(const std::filesystem::path& src, const std::filesystem::path& out, const std::string& manifest,
                        const std::vector<SourceFile>& files, const std::filesystem::path& signingKey = {});

// Serves a folder over HTTP on 127.0.0.1 (ranges through cpp-httplib), counting requests per file.
class ContentHost {
public:
    explicit ContentHost(std::filesystem::path root);
    ~ContentHost();
    std::string BaseUrl() const;  // no trailing slash

    int Requests(const std::string& file) const;
    int TotalRequests() const;
    int BundleRequests() const;  // requests for *.bundle
    std::vector<std::string> RangeHeaders(const std::string& file) const;
    void ResetCounts();

    // Faults.
    void Tamper(const std::string& file) {
        std::lock_guard l(_mutex);
        _tampered.insert(file);
    }
    void SetDelayPerChunk(std::chrono::milliseconds delay, size_t chunkBytes) {
        _delayMs = static_cast<int>(delay.count());
        _chunkBytes = chunkBytes;
    }
    void SetNotFound(const std::string& file) {
        std::lock_guard l(_mutex);
        _missing.insert(file);
    }
    void ClearFaults();

private:
    std::filesystem::path _root;
    httplib::Server _server;
    int _port = -1;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::map<std::string, int> _counts;
    std::map<std::string, std::vector<std::string>> _ranges;
    std::set<std::string> _tampered;
    std::set<std::string> _missing;
    std::atomic<int> _delayMs{0};
    std::atomic<size_t> _chunkBytes{1 << 20};
};

// Steps the engine (manual clock, 1/60 s a frame) until `done`, waiting briefly between frames for worker
// threads and the loopback server. False when `done` is still false after `limit` of real time.
bool PumpUntil(engine::Engine& engine, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace content_test
