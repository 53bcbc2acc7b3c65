#include "core/common/text_file.h"

#include "core/common/file_util.h"

bool split_text_lines(std::string_view text, std::size_t max_line, std::vector<std::string>& lines,
                      std::size_t& bad_line)
{
    lines.clear();
    bad_line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::size_t length = end - start;
        if (length > 0 && text[start + length - 1] == '\r')
            --length;
        if (length > max_line) {
            bad_line = lines.size() + 1;
            lines.clear();
            return false;
        }
        lines.emplace_back(text.substr(start, length));
        start = next;
    }
    return true;
}

text_file read_text_file(const std::string& path, text_limits limits)
{
    text_file out;
    const file_contents file = read_regular_file(path, limits.max_bytes);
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
    const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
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
