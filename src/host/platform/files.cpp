/*
 * Wraps the POSIX calls for terminal checks and for replacing a file durably: commit the temporary
 * file, rename it over the target, then commit the folder that holds the name.
 */
#include "host/platform/files.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool is_terminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) == 1; }

bool commit_file(std::FILE* stream)
{
    // Data still in the stdio buffer is invisible to fsync.
    if (std::fflush(stream) != 0)
        return false;
    return ::fsync(::fileno(stream)) == 0;
}

bool commit_folder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // EINVAL and EROFS count as success.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

bool replace_file(const std::string& target, const std::string& temporary)
{
    if (std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace platform
