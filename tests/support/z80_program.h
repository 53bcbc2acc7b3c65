#pragma once

// Z80 test programs assembled by cv_z80_programs at build time.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef Z80_PROGRAMS
// The bytes of <name>.bin; fails the test when the file is missing.
inline std::vector<uint8_t> z80_program(const std::string& name)
{
    std::ifstream in(std::string(Z80_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
    EXPECT_TRUE(in.good()) << "no assembled program " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif
