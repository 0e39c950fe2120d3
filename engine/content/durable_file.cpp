#include "engine/content/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/content/content_error.h"

namespace engine::content {

std::string ErrnoText(int error) {
    char buffer[128];
    // GNU strerror_r returns the text (possibly not in buffer).
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

std::optional<std::string> ReadFileIfExists(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw ContentError("cannot read " + path.string() + ": " + ErrnoText(errno));
    }
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw ContentError("cannot read " + path.string() + ": " + ErrnoText(error));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    auto bytes = ReadFileIfExists(path);
    if (!bytes) throw ContentError("cannot read " + path.string() + ": No such file or directory");
    return std::move(*bytes);
}

void SyncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ContentError("cannot open directory " + dir.string() + ": " + ErrnoText(errno));
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw ContentError("cannot sync directory " + dir.string() + ": " + ErrnoText(error));
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool durable) {
    const std::filesystem::path tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw ContentError("cannot write " + path.string() + ": " + ErrnoText(errno));
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw ContentError("cannot write " + path.string() + ": " + ErrnoText(error));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (durable && ::fdatasync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        throw ContentError("cannot write " + path.string() + ": " + ErrnoText(error));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        throw ContentError("cannot write " + path.string() + ": " + ErrnoText(error));
    }
    if (durable) SyncDirectory(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

std::optional<uint64_t> FreeDiskSpace(const std::filesystem::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

}  // namespace engine::content
