#include "core/recompiler/code_map.h"

#include "core/common/file_util.h"
#include "core/common/text_file.h"
#include "core/recompiler/analyser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace rec {

namespace {

// The highest end a "ram" line may give: the 24-bit address space.
constexpr uint32_t ram_line_limit = 0x1000000;
// A line is read in pieces of at most this many characters less one; a
// longer one is seen as several pieces, each parsed on its own.
constexpr std::size_t line_piece = 256;
// A map names addresses of a program of a few megabytes, a line each; one
// far larger, or with a line far longer than any it holds, is no map.
constexpr text_limits code_map_limits{32u << 20, 4096};

// printf-style append.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

bool write_text(const char* path, const std::string& text)
{
    return path && write_file_atomically(path, text.data(), text.size());
}

}  // namespace

bool read_code_map(hints& h, const std::string& path)
{
    const text_file file = read_text_file(path, code_map_limits);
    if (file.result != text_file::outcome::read) {
        if (!path_is_missing(path))
            std::fprintf(stderr, "rec: code map %s %s\n", path.c_str(), text_file_problem(file, code_map_limits).c_str());
        return false;
    }
    for (const std::string& whole : file.lines) {
        // Each line is parsed in pieces, as a line reader with a buffer of
        // line_piece bytes would see it; an empty line is one empty piece.
        for (std::size_t at = 0; at == 0 || at < whole.size(); at += line_piece - 1) {
            const std::string piece = whole.substr(at, line_piece - 1);
            const char* line = piece.c_str();
            unsigned int a = 0, b = 0;
            unsigned long long count = 0;
            if (std::sscanf(line, "pc %x %llu", &a, &count) == 2) {
                h.pcs.insert(a);
            } else if (std::sscanf(line, "edge %x %x", &a, &b) == 2) {
                h.edges[a].insert(b);
            } else if (std::sscanf(line, "irq %x %x", &a, &b) == 2) {
                h.entries.insert(b);
            } else if (std::sscanf(line, "entry %x", &a) == 1) {
                h.entries.insert(a);
            } else if (std::sscanf(line, "split %x", &a) == 1) {
                h.splits.insert(a);
            } else if (std::sscanf(line, "ram %x %x", &a, &b) == 2) {
                if (b > ram_line_limit || a >= b) {
                    std::fprintf(stderr, "rec: invalid RAM code range in %s: %s\n", path.c_str(), line);
                    return false;
                }
                const address_range r{a, b};
                if (std::find(h.ram.begin(), h.ram.end(), r) == h.ram.end())
                    h.ram.push_back(r);
            }
        }
    }
    return true;
}

int write_code_map(const analysis& a, const char* path)
{
    std::string text =
        "# Corvin code map for the recompiler: where the functions start\n"
        "# and where the indirect jumps and calls lead. Addresses only, nothing from the ROM.\n";
    for (const function_body& f : a.functions)
        append(text, "entry %06x\n", f.start);
    for (uint32_t s : a.splits)
        append(text, "split %06x\n", s);
    for (const address_range& r : a.ram)
        append(text, "ram %06x %06x\n", r.start, r.end);
    for (const auto& [source, targets] : a.edges)
        for (uint32_t t : targets)
            append(text, "edge %06x %06x\n", source, t);
    return write_text(path, text) ? 1 : 0;
}

int write_listing(const analysis& a, const char* path)
{
    std::string text;
    for (const function_body& f : a.functions) {
        append(text, "F %06x\n", f.start);
        for (uint32_t address : f.instructions) {
            const instruction_info& in = a.instructions.at(address);
            append(text, "I %06x %u %s", address, in.length, kind_name(in.kind));
            for (uint32_t t : in.targets)
                append(text, " %06x", t);
            text += " ; ";
            text += in.text;
            text += '\n';
        }
    }
    return write_text(path, text) ? 1 : 0;
}

}  // namespace rec
