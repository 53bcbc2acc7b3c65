#pragma once

// The outside tools of the differential test: the m68k cross compiler and
// qemu's 68000 user-mode emulator.

#include <filesystem>
#include <string>
#include <vector>

namespace m68k_test {

// Full path of a program on PATH, or empty.
std::string find_program(const std::string& name);

// Runs a program with arguments (no shell), its standard output to `out`
// and standard error to `err`; returns the exit status, or -1 when it could
// not run or died from a signal.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& out,
                const std::filesystem::path& err);

// A static 68000 Linux executable's loadable segments.
struct elf_image {
    uint32_t entry = 0;
    struct segment {
        uint32_t address;
        std::vector<uint8_t> bytes;  // file bytes, zero-filled up to the memory size
    };
    std::vector<segment> segments;
};

// Reads a 32-bit big-endian ELF executable; false with a message on error.
bool read_elf(const std::filesystem::path& path, elf_image& image, std::string& error);

}  // namespace m68k_test
