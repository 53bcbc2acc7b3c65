#pragma once

// Makes chosen file-system calls fail for real inside the code under test,
// so that tests reach the error paths of file code without a full disk or a
// broken drive. A test binary gets it with cv_test_fault_injection (see
// CMakeLists.txt): the linker routes the program's own calls of open, read,
// write, fsync and rename through wrappers here, which pass every call through
// unchanged unless a fault is armed.

#include <string>

namespace fault_injection {

enum class fault {
    create_fails,       // an open that creates a file (whose path starts with the
                        // armed path, when one is given) fails with EACCES
    open_fails,         // an open of the armed path fails with EACCES
    write_fails,        // a write to a regular file fails with ENOSPC
    write_trickles,     // a write to a regular file takes at most 3 bytes
    read_ends_early,    // a read of a regular file ends at byte 16
    read_interrupted,   // every other read of a regular file fails with EINTR,
                        // as a signal arriving before any byte came would make it
    file_sync_fails,    // fsync of a regular file fails with EIO
    folder_sync_fails,  // fsync of a folder fails with EIO
    rename_fails,       // a rename of the armed path fails with EACCES
    rename_finds_it_gone,  // another program moves the armed path away (to the
                           // armed path followed by ".taken") just before this
                           // program renames it, which then fails with ENOENT
};

// Arms one fault (for every thread) while it lives.
class scoped_fault {
public:
    explicit scoped_fault(fault which, std::string path = {});
    ~scoped_fault();
    scoped_fault(const scoped_fault&) = delete;
    scoped_fault& operator=(const scoped_fault&) = delete;
};

}  // namespace fault_injection
