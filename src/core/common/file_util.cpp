#include "core/common/file_util.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace {

// After the rename the new name lives only in the folder's entry; committing
// the folder makes the rename itself survive a power cut. Some file systems
// cannot sync a folder at all (EINVAL, EROFS): there is nothing more to do on
// them, so only a real I/O error counts as a failure.
bool sync_folder_of(const std::string& path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool ok = true;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        ok = false;
    ::close(fd);
    return ok;
}

}  // namespace

bool write_file_atomically(const std::string& path, const void* bytes, std::size_t count)
{
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;  // nothing of ours to remove: the open created no file

    bool ok = count == 0 || std::fwrite(bytes, 1, count, f) == count;
    ok = ok && std::fflush(f) == 0;
    ok = ok && ::fsync(::fileno(f)) == 0;
    // A close can report a deferred write error; it must count too.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return sync_folder_of(path);
}
