// Every opcode and sub-opcode against a transcription of the V60 opcode map,
// and the result flags of each instruction by what it does to control flow.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "disasm_test_util.h"

namespace {

using namespace v60dasm_test;

// "-" undefined, "*" a sub-table.
constexpr std::array<std::array<const char*, 16>, 16> k_map = {{
    {"halt", "ldtask", "stpr", "getra", "getpte", "getate", "-", "-", "rvbit", "mov.b", "movs.bh", "movz.bh", "movs.bw", "movz.bw", "-", "-"},
    {"clrtlba", "-", "ldpr", "updpsw.w", "updpte", "update", "-", "-", "-", "movt.hb", "-", "mov.h", "movs.hw", "movz.hw", "-", "-"},
    {"in.b", "out.b", "in.h", "out.h", "in.w", "out.w", "-", "-", "-", "movt.wb", "-", "movt.wh", "rvbyt", "mov.w", "-", "-"},
    {"-", "-", "-", "-", "-", "-", "-", "-", "not.b", "neg.b", "not.h", "neg.h", "not.w", "neg.w", "-", "mov.d"},
    {"movea.b", "xch.b", "movea.h", "xch.h", "movea.w", "xch.w", "-", "setf", "bsr", "call", "updpsw.h", "chlvl", "caxi", "chkar", "chkaw", "chkae"},
    {"rem.b", "remu.b", "rem.h", "remu.h", "rem.w", "remu.w", "-", "-", "*", "*", "*", "*", "*", "*", "*", "*"},
    {"bv", "bnv", "bl", "bnl", "be", "bne", "bnh", "bh", "bn", "bp", "br", "-", "blt", "bge", "ble", "bgt"},
    {"bv", "bnv", "bl", "bnl", "be", "bne", "bnh", "bh", "bn", "bp", "br", "-", "blt", "bge", "ble", "bgt"},
    {"add.b", "mul.b", "add.h", "mul.h", "add.w", "mul.w", "mulx", "test1", "or.b", "rot.b", "or.h", "rot.h", "or.w", "rot.w", "-", "-"},
    {"addc.b", "mulu.b", "addc.h", "mulu.h", "addc.w", "mulu.w", "mulux", "set1", "subc.b", "rotc.b", "subc.h", "rotc.h", "subc.w", "rotc.w", "-", "-"},
    {"and.b", "div.b", "and.h", "div.h", "and.w", "div.w", "divx", "clr1", "sub.b", "shl.b", "sub.h", "shl.h", "sub.w", "shl.w", "-", "-"},
    {"xor.b", "divu.b", "xor.h", "divu.h", "xor.w", "divu.w", "divux", "not1", "cmp.b", "sha.b", "cmp.h", "sha.h", "cmp.w", "sha.w", "-", "-"},
    {"-", "-", "-", "-", "-", "-", "*", "*", "brk", "brkv", "rsr", "trapfl", "dispose", "nop", "-", "-"},
    {"dec.b", "dec.b", "dec.h", "dec.h", "dec.w", "dec.w", "jmp", "jmp", "inc.b", "inc.b", "inc.h", "inc.h", "inc.w", "inc.w", "prepare", "prepare"},
    {"tasi", "tasi", "ret", "ret", "popm", "popm", "pop", "pop", "jsr", "jsr", "retiu", "retiu", "pushm", "pushm", "push", "push"},
    {"test.b", "test.b", "test.h", "test.h", "test.w", "test.w", "getpsw", "getpsw", "trap", "trap", "retis", "retis", "sttask", "sttask", "clrtlb", "clrtlb"},
}};

// The outer key is the first opcode byte and the inner key the low five bits of the second byte. A
// sub-opcode missing from an inner map is undefined, and sub_tables_58_to_5F expects the one-byte
// marker for it. 0x59, for instance, lists five of its 32 values, so the other 27 must come out as
// "$59".
const std::map<int, std::map<int, const char*>> k_groups = {
    {0x58, {{0x00, "cmpc.b"}, {0x01, "cmpcf.b"}, {0x02, "cmpcs.b"}, {0x08, "movcu.b"}, {0x09, "movcd.b"}, {0x0A, "movcfu.b"},
            {0x0B, "movcfd.b"}, {0x0C, "movcs.b"}, {0x18, "schcu.b"}, {0x19, "schcd.b"}, {0x1A, "skpcu.b"}, {0x1B, "skpcd.b"}}},
    {0x59, {{0x00, "adddc"}, {0x01, "subdc"}, {0x02, "subrdc"}, {0x10, "cvtd.pz"}, {0x18, "cvtd.zp"}}},
    {0x5A, {{0x00, "cmpc.h"}, {0x01, "cmpcf.h"}, {0x02, "cmpcs.h"}, {0x08, "movcu.h"}, {0x09, "movcd.h"}, {0x0A, "movcfu.h"},
            {0x0B, "movcfd.h"}, {0x0C, "movcs.h"}, {0x18, "schcu.h"}, {0x19, "schcd.h"}, {0x1A, "skpcu.h"}, {0x1B, "skpcd.h"}}},
    {0x5B, {{0x00, "sch0bsu"}, {0x01, "sch0bsd"}, {0x02, "sch1bsu"}, {0x03, "sch1bsd"}, {0x08, "movbsu"}, {0x09, "movbsd"},
            {0x0A, "notbsu"}, {0x0B, "notbsd"}, {0x10, "andbsu"}, {0x11, "andbsd"}, {0x12, "andnbsu"}, {0x13, "andnbsd"},
            {0x14, "orbsu"}, {0x15, "orbsd"}, {0x16, "ornbsu"}, {0x17, "ornbsd"}, {0x18, "xorbsu"}, {0x19, "xorbsd"},
            {0x1A, "xornbsu"}, {0x1B, "xornbsd"}}},
    {0x5C, {{0x00, "cmpf.s"}, {0x08, "movf.s"}, {0x09, "negf.s"}, {0x0A, "absf.s"}, {0x10, "sclf.s"}, {0x18, "addf.s"},
            {0x19, "subf.s"}, {0x1A, "mulf.s"}, {0x1B, "divf.s"}}},
    {0x5D, {{0x00, "cmpbfs"}, {0x01, "cmpbfz"}, {0x02, "cmpbfl"}, {0x08, "extbfs"}, {0x09, "extbfz"}, {0x0A, "extbfl"},
            {0x18, "insbfr"}, {0x19, "insbfl"}}},
    {0x5E, {{0x00, "cmpf.l"}, {0x08, "movf.l"}, {0x09, "negf.l"}, {0x0A, "absf.l"}, {0x10, "sclf.l"}, {0x18, "addf.l"},
            {0x19, "subf.l"}, {0x1A, "mulf.l"}, {0x1B, "divf.l"}}},
    {0x5F, {{0x00, "cvt.ws"}, {0x01, "cvt.sw"}, {0x08, "cvt.ls"}, {0x09, "cvt.lw"}, {0x10, "cvt.sl"}, {0x11, "cvt.wl"}}},
};

// The row is the opcode minus 0xC6 and the column the top three bits of the second byte. C7 with
// second byte 0xA7 gives row 1, column 5: "tb".
constexpr std::array<std::array<const char*, 8>, 2> k_loops = {{
    {"dbv", "dbl", "dbe", "dbnh", "dbn", "dbr", "dblt", "dble"},
    {"dbnv", "dbnl", "dbne", "dbh", "dbp", "tb", "dbge", "dbgt"},
}};

// What each instruction does to control flow decides its flags.
uint32_t expected_flags(const std::string& mnemonic)
{
    // "br" is left out because it is always taken; it and "jmp" fall through to the plain k_ok at
    // the end.
    static const std::set<std::string> conditional_branches = {
        "bv", "bnv", "bl", "bnl", "be", "bne", "bnh", "bh", "bn", "bp", "blt", "bge", "ble", "bgt",
    };
    static const std::set<std::string> calls = {"bsr", "call", "jsr", "trap", "brk"};
    static const std::set<std::string> returns = {"rsr", "ret", "retiu", "retis"};
    // Tested before the sets because it is the one mnemonic that carries both k_cond and k_call,
    // and each set below adds a single flag.
    if (mnemonic == "brkv")
        return k_ok | k_cond | k_call;
    // The "db" prefix takes in fifteen of the sixteen k_loops entries, "dbr" included. "tb" lacks
    // the prefix and has to be named.
    if (conditional_branches.count(mnemonic) || (mnemonic.rfind("db", 0) == 0) || mnemonic == "tb")
        return k_ok | k_cond;
    if (calls.count(mnemonic))
        return k_ok | k_call;
    if (returns.count(mnemonic))
        return k_ok | k_ret;
    // Whatever neither branches conditionally, calls nor returns ends up here, with no control
    // flow flag even if it jumps.
    return k_ok;
}

// Serves both as a failure label and as the expected text of an undefined opcode, so its format
// must equal the disassembler's marker: 0x0E gives "$0E".
std::string hex2(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%02X", v);
    return buf;
}

// The mnemonic is the text up to the first space (operandless instructions
// have no space); eight-character mnemonics run into their operand, so
// compare by prefix.
void expect_mnemonic(const disassembly& d, const std::string& mnemonic, const std::string& where)
{
    SCOPED_TRACE(where + " -> " + d.text);
    // A failed ASSERT leaves only this helper; the caller's loop goes on with the next opcode.
    // Text shorter than the mnemonic compares unequal, so the index used below is within the
    // string.
    ASSERT_EQ(d.text.compare(0, mnemonic.size(), mnemonic), 0);
    // The prefix test alone would accept "brk" where "br" is expected; the character after the
    // mnemonic must therefore be a space. Text that ends with the mnemonic has no such character
    // and is accepted.
    if (mnemonic.size() < 8 && d.text.size() > mnemonic.size()) {
        EXPECT_EQ(d.text[mnemonic.size()], ' ');
    }
    EXPECT_EQ(d.flags(), expected_flags(mnemonic));
}

TEST(opcode_map, main_table_matches_the_map)
{
    for (int op = 0; op < 256; ++op) {
        // The high nibble picks the row and the low nibble the column: 0x4D is row 4, column 13,
        // "chkar".
        std::string name = k_map[op >> 4][op & 15];
        if (name == "*")
            continue;
        // Operand bytes that make a valid short instruction in every format.
        disassembly d = disassemble(0x1000, {uint8_t(op), 0x61, 0x62, 0x63, 0x00, 0x00});
        if (name == "-") {
            // An undefined opcode is reported as its own byte with length 1 and no control flow
            // flag, so decoding can go on at the next byte.
            EXPECT_EQ(d.text, hex2(op));
            EXPECT_EQ(d.result, k_ok | 1u) << hex2(op);
        } else {
            expect_mnemonic(d, name, hex2(op));
        }
    }
}

TEST(opcode_map, sub_tables_58_to_5F)
{
    for (const auto& [op, entries] : k_groups) {
        // All 32 values are tried, not just the listed ones, so an entry the disassembler has and
        // the map lacks fails too.
        for (int sub = 0; sub < 32; ++sub) {
            // Bits 7-5 of the sub-operation byte are m bits, not part of the index.
            for (int high : {0x00, 0xE0}) {
                // Sub-opcode 0x1B is tried as 0x1B and as 0xFB; both must name the same
                // instruction.
                disassembly d = disassemble(0x1000, {uint8_t(op), uint8_t(sub | high), 0x63, 0x05, 0x64, 0x06});
                auto it = entries.find(sub);
                std::string where = hex2(op) + " sub " + hex2(sub | high);
                if (it == entries.end()) {
                    // The marker names the first byte alone and counts one byte, so the
                    // sub-operation byte is not consumed: 0x59 0x03 gives "$59".
                    EXPECT_EQ(d.text, hex2(op)) << where;
                    EXPECT_EQ(d.result, k_ok | 1u) << where;
                } else {
                    expect_mnemonic(d, it->second, where);
                }
            }
        }
    }
}

TEST(opcode_map, loop_tables_C6_C7)
{
    for (int t = 0; t < 2; ++t) {
        for (int sub = 0; sub < 8; ++sub) {
            // The low five bits hold register 7 and the top three the sub-opcode. The two zero
            // bytes are the displacement, so the target is the instruction's own address, 0x1000.
            disassembly d = disassemble(0x1000, {uint8_t(0xC6 + t), uint8_t(sub << 5 | 7), 0x00, 0x00});
            expect_mnemonic(d, k_loops[t][sub], hex2(0xC6 + t) + " sub " + std::to_string(sub));
            // Operands start at column 8, after the padded mnemonic.
            EXPECT_EQ(d.text.substr(8), "R7, 1000[PC]");
            // Opcode, sub-operation byte and two displacement bytes.
            EXPECT_EQ(d.length(), 4u);
        }
    }
}

}  // namespace
