/*
 * Reads files whole or as mappings, and replaces them so that a reader sees either the old
 * contents or the new. Failures become ContentError with the path and the errno text, except that
 * a missing file is an empty optional in the IfExists calls. Writes go to a temporary sibling that
 * is renamed over the target; with durable set, the data is synced before the rename and the
 * directory after it. Both reading paths leave kReadSlack bytes of room behind the contents, which
 * MappedFile also fills with zeros.
 */
#include "engine/content/durable_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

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
        // Only a missing file gives nullopt; a permission or I/O error throws, so it can't pass
        // for absence.
        if (errno == ENOENT) return std::nullopt;
        throw ContentError("cannot read " + path.string() + ": " + ErrnoText(errno));
    }
    // Read straight into the result, sized by fstat; a file that grew meanwhile is read on to its end.
    std::string out;
    struct stat st {};
    const size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    out.reserve(expected + kReadSlack);
    out.resize(expected);
    size_t used = 0;
    char buffer[1 << 16];
    for (;;) {
        // Reads go into the result until the fstat size is filled, then through buffer, where a
        // read of 0 confirms the end. If 100 bytes were expected and only 60 come, used stays 60
        // and the resize below drops the rest.
        const bool direct = used < out.size();
        const ssize_t n = direct ? ::read(fd, out.data() + used, out.size() - used) : ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw ContentError("cannot read " + path.string() + ": " + ErrnoText(error));
        }
        if (n == 0) break;
        if (direct) {
            used += static_cast<size_t>(n);
        } else {
            out.append(buffer, static_cast<size_t>(n));
            used = out.size();
        }
    }
    out.resize(used);
    // Appending a grown file's tail may have eaten the room reserved at the start.
    if (out.capacity() < used + kReadSlack) out.reserve(used + kReadSlack);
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
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw ContentError("cannot sync directory " + dir.string() + ": " + ErrnoText(error));
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool durable) {
    WriteFileAtomically(path, std::span<const std::string_view>(&bytes, 1), durable);
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces, bool durable) {
    // The temporary file sits beside the target because rename is atomic only within one file
    // system. Its name is fixed, so a path must not have two writers at once.
    const std::filesystem::path tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw ContentError("cannot write " + path.string() + ": " + ErrnoText(errno));
    // Always throws, so the code after a call to it runs only on success.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw ContentError("cannot write " + path.string() + ": " + ErrnoText(error));
    };
    // All the pieces in one call where the system takes that many (a snapshot has a score of them, most
    // small), picking up where a short write stopped.
    std::vector<iovec> io;
    io.reserve(pieces.size());
    for (std::string_view bytes : pieces)
        if (!bytes.empty()) io.push_back({const_cast<char*>(bytes.data()), bytes.size()});
    for (size_t first = 0; first < io.size();) {
        const ssize_t n =
            ::writev(fd, io.data() + first, static_cast<int>(std::min<size_t>(io.size() - first, IOV_MAX)));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        size_t done = static_cast<size_t>(n);
        // Skips the pieces written in full, then trims the one cut short. With pieces of 10, 20
        // and 30 bytes and 25 written, the first is passed, done falls to 15, and the second keeps
        // its last 5 bytes.
        for (; first < io.size() && done >= io[first].iov_len; ++first) done -= io[first].iov_len;
        if (done > 0) {
            io[first].iov_base = static_cast<char*>(io[first].iov_base) + done;
            io[first].iov_len -= done;
        }
    }
    // Must precede the rename, or a crash could leave the final name on incomplete data.
    if (durable && ::fdatasync(fd) != 0) fail(errno);
    // Not routed through fail, which would close the descriptor a second time.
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
    // Makes the rename itself survive a crash. If this throws, the new contents are already in
    // place under the final name.
    if (durable) SyncDirectory(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

std::optional<MappedFile> MappedFile::OpenIfExists(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw ContentError("cannot read " + path.string() + ": " + ErrnoText(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw ContentError("cannot read " + path.string() + ": " + ErrnoText(error));
    }
    MappedFile file;
    file._size = static_cast<size_t>(st.st_size);
    if (file._size < kMapFrom) {
        // Small files cost less read than mapped.
        ::close(fd);
        auto bytes = ReadFileIfExists(path);
        if (!bytes) return std::nullopt;
        file._owned = std::move(*bytes);
        // The size comes from the bytes just read, as the file may have changed since fstat; the
        // zeroed slack isn't counted in it.
        file._size = file._owned.size();
        file._owned.resize(file._size + kReadSlack, '\0');
        file._data = file._owned.data();
        file._isOwned = true;
        return file;
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages of the file, plus one zero page when the slack would run past the file's last page.
    const size_t filePages = (file._size + page - 1) / page * page;
    // With 4096-byte pages, 10000 bytes round up to 12288, leaving 2288 spare; a larger slack
    // takes the extra page. One page is enough only while kReadSlack is no larger than a page.
    file._mapped = file._size + kReadSlack <= filePages ? filePages : filePages + page;
    // Reserves the full range as zero memory first, then lays the file over its start. Mapping the
    // file alone over the longer range would fault on touching a page wholly past its end.
    void* area = ::mmap(nullptr, file._mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        throw ContentError("cannot map " + path.string() + ": " + ErrnoText(error));
    }
    if (file._size > 0 &&
        ::mmap(area, file._size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
        const int error = errno;
        ::munmap(area, file._mapped);
        ::close(fd);
        throw ContentError("cannot map " + path.string() + ": " + ErrnoText(error));
    }
    ::close(fd);
    // Set only once both mappings stand, so the destructor doesn't unmap again after the error
    // paths above.
    file._data = static_cast<const char*>(area);
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept {
    *this = std::move(other);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (_data && !_isOwned) ::munmap(const_cast<char*>(_data), _mapped);
        _size = other._size;
        _mapped = other._mapped;
        _isOwned = other._isOwned;
        _owned = std::move(other._owned);
        // Owned bytes may lie inside the string object itself, so the pointer is taken afresh from
        // the moved string.
        _data = _isOwned ? _owned.data() : other._data;
        // A null _data keeps the source's destructor from unmapping the area now held here.
        other._data = nullptr;
        other._isOwned = false;
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (_data && !_isOwned) ::munmap(const_cast<char*>(_data), _mapped);
}

std::optional<uint64_t> FreeDiskSpace(const std::filesystem::path& path) {
    struct statvfs st {};
    // An empty result means unknown, as distinct from 0 bytes free.
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. Widening before multiplying avoids overflow in narrower types.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

}  // namespace engine::content
