// Opcode dispatch: which opcodes and group entries have an instruction,
// and the exact reports of those that do not.
//
// The map of assigned opcodes below is written from the architecture's
// opcode chart, not from the interpreter's tables; the tables must send
// exactly the unassigned cells to the unhandled report.

#include "core/v60/dispatch.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using v60_test::machine;

namespace {

std::string hex2(unsigned v)
{
    char s[8];
    std::snprintf(s, sizeof s, "%02x", v);
    return s;
}

// Main opcodes with no instruction in this interpreter: the blanks of the
// chart and the architecture instructions it leaves out (GETRA, GETPTE,
// GETATE, UPDPTE, UPDATE, CAXI, the double-precision group 5E).
const std::set<unsigned> unassigned_main = {
    0x03, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x0F,              //
    0x11, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1A, 0x1E, 0x1F,  //
    0x26, 0x27, 0x28, 0x2A, 0x2E, 0x2F,                    //
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3E,  //
    0x46, 0x4C, 0x56, 0x57, 0x5E, 0x6B, 0x7B,              //
    0x8E, 0x8F, 0x9E, 0x9F, 0xAE, 0xAF, 0xBE, 0xBF,        //
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xCE, 0xCF,        //
};

// The unhandled entry is one handler shared by every unassigned cell; 0x06
// is one of them (its report is checked below).
TEST(V60Dispatch, MainTableSendsExactlyTheUnassignedOpcodesToTheUnhandledReport)
{
    const v60::handler unhandled = v60_main_table[0x06];
    for (unsigned op = 0; op < 256; ++op) {
        EXPECT_EQ(v60_main_table[op] == unhandled, unassigned_main.count(op) == 1) << "opcode " << hex2(op);
        EXPECT_NE(v60_main_table[op], nullptr);
    }
}

struct group_map {
    const char* name;
    const v60::handler* table;
    std::set<unsigned> assigned;
};

const group_map groups[] = {
    {"58", v60_group_58, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x18, 0x19, 0x1A, 0x1B}},
    {"5A", v60_group_5A, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x18, 0x19, 0x1A, 0x1B}},
    {"59", v60_group_59, {0x00, 0x01, 0x02, 0x10, 0x18}},
    {"5B", v60_group_5B, {0x00, 0x02, 0x08, 0x09}},
    {"5D", v60_group_5D, {0x08, 0x09, 0x0A, 0x18, 0x19}},
    {"5C", v60_group_5C, {0x00, 0x08, 0x09, 0x0A, 0x10, 0x18, 0x19, 0x1A, 0x1B}},
    {"5F", v60_group_5F, {0x00, 0x01}},
};

TEST(V60Dispatch, GroupTablesSendExactlyTheUnassignedEntriesToTheirReport)
{
    for (const group_map& g : groups) {
        SCOPED_TRACE(std::string("group ") + g.name);
        // Entry 0x1F is unassigned in every group.
        const v60::handler unhandled = g.table[0x1F];
        for (unsigned entry = 0; entry < 32; ++entry) {
            EXPECT_EQ(g.table[entry] == unhandled, g.assigned.count(entry) == 0) << "entry " << hex2(entry);
            EXPECT_NE(g.table[entry], nullptr);
        }
    }
}

struct death_case {
    const char* name;
    uint32_t pc;
    std::vector<uint8_t> code;
    const char* report;  // whole standard error, as a regular expression
};

class V60DispatchStopTest : public ::testing::TestWithParam<death_case> {};

TEST_P(V60DispatchStopTest, ReportsTheUnhandledEncoding)
{
    const death_case& c = GetParam();
    machine m(1 << 16);
    m.load(c.pc, c.code);
    EXPECT_V60_STOPS(m.cpu, m.cpu.step(), c.report);
}

const death_case death_cases[] = {
    {"main_shows_opcode_and_next_byte", 0x1000, {0x06, 0x12}, "^Unhandled OpCode found : 1206 at 00001000\n$"},
    {"main_with_zero_next_byte_prints_two_digits", 0x1000, {0x07, 0x00},
     "^Unhandled OpCode found : 07 at 00001000\n$"},
    {"main_with_small_next_byte_prints_three_digits", 0x1000, {0x0E, 0x08},
     "^Unhandled OpCode found : 80e at 00001000\n$"},
    {"double_precision_group_whatever_follows", 0x1000, {0x5E, 0xE8}, "^Unhandled OpCode found : e85e at 00001000\n$"},
    {"branch_without_condition_short", 0x1000, {0x6B, 0x24}, "^Unhandled OpCode found : 246b at 00001000\n$"},
    {"branch_without_condition_long", 0x1000, {0x7B, 0x24, 0x00}, "^Unhandled OpCode found : 247b at 00001000\n$"},
    {"group_58", 0x1000, {0x58, 0x63}, "^Unhandled 58 opcode at PC: /001000\n$"},
    {"group_59", 0x1000, {0x59, 0xE3}, "^Unhandled 59 opcode at PC: /001000\n$"},
    {"group_5a", 0x1000, {0x5A, 0x9F}, "^Unhandled 5A opcode at PC: /001000\n$"},
    {"group_5b_sch0bsd", 0x1000, {0x5B, 0x21}, "^Unhandled 5B opcode at PC: /001000\n$"},
    {"group_5d_cmpbfs", 0x1000, {0x5D, 0x40}, "^Unhandled 5D opcode at PC: /001000\n$"},
    {"group_5c", 0x1000, {0x5C, 0x01}, "^Unhandled 5C opcode at 00001000\n$"},
    {"group_5f_double_conversion", 0x1000, {0x5F, 0x88}, "^Unhandled 5F opcode at 00001000\n$"},
    {"group_58_pc_above_24_bits", 0x01001000, {0x58, 0x03}, "^Unhandled 58 opcode at PC: /1001000\n$"},
    {"main_pc_above_24_bits", 0x80001000, {0x3E, 0xFF}, "^Unhandled OpCode found : ff3e at 80001000\n$"},
};

INSTANTIATE_TEST_SUITE_P(Reports, V60DispatchStopTest, ::testing::ValuesIn(death_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
