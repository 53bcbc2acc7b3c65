#pragma once

// 68000 programs assembled by cv_m68k_programs at build time (for tests and
// benchmarks alike).

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef M68K_PROGRAMS
// The bytes of <name>.bin, a flat image from address 0; empty when the file
// is missing.
inline std::vector<uint8_t> m68k_program(const std::string& name)
{
    std::ifstream in(std::string(M68K_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif
