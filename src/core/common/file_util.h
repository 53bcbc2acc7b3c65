#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes `count` bytes to `path` so that a reader of the path sees either the
// old file or the complete new one, never a torn mix: the bytes go to a
// temporary file beside the path ("<path>.tmp" and a suffix of its own, so
// that two writes never share one), are flushed and committed to disk, and
// the temporary file is then renamed over the path. Writes of one path from
// this process take turns. On any failure the old file is left as it was,
// the temporary file is removed and the result is false. A folder that
// cannot be committed after the rename is reported on the standard error
// stream but is no failure: the new file is already in place.
bool write_file_atomically(const std::string& path, const void* bytes, std::size_t count);

// The same, telling a file that could not be created at all (errno says
// why) from one whose bytes could not be written, committed or moved into
// place.
enum class atomic_write { written, not_created, not_written };
atomic_write write_file_atomically_as(const std::string& path, const void* bytes, std::size_t count);

// The first half of an atomic write: the bytes go to a fresh temporary file
// beside `path` (its name in `staged`), flushed and committed, and nothing
// is renamed. On failure nothing of it is left.
atomic_write stage_file(const std::string& path, const void* bytes, std::size_t count, std::string& staged);

// Commits the folder of `path`, so that renames and removals in it survive
// a power cut. False, after a line on the standard error stream, when the
// folder could not be committed (a file system that cannot commit folders
// at all counts as done).
bool sync_folder_of(const std::string& path);

// When `name` (a file name without folder) has the form of the temporary
// files above, "<name>.tmp.<process id>-<counter>": the process id, else 0.
long temporary_file_owner(const std::string& name);

// Removes a file; true when it is gone, also when it was never there.
bool remove_file(const std::string& path);

// Reads a whole regular file of at most `limit` bytes.
struct file_contents {
    enum class outcome {
        read,         // `bytes` holds the whole file
        not_a_file,   // missing, unreadable, or not a regular file (a folder, a device)
        too_large,    // more than `limit` bytes; nothing was read
        read_failed,  // the read failed or ended before the size the file had when opened
    };
    outcome result = outcome::not_a_file;
    std::vector<uint8_t> bytes;
    uint64_t size = 0;  // the file's size when it was opened (for too_large and read_failed)
};
file_contents read_regular_file(const std::string& path, uint64_t limit);

// True when the path names a regular file this process can open for reading.
bool is_readable_regular_file(const std::string& path);

// True when nothing is at the path (a link that leads nowhere counts as
// nothing). A file that is there but cannot be read is not missing: a
// reader that finds it so must not let a writer replace it.
bool path_is_missing(const std::string& path);

// True when there is no entry of that name at all: a link counts as there,
// whether or not it leads anywhere.
bool nothing_at_path(const std::string& path);
