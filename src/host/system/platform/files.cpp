/*
 * Gets file contents onto the disk and swaps finished files into place. A copy is written in full
 * to a temporary file, synced, closed and only then renamed, so the target's name refers to either
 * the old or the complete new contents. The rename itself is an entry in the folder, which
 * commit_folder syncs as a separate step for the caller to make.
 */
#include "host/system/platform/files.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool is_terminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) == 1; }

bool commit_file(std::FILE* stream)
{
    // fsync covers only what the kernel has received, so the stream's own buffer must be flushed
    // first.
    if (std::fflush(stream) != 0)
        return false;
    return ::fsync(::fileno(stream)) == 0;
}

bool commit_folder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

namespace {

// Writes all of it, however the system splits the write.
bool write_all(int fd, const char* data, std::size_t count)
{
    while (count) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, because retrying without progress could loop for
        // ever.
        if (n <= 0)
            return false;
        data += n;
        count -= std::size_t(n);
    }
    return true;
}

}  // namespace

bool copy_file(const std::string& source, const std::string& target, std::string& error)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "can't read " + source;
        return false;
    }
    // The temporary file sits beside the target because a rename can't cross file systems.
    const std::string temporary = target + ".tmp";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        error = "can't write " + temporary;
        return false;
    }
    constexpr std::size_t block_size = 1 << 20;
    std::vector<char> block(block_size);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block_size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the source and leaves `ok` true; a negative result is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!write_all(out, block.data(), std::size_t(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // The copy is on the disk before it takes the target's name, so that a
    // crash leaves the old file or the whole new one.
    ok = ok && ::fsync(out) == 0;
    // close stands before `ok` in the expression so that it runs even after an earlier failure.
    ok = ::close(out) == 0 && ok;
    if (!ok) {
        std::remove(temporary.c_str());
        error = "couldn't write " + target;
        return false;
    }
    // No clean-up is needed here, as replace_file removes the temporary file itself when the
    // rename fails.
    if (!replace_file(target, temporary)) {
        error = "couldn't write " + target;
        return false;
    }
    return true;
}

bool replace_file(const std::string& target, const std::string& temporary)
{
    if (std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace platform
