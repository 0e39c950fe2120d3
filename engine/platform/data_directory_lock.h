#pragma once
// One process per data directory: two hosts writing the same preference store, cache and content would
// fail in confusing ways, so the second one is stopped at once. The lock is advisory (flock on a file in
// the directory) and the kernel drops it when the holder exits, however it exits.
#include <filesystem>
#include <optional>

namespace engine::platform {

class DataDirectoryLock {
public:
    // Takes the lock of `dir` (which must exist). Empty when another process holds it; throws
    // std::runtime_error naming the file when the lock file cannot be made at all.
    static std::optional<DataDirectoryLock> TryAcquire(const std::filesystem::path& dir);

    DataDirectoryLock(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock& operator=(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;
    ~DataDirectoryLock();

private:
    explicit DataDirectoryLock(int fd) : _fd(fd) {}
    int _fd = -1;
};

}  // namespace engine::platform
