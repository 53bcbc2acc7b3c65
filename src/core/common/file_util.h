#pragma once

#include <cstddef>
#include <string>

// Writes `count` bytes to `path` so that a reader of the path sees either the
// old file or the complete new one, never a torn mix: the bytes go to
// "<path>.tmp", are flushed and committed to disk, and the temporary file is
// then renamed over the path. On any failure the old file is left as it was,
// the temporary file is removed and the result is false.
bool write_file_atomically(const std::string& path, const void* bytes, std::size_t count);
