#pragma once

// Generates 68000 assembly for the differential test against qemu: blocks
// of random instructions from every instruction group, each framed by a
// prologue that sets memory, registers and flags and an epilogue that
// records registers, flags and memory into an output buffer.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace m68k_test {

class rng {
public:
    explicit rng(uint32_t seed) : m_gen(seed) {}
    // The raw generator only: std::mt19937's output is fixed by the
    // standard, the distributions are not.
    uint32_t u32() { return uint32_t(m_gen()); }
    uint32_t below(uint32_t n) { return u32() % n; }
    int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(below(uint32_t(hi - lo + 1))); }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    std::mt19937 m_gen;
};

struct generated_program {
    std::string assembly;
    // Per block, the instructions between prologue and epilogue (for
    // reporting a difference).
    std::vector<std::vector<std::string>> blocks;
};

// Size of the scratch memory every block works on, and of one block's
// record: D0-D7, A0-A7 (longs), SR (word), then the scratch memory.
constexpr uint32_t work_size = 1024;
constexpr uint32_t record_regs_bytes = 16 * 4 + 2;
constexpr uint32_t record_size = record_regs_bytes + work_size;

generated_program generate_program(uint32_t seed, int block_count);

}  // namespace m68k_test
