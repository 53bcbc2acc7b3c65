#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Whether the stream is a terminal (standard error that is not one is
// redirected to the log file).
bool is_terminal(std::FILE* stream);

// Flushes the stream and commits its file to the disk; false when either
// fails. The stream stays open.
bool commit_file(std::FILE* stream);

// Commits a folder's entries (a rename or a new file in it) to the disk.
// File systems that cannot sync a folder count as success.
bool commit_folder(const std::string& folder);

// Renames a written temporary file onto `target`, replacing it; when the
// rename fails the temporary file is removed and the result is false.
bool replace_file(const std::string& target, const std::string& temporary);

// Copies a file to `target` through `target` + ".tmp" in blocks of 1 MiB,
// commits the copy to the disk and renames it over the target. On failure
// the temporary file is gone, the target is as it was, and `error` holds
// "can't read <source>", "can't write <temporary>" or "couldn't write <target>".
bool copy_file(const std::string& source, const std::string& target, std::string& error);

}  // namespace platform
