// Arbitrary bytes must never crash the disassembler or make it read beyond
// the instruction it reports (run under the address sanitizer as well).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "disasm_test_util.h"

namespace {

using namespace v60dasm_test;

constexpr int k_iterations = 20000;

bool printable(const std::string& s)
{
    for (char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

TEST(random_bytes, reads_stay_within_the_reported_instruction)
{
    std::mt19937 rng(0x60D15);
    for (int i = 0; i < k_iterations; ++i) {
        placed_code code;
        // Now and then right below the top of the address space, where
        // addresses wrap.
        code.pc = (i % 16 == 0) ? 0xFFFFFFFF - (rng() % 24) : rng();
        code.bytes.resize(v60dasm::k_max_instruction_length + 2);
        for (auto& b : code.bytes)
            b = uint8_t(rng());

        disassembly d = disassemble(code);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + d.text);
        ASSERT_GE(d.length(), 1u);
        ASSERT_LE(d.length(), v60dasm::k_max_instruction_length);
        ASSERT_FALSE(code.read_outside);
        // At most one byte past the end: the second byte of an invalid
        // indexed mode is read although the marker counts one byte.
        ASSERT_LE(code.highest_offset, d.length());
        ASSERT_TRUE(d.result & k_ok);
        ASSERT_FALSE(d.text.empty());
        ASSERT_TRUE(printable(d.text));

        code.read_outside = false;
        code.highest_offset = 0;
        ASSERT_EQ(v60_disassembler::measure(code.pc, code), d.result);
        ASSERT_LE(code.highest_offset, d.length());
    }
}

TEST(random_bytes, buffer_decoding_never_leaves_the_buffer)
{
    std::mt19937 rng(0xB0FFE2);
    std::string text;
    for (int i = 0; i < k_iterations; ++i) {
        // A heap block of exactly the buffer's size, so that the sanitizer
        // sees any read past it.
        size_t n = 1 + rng() % (v60dasm::k_max_instruction_length + 2);
        std::vector<uint8_t> buf(n);
        for (auto& b : buf)
            b = uint8_t(rng());
        uint32_t base = rng();
        uint32_t offset = rng() % (n + 2);  // sometimes outside
        uint32_t pc = base + offset;

        v60dasm::buffer_instruction r = v60dasm::instruction_at(buf, base, pc, &text);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + text);

        // The same bytes followed by zeros decode the same way: the buffer
        // reads zeros where it ends.
        placed_code padded{pc, {}};
        for (uint32_t k = offset; k < n; ++k)
            padded.bytes.push_back(buf[k]);
        padded.bytes.resize(v60dasm::k_max_instruction_length + 2, 0);
        disassembly ref = disassemble(padded);
        ASSERT_EQ(r.result, ref.result);
        ASSERT_EQ(r.length, ref.length());
        ASSERT_EQ(text, ref.text);

        if (offset >= n) {
            ASSERT_FALSE(r.complete);
        } else if (r.complete) {
            ASSERT_LE(offset + r.length, n);
        } else {
            // Incomplete only when the instruction, or the byte after it
            // that an invalid indexed mode reads, lies past the end.
            ASSERT_GE(offset + r.length, n);
        }
    }
}

}  // namespace
