// v60dis: lists the V60 code of a region file (maincpu.bin and the like).
//
//   v60dis [--base ADDR] [--start ADDR] [--end ADDR] FILE
//
// The file's first byte sits at --base (default 0); the listing covers
// [--start, --end), by default the whole file. Addresses are hexadecimal.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/v60_disasm/v60_disasm.h"

namespace {

void usage()
{
    std::fprintf(stderr, "usage: v60dis [--base ADDR] [--start ADDR] [--end ADDR] FILE\n"
                         "  lists the V60 code of FILE; addresses are hexadecimal\n");
}

std::optional<uint32_t> parse_hex(const char* s)
{
    // Without this test an empty argument would pass as address 0, since strtoull converts
    // nothing, returns 0 and leaves end at the terminator.
    if (!*s)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 16);
    // A character left over, as in "12G", rejects the whole argument. The minus test is needed
    // because strtoull negates modulo 2^64: "-FFFFFFFFFFFFFFFF" would come back as 1 and pass the
    // range check.
    if (*end || errno || v > 0xFFFFFFFFull || *s == '-')
        return std::nullopt;
    return uint32_t(v);
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<uint32_t> base, start, end;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<uint32_t>* target = arg == "--base" ? &base : arg == "--start" ? &start : arg == "--end" ? &end : nullptr;
        if (target) {
            // The parsed value is stored by the assignment inside the condition, so a repeated
            // option keeps its last value.
            if (i + 1 >= argc || !(*target = parse_hex(argv[i + 1]))) {
                std::fprintf(stderr, "v60dis: %s needs a hexadecimal address\n", arg.c_str());
                return 1;
            }
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!path && arg[0] != '-') {
            path = argv[i];
        } else {
            usage();
            return 1;
        }
    }
    if (!path) {
        usage();
        return 1;
    }

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "v60dis: cannot open %s\n", path);
        return 1;
    }
    std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    uint32_t b = base.value_or(0);
    uint32_t s = start.value_or(b);
    uint32_t e = end.value_or(uint32_t(b + code.size()));
    // The differences are unsigned, so an address below the base wraps to a huge offset and fails:
    // base 1000 with start FFF gives FFFFFFFF. Start equal to end passes and lists nothing.
    if (s - b > code.size() || e - b > code.size() || e - b < s - b) {
        std::fprintf(stderr, "v60dis: range %X-%X is not inside the file (%X-%X)\n", s, e, b,
                     uint32_t(b + code.size()));
        return 1;
    }
    v60dasm::write_listing(std::cout, code, b, s, e);
    // Only the state of the output stream decides the exit code; a listing that ends early with
    // the note about a cut-off instruction still returns 0.
    return std::cout.good() ? 0 : 1;
}
