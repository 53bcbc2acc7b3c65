/*
 * Reads text files under a size and a line limit and cuts text into lines. read_text_file takes
 * the bytes from read_regular_file, maps its failures to text_file outcomes, then splits the text
 * or keeps it whole; both ways go through walk_lines, so the line limit holds alike.
 * read_text_lines wraps this for callers that want the lines or nothing, and text_file_problem
 * puts a refusal into words.
 */
#include "core/common/text_file.h"

#include "core/common/file_util.h"

#include <cstdio>

namespace {

// Calls `take(line)` for each line of the text, its end ("\n", "\r\n") cut
// off, until one is longer than `max_line`; returns that line's number
// (1-based), else 0.
template <typename Take>
std::size_t walk_lines(std::string_view text, std::size_t max_line, Take take)
{
    std::size_t number = 1;
    // The loop ends once start reaches the size, so "a\n" gives one line, not a second empty one,
    // and "a\r\nb" gives "a" and "b". An empty text gives none.
    for (std::size_t start = 0; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::size_t length = end - start;
        // One '\r' is cut before the limit is tested, so it does not count towards the length.
        if (length > 0 && text[start + length - 1] == '\r')
            --length;
        if (length > max_line)
            return number;
        take(text.substr(start, length));
        start = next;
    }
    return 0;
}

}  // namespace

bool split_text_lines(std::string_view text, std::size_t max_line, std::vector<std::string>& lines,
                      std::size_t& bad_line)
{
    lines.clear();
    bad_line = walk_lines(text, max_line, [&](std::string_view line) { lines.emplace_back(line); });
    // Lines taken before the one that is too long are dropped, so a caller cannot mistake them for
    // the whole text.
    if (bad_line != 0)
        lines.clear();
    return bad_line == 0;
}

text_file read_text_file(const std::string& path, text_limits limits, text_form form)
{
    text_file out;
    const file_contents file = read_regular_file(path, limits.max_bytes);
    // Set ahead of the switch, so that the refusals carry the size too.
    out.size = file.size;
    switch (file.result) {
    case file_contents::outcome::read:
        break;
    case file_contents::outcome::not_a_file:
        out.result = text_file::outcome::not_a_file;
        return out;
    case file_contents::outcome::too_large:
        out.result = text_file::outcome::too_large;
        return out;
    case file_contents::outcome::read_failed:
        out.result = text_file::outcome::read_failed;
        return out;
    }
    // The view points into file.bytes, so whatever is kept has to be copied into out before
    // returning.
    const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    if (form == text_form::whole) {
        out.bad_line = walk_lines(text, limits.max_line, [](std::string_view) {});
        out.result = out.bad_line == 0 ? text_file::outcome::read : text_file::outcome::line_too_long;
        if (out.bad_line == 0)
            out.text.assign(text);
        return out;
    }
    out.result = split_text_lines(text, limits.max_line, out.lines, out.bad_line) ? text_file::outcome::read
                                                                                 : text_file::outcome::line_too_long;
    return out;
}

std::string text_file_problem(const text_file& file, text_limits limits)
{
    switch (file.result) {
    case text_file::outcome::read:
        return {};
    case text_file::outcome::not_a_file:
        return "is no readable file";
    case text_file::outcome::too_large:
        return "is larger than " + std::to_string(limits.max_bytes) + " bytes";
    case text_file::outcome::line_too_long:
        return "line " + std::to_string(file.bad_line) + " is longer than " + std::to_string(limits.max_line) +
               " characters";
    case text_file::outcome::read_failed:
        return "could not be read";
    }
    return {};
}

std::optional<std::vector<std::string>> read_text_lines(const std::string& path, text_limits limits, const char* area)
{
    text_file file = read_text_file(path, limits);
    if (file.result == text_file::outcome::read)
        return std::move(file.lines);
    if (!path_is_missing(path))
        std::fprintf(stderr, "%s: %s %s\n", area, path.c_str(), text_file_problem(file, limits).c_str());
    return std::nullopt;
}
