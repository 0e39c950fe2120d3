/*
 * Takes an exclusive flock on a file in the data directory and ties it to the life of a move-only
 * object, whose destructor closes the descriptor and so gives the lock up.
 */
#include "engine/platform/data_directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine::platform {

std::optional<DataDirectoryLock> DataDirectoryLock::TryAcquire(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / "gamehost.lock";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create the lock file " + file.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::nullopt;
        throw std::runtime_error("cannot lock " + file.string() + ": " + std::strerror(error));
    }
    return DataDirectoryLock(fd);
}

DataDirectoryLock::DataDirectoryLock(DataDirectoryLock&& other) noexcept : _fd(other._fd) {
    // -1 marks an object that holds nothing, so the moved-from destructor does not close the
    // descriptor its new owner uses.
    other._fd = -1;
}

DataDirectoryLock& DataDirectoryLock::operator=(DataDirectoryLock&& other) noexcept {
    // Without this test, moving onto itself would close the held descriptor.
    if (this != &other) {
        if (_fd >= 0) ::close(_fd);
        _fd = other._fd;
        other._fd = -1;
    }
    return *this;
}

DataDirectoryLock::~DataDirectoryLock() {
    if (_fd >= 0) ::close(_fd);  // closing the last descriptor releases the lock
}

}  // namespace engine::platform
