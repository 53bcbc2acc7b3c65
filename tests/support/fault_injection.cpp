/*
 * Stands between the program and five file-system calls and turns the one armed fault into an
 * error or a short result. scoped_fault stores the path, clears the read counter and then
 * publishes the fault in an atomic; the wrappers test that atomic and otherwise hand over to the
 * __real_ functions. Faults of read, write and fsync also ask kind_of about the descriptor, so
 * pipes and terminals are left alone.
 */
#include "fault_injection.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
}

namespace fault_injection {
namespace {

constexpr int none = -1;
constexpr off_t read_end = 16;
constexpr size_t trickle = 3;

std::atomic<int> armed{none};
std::string armed_path;  // written only while nothing is armed
std::atomic<unsigned> reads{0};  // of regular files since the fault was armed

bool is(fault f) { return armed.load(std::memory_order_acquire) == int(f); }

mode_t kind_of(int fd)
{
    struct stat info {};
    // A failed fstat gives 0, which matches neither kind tested for, so a bad descriptor reaches
    // the real call and gets its error there.
    return ::fstat(fd, &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Returns -1 with errno set when the open is to fail, else 0.
int open_fault(const char* path, int flags)
{
    // An empty armed path compares zero characters and so matches any open with O_CREAT.
    const bool creates_armed = (flags & O_CREAT) && std::strncmp(path, armed_path.c_str(), armed_path.size()) == 0;
    if ((is(fault::create_fails) && creates_armed) || (is(fault::open_fails) && armed_path == path)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

}  // namespace

scoped_fault::scoped_fault(fault which, std::string path)
{
    armed_path = std::move(path);
    reads.store(0);
    // This release store comes last so that a thread whose acquire load sees the fault also sees
    // the path and the zeroed counter.
    armed.store(int(which), std::memory_order_release);
}

// Faults do not nest: the end of one disarms whichever is armed.
scoped_fault::~scoped_fault() { armed.store(none, std::memory_order_release); }

}  // namespace fault_injection

using fault_injection::fault;
using fault_injection::is;

extern "C" {

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    if (fault_injection::open_fault(path, flags) != 0)
        return -1;
    return __real_open(path, flags, mode);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count)
{
    // Counts 0, 2 and 4 fail while 1, 3 and 5 pass, so a single retry succeeds, with the file
    // offset unmoved.
    if (is(fault::read_interrupted) && fault_injection::kind_of(fd) == S_IFREG &&
        fault_injection::reads.fetch_add(1) % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    if (is(fault::read_ends_early) && fault_injection::kind_of(fd) == S_IFREG) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= fault_injection::read_end)
            return 0;
        // From offset 10, a request for 100 bytes is cut to 6.
        if (off_t(count) > fault_injection::read_end - at)
            count = size_t(fault_injection::read_end - at);
    }
    return __real_read(fd, buffer, count);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count)
{
    if (fault_injection::kind_of(fd) == S_IFREG) {
        if (is(fault::write_fails)) {
            errno = ENOSPC;
            return -1;
        }
        // A write of 10 bytes takes four calls: 3, 3, 3 and 1.
        if (is(fault::write_trickles) && count > fault_injection::trickle)
            count = fault_injection::trickle;
    }
    return __real_write(fd, buffer, count);
}

int __wrap_fsync(int fd)
{
    const mode_t kind = fault_injection::kind_of(fd);
    if ((is(fault::file_sync_fails) && kind == S_IFREG) || (is(fault::folder_sync_fails) && kind == S_IFDIR)) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to)
{
    if (is(fault::rename_fails) && fault_injection::armed_path == from) {
        errno = EACCES;
        return -1;
    }
    // Moving the file first leaves the rename below with no source.
    if (is(fault::rename_finds_it_gone) && fault_injection::armed_path == from)
        __real_rename(from, (fault_injection::armed_path + ".taken").c_str());
    return __real_rename(from, to);
}

}  // extern "C"
