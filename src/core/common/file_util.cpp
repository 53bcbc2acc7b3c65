#include "core/common/file_util.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes of one path take turns, so that two saves of the same file from
// two threads land one after the other. Paths share a lock when their
// hashes meet; that only costs an occasional wait.
std::mutex& lock_of(const std::string& path)
{
    static std::array<std::mutex, 32> locks;
    return locks[std::hash<std::string>{}(path) % locks.size()];
}

// Creates a temporary file beside `path`, in the same folder so that the
// rename is atomic, under a name no other write uses: the process id keeps
// two processes apart and a counter two writes of this process; O_EXCL
// steps past a leftover of an earlier run that had the same id.
int create_temporary(const std::string& path, std::string& tmp)
{
    static std::atomic<uint32_t> counter{0};
    const std::string stem = path + ".tmp." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = stem + std::to_string(counter.fetch_add(1));
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool write_all(int fd, const uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        bytes += n;
        count -= std::size_t(n);
    }
    return true;
}

}  // namespace

// After the rename the new name lives only in the folder's entry; committing
// the folder makes the rename itself survive a power cut. Some file systems
// cannot sync a folder at all (EINVAL, EROFS): there is nothing more to do
// on them. Anything else is reported; the save itself has succeeded.
bool sync_folder_of(const std::string& path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::fsync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    if (error == 0 || error == EINVAL || error == EROFS)
        return true;
    std::fprintf(stderr, "couldn't sync the folder of %s: %s\n", path.c_str(), std::strerror(error));
    return false;
}

atomic_write stage_file(const std::string& path, const void* bytes, std::size_t count, std::string& staged)
{
    const int fd = create_temporary(path, staged);
    if (fd < 0)
        return atomic_write::not_created;  // nothing of ours to remove: the open created no file

    bool ok = write_all(fd, static_cast<const uint8_t*>(bytes), count);
    ok = ok && ::fsync(fd) == 0;
    // A close can report a deferred write error; it must count too.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        const int error = errno;
        ::unlink(staged.c_str());
        errno = error;
        return atomic_write::not_written;
    }
    return atomic_write::written;
}

atomic_write write_file_atomically_as(const std::string& path, const void* bytes, std::size_t count)
{
    std::lock_guard turn(lock_of(path));

    std::string tmp;
    const atomic_write staged = stage_file(path, bytes, count, tmp);
    if (staged != atomic_write::written)
        return staged;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        errno = error;
        return atomic_write::not_written;
    }
    sync_folder_of(path);
    return atomic_write::written;
}

bool write_file_atomically(const std::string& path, const void* bytes, std::size_t count)
{
    return write_file_atomically_as(path, bytes, count) == atomic_write::written;
}

long temporary_file_owner(const std::string& name)
{
    // "<name>.tmp.<digits>-<digits>", with a name of at least one character.
    const std::size_t tmp = name.rfind(".tmp.");
    if (tmp == std::string::npos || tmp == 0)
        return 0;
    const std::size_t dash = name.find('-', tmp + 5);
    auto digits = [&](std::size_t from, std::size_t to) {
        if (to <= from || to - from > 18)
            return false;
        for (std::size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9')
                return false;
        return true;
    };
    if (dash == std::string::npos || !digits(tmp + 5, dash) || !digits(dash + 1, name.size()))
        return 0;
    const long owner = std::stol(name.substr(tmp + 5, dash - tmp - 5));
    return owner > 0 ? owner : 0;
}

bool remove_file(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return !ec;
}

namespace {

// Opens a path for reading only when it is a regular file; -1 otherwise.
// Non-blocking, so that a pipe at the path cannot stall the open waiting for
// a writer; it is refused like any other non-file.
int open_regular_file(const std::string& path, struct stat& info)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool is_readable_regular_file(const std::string& path)
{
    struct stat info {};
    const int fd = open_regular_file(path, info);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool path_is_missing(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool nothing_at_path(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

file_contents read_regular_file(const std::string& path, uint64_t limit)
{
    file_contents out;
    struct stat info {};
    const int fd = open_regular_file(path, info);
    if (fd < 0)
        return out;
    out.size = uint64_t(info.st_size);
    if (out.size > limit) {
        ::close(fd);
        out.result = file_contents::outcome::too_large;
        return out;
    }
    out.bytes.resize(std::size_t(out.size));
    std::size_t got = 0;
    while (got < out.bytes.size()) {
        const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got != out.bytes.size()) {
        out.bytes.clear();
        out.result = file_contents::outcome::read_failed;
        return out;
    }
    out.result = file_contents::outcome::read;
    return out;
}
