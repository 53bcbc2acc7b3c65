// Reading the builder's report: its progress notes while it runs, and the
// reason of a failure after it ended.

#include "host/courses/course_builder/pack_build.h"

#include <fstream>

namespace course_builder {

namespace {

// A line of only blanks, tabs or carriage returns comes back empty, which is how the callers below
// know to skip it.
std::string trim_end(std::string line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string shorten(const std::string& text, std::size_t longest, std::size_t kept)
{
    // `kept` is three less than `longest`, to leave room for the dots: with 200 and 197, a text of
    // 200 stays whole and one of 201 becomes 197 plus "...".
    return text.size() > longest ? text.substr(0, kept) + "..." : text;
}

// A custom build names files in the user's tracks folder: the part of a
// path before "tracks" says nothing the user does not know.
std::string custom_reason(const std::vector<std::string>& lines)
{
    std::string reason;
    for (const std::string& raw : lines) {
        const std::string line = trim_end(raw);
        // The first such line wins; without one, the last line that is not empty stands as the
        // reason. A bare "build failed:" has lost its blank to the trim, so it counts as an
        // ordinary line.
        if (starts_with(line, "build failed: ")) {
            reason = line.substr(14);
            break;
        }
        if (!line.empty())
            reason = line;
    }
    const std::size_t tracks = reason.find("tracks");
    // The test for zero also keeps `tracks - 1` from wrapping around. "cannot read
    // /home/u/tracks/a.bin" becomes "cannot read tracks/a.bin"; without a blank before the path,
    // nothing is cut.
    if (tracks != std::string::npos && tracks > 0) {
        const std::size_t blank = reason.rfind(' ', tracks - 1);
        if (blank != std::string::npos)
            reason.erase(blank + 1, tracks - blank - 1);
    }
    reason = shorten(reason, 200, 197);
    return reason.empty() ? "The course builder did not start." : reason;
}

std::string disc_reason(const std::vector<std::string>& lines)
{
    std::string problem;
    std::string last;
    for (const std::string& raw : lines) {
        const std::string line = trim_end(raw);
        // The first problem is kept and later ones are ignored, while `last` goes on to the end as
        // the fallback.
        if (problem.empty() && (starts_with(line, "problem:") || starts_with(line, "build failed:")))
            problem = line;
        if (!line.empty())
            last = line;
    }
    std::string reason = problem.empty() ? last : problem;
    if (reason.empty())
        return "The course builder did not start. It needs Python 3.12 or later with numpy.";
    if (reason.size() >= 2) {
        // Only the part after the last ": " is shown: "problem: image: wrong size" gives "wrong
        // size".
        const std::size_t colon = reason.rfind(": ");
        if (colon != std::string::npos && colon + 2 < reason.size())
            reason = reason.substr(colon + 2);
    }
    reason = shorten(reason, 70, 67);
    return (problem.empty() ? "The build failed: " : "Not the right disc file: ") + reason;
}

}  // namespace

std::string builder_failure_text(const std::string& set, const std::vector<std::string>& report_lines)
{
    return set == "custom" ? custom_reason(report_lines) : disc_reason(report_lines);
}

std::string last_report_line(const std::string& report_path)
{
    std::string note;
    for (const std::string& line :
         read_text_lines(report_path, build_report_limits, "course pack").value_or(std::vector<std::string>()))
        if (line.size() >= 10 && starts_with(line, "progress: "))
            note = line.substr(10);
    note = trim_end(note);
    // A note of 70 characters stays whole, and 71 or more become 67 plus the dots.
    return note.size() >= 71 ? note.substr(0, 67) + "..." : note;
}

}  // namespace course_builder
