#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every text file the program reads (code maps, scripts, settings,
// recordings, saved lists) goes through here, so that none can make it read
// without end: the file must be a regular file (a pipe, a device or a folder
// is refused at once, without waiting for a writer), at most `max_bytes`
// long, and no line may pass `max_line` characters.
struct text_limits {
    uint64_t max_bytes = 0;
    std::size_t max_line = 0;
};

struct text_file {
    enum class outcome {
        read,           // `lines` holds every line of the file
        not_a_file,     // missing, unreadable, or not a regular file
        too_large,      // more than max_bytes; nothing was read
        line_too_long,  // line `bad_line` passes max_line characters; no lines kept
        read_failed,    // the read failed or ended early
    };
    outcome result = outcome::not_a_file;
    // The lines without their ends ("\n", "\r\n"); a last line without an
    // end counts, an empty file has none.
    std::vector<std::string> lines;
    // With text_form::whole: the file's text as it is, in place of `lines`.
    std::string text;
    std::size_t bad_line = 0;  // 1-based, for line_too_long
    uint64_t size = 0;         // the file's size, for too_large
};

// How the text is handed over: split into lines, or whole (for a reader that
// parses a stream of words; the lines are checked all the same).
enum class text_form { lines, whole };

text_file read_text_file(const std::string& path, text_limits limits, text_form form = text_form::lines);

// Splits text held in memory (a variable's value, say) the same way; false,
// with `bad_line` set and no lines kept, when a line passes `max_line`.
bool split_text_lines(std::string_view text, std::size_t max_line, std::vector<std::string>& lines,
                      std::size_t& bad_line);

// Why a text file was not read, as the end of a diagnostic line:
// "is no readable file", "is larger than 65536 bytes",
// "line 12 is longer than 4096 characters", "could not be read". Empty for
// a file that was read.
std::string text_file_problem(const text_file& file, text_limits limits);

// For readers to which a missing file and a refused one mean the same (no
// data): the lines, or nothing. A file that is there but refused gets one
// line on the standard error stream: "<area>: <path> <why>".
std::optional<std::vector<std::string>> read_text_lines(const std::string& path, text_limits limits, const char* area);
