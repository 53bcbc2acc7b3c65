// A walk over every first byte of the main opcode table and every entry of
// the group tables behind it: each opcode either runs (its instruction,
// encoded by the test encoder with plain operands, executes and moves PC past
// itself or to where it jumps) or stops with its exact report.
//
// The chart below is the architecture's opcode map, written out here rather
// than taken from the interpreter's tables.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

using namespace v60enc;
using v60_test::machine;

namespace {

constexpr uint32_t code_at = 0x100000;

// "" marks an opcode with no instruction in this interpreter (the blanks of
// the chart and the architecture instructions it leaves out: GETRA, GETPTE,
// GETATE, UPDPTE, UPDATE, CAXI and the double-precision group 5E). "group"
// marks a two-byte opcode, walked through its own table below.
const char* const main_chart[256] = {
    // 0x00
    "HALT", "LDTASK", "STPR", "", "", "", "", "", "RVBIT", "MOV.B", "MOVS.BH", "MOVZ.BH", "MOVS.BW", "MOVZ.BW", "", "",
    // 0x10
    "CLRTLBA", "", "LDPR", "UPDPSW.W", "", "", "", "", "", "MOVT.HB", "", "MOV.H", "MOVS.HW", "MOVZ.HW", "", "",
    // 0x20
    "IN.B", "OUT.B", "IN.H", "OUT.H", "IN.W", "OUT.W", "", "", "", "MOVT.WB", "", "MOVT.WH", "RVBYT", "MOV.W", "", "",
    // 0x30
    "", "", "", "", "", "", "", "", "NOT.B", "NEG.B", "NOT.H", "NEG.H", "NOT.W", "NEG.W", "", "MOV.D",
    // 0x40
    "MOVEA.B", "XCH.B", "MOVEA.H", "XCH.H", "MOVEA.W", "XCH.W", "", "SETF", "BSR", "CALL", "UPDPSW.H", "CHLVL", "",
    "CHKAR", "CHKAW", "CHKAE",
    // 0x50
    "REM.B", "REMU.B", "REM.H", "REMU.H", "REM.W", "REMU.W", "", "", "group", "group", "group", "group", "group", "group",
    "", "group",
    // 0x60: 8-bit displacements
    "BV", "BNV", "BL", "BNL", "BE", "BNE", "BNH", "BH", "BN", "BP", "BR", "", "BLT", "BGE", "BLE", "BGT",
    // 0x70: 16-bit displacements
    "BV", "BNV", "BL", "BNL", "BE", "BNE", "BNH", "BH", "BN", "BP", "BR", "", "BLT", "BGE", "BLE", "BGT",
    // 0x80
    "ADD.B", "MUL.B", "ADD.H", "MUL.H", "ADD.W", "MUL.W", "MULX", "TEST1", "OR.B", "ROT.B", "OR.H", "ROT.H", "OR.W",
    "ROT.W", "", "",
    // 0x90
    "ADDC.B", "MULU.B", "ADDC.H", "MULU.H", "ADDC.W", "MULU.W", "MULUX", "SET1", "SUBC.B", "ROTC.B", "SUBC.H", "ROTC.H",
    "SUBC.W", "ROTC.W", "", "",
    // 0xA0
    "AND.B", "DIV.B", "AND.H", "DIV.H", "AND.W", "DIV.W", "DIVX", "CLR1", "SUB.B", "SHL.B", "SUB.H", "SHL.H", "SUB.W",
    "SHL.W", "", "",
    // 0xB0
    "XOR.B", "DIVU.B", "XOR.H", "DIVU.H", "XOR.W", "DIVU.W", "DIVUX", "NOT1", "CMP.B", "SHA.B", "CMP.H", "SHA.H", "CMP.W",
    "SHA.W", "", "",
    // 0xC0
    "", "", "", "", "", "", "group", "group", "BRK", "BRKV", "RSR", "TRAPFL", "DISPOSE", "NOP", "", "",
    // 0xD0: one-operand instructions in pairs (even m = 0, odd m = 1)
    "DEC.B", "DEC.B", "DEC.H", "DEC.H", "DEC.W", "DEC.W", "JMP", "JMP", "INC.B", "INC.B", "INC.H", "INC.H", "INC.W",
    "INC.W", "PREPARE", "PREPARE",
    // 0xE0
    "TASI", "TASI", "RET", "RET", "POPM", "POPM", "POP", "POP", "JSR", "JSR", "RETIU", "RETIU", "PUSHM", "PUSHM", "PUSH",
    "PUSH",
    // 0xF0
    "TEST.B", "TEST.B", "TEST.H", "TEST.H", "TEST.W", "TEST.W", "GETPSW", "GETPSW", "TRAP", "TRAP", "RETIS", "RETIS",
    "STTASK", "STTASK", "CLRTLB", "CLRTLB",
};

// Group tables: entries by index (bits 4-0 of the second byte); the others
// have no instruction.
struct group_chart {
    uint8_t opcode;
    const char* report;  // printf format of the unassigned entries' report, with the PC
    std::vector<std::pair<uint8_t, const char*>> entries;
};

const group_chart group_charts[] = {
    {0x58, "^Unhandled 58 opcode at PC: /%06x\n$",
     {{0x00, "CMPC.B"}, {0x01, "CMPCF.B"}, {0x02, "CMPCS.B"}, {0x08, "MOVCU.B"}, {0x09, "MOVCD.B"}, {0x0A, "MOVCFU.B"},
      {0x0B, "MOVCFD.B"}, {0x0C, "MOVCS.B"}, {0x18, "SCHCU.B"}, {0x19, "SCHCD.B"}, {0x1A, "SKPCU.B"},
      {0x1B, "SKPCD.B"}}},
    {0x5A, "^Unhandled 5A opcode at PC: /%06x\n$",
     {{0x00, "CMPC.H"}, {0x01, "CMPCF.H"}, {0x02, "CMPCS.H"}, {0x08, "MOVCU.H"}, {0x09, "MOVCD.H"}, {0x0A, "MOVCFU.H"},
      {0x0B, "MOVCFD.H"}, {0x0C, "MOVCS.H"}, {0x18, "SCHCU.H"}, {0x19, "SCHCD.H"}, {0x1A, "SKPCU.H"},
      {0x1B, "SKPCD.H"}}},
    {0x59, "^Unhandled 59 opcode at PC: /%06x\n$",
     {{0x00, "ADDDC"}, {0x01, "SUBDC"}, {0x02, "SUBRDC"}, {0x10, "CVTD.PZ"}, {0x18, "CVTD.ZP"}}},
    {0x5B, "^Unhandled 5B opcode at PC: /%06x\n$",
     {{0x00, "SCH0BSU"}, {0x02, "SCH1BSU"}, {0x08, "MOVBSU"}, {0x09, "MOVBSD"}}},
    {0x5D, "^Unhandled 5D opcode at PC: /%06x\n$",
     {{0x08, "EXTBFS"}, {0x09, "EXTBFZ"}, {0x0A, "EXTBFL"}, {0x18, "INSBFR"}, {0x19, "INSBFL"}}},
    {0x5C, "^Unhandled 5C opcode at %08x\n$",
     {{0x00, "CMPF.S"}, {0x08, "MOVF.S"}, {0x09, "NEGF.S"}, {0x0A, "ABSF.S"}, {0x10, "SCLF.S"}, {0x18, "ADDF.S"},
      {0x19, "SUBF.S"}, {0x1A, "MULF.S"}, {0x1B, "DIVF.S"}}},
    {0x5F, "^Unhandled 5F opcode at %08x\n$", {{0x00, "CVT.WS"}, {0x01, "CVT.SW"}}},
};

const char* const loop_charts[2][8] = {
    {"DBV", "DBL", "DBE", "DBNH", "DBN", "DBR", "DBLT", "DBLE"},
    {"DBNV", "DBNL", "DBNE", "DBH", "DBP", "TB", "DBGE", "DBGT"},
};

// Plain operands for an instruction: registers point at zeroed memory, and
// every register operand is an address or value that cannot trip a check
// (register numbers and levels stay small).
std::vector<operand> plain_operands(const std::string& name, uint8_t opcode)
{
    static const std::set<std::string> no_operand = {"HALT", "CLRTLBA", "BRK", "BRKV", "RSR", "TRAPFL", "DISPOSE", "NOP"};
    if (no_operand.count(name))
        return {};
    if (opcode >= 0x60 && opcode <= 0x7F)
        return {rel(0x40, opcode < 0x70 ? 8 : 16)};
    if (name == "BSR")
        return {rel(0x40)};
    if (opcode >= 0xC8)
        return {ind(1)};
    // Formats VII-a, VII-b and VII-c.
    if (name.starts_with("CMPC") || name.starts_with("MOVC"))
        return {ind(1), len(2), ind(2), len(2)};
    if (name.starts_with("SCHC") || name.starts_with("SKPC"))
        return {ind(1), len(2), quick(0)};
    if (name.starts_with("SCH0") || name.starts_with("SCH1") || name.starts_with("EXTBF"))
        return {ind(1), len(8), R(3)};
    if (name.starts_with("MOVBS"))
        return {ind(1), len(8), ind(2)};
    if (name.starts_with("INSBF"))
        return {R(3), ind(1), len(8)};
    if (name == "ADDDC" || name == "SUBDC" || name == "SUBRDC" || name.starts_with("CVTD"))
        return {ind(1), ind(2), len(0)};
    // Formats I and II, and the floating-point group.
    return {ind(1), ind(2)};
}

// A small memory keeps the many forked death tests cheap; addresses wrap
// within it, code included.
struct walk_machine : machine {
    walk_machine() : machine(1 << 16)
    {
        cpu.m_regs[1] = 0x8000;
        cpu.m_regs[2] = 0x8100;
        cpu.m_regs[5] = 1;  // a counted loop on R5 ends at once
        cpu.SP() = 0x9000;
    }
};

// Runs one instruction; true when PC moved past it or somewhere else by
// itself (a branch, call, return or trap). A placeholder or an unhandled
// entry never returns.
void expect_runs(const std::string& name, const std::vector<uint8_t>& code)
{
    walk_machine m;
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_NE(m.cpu.PC(), code_at) << name << " did not move PC";
}

std::string hex(unsigned v, int digits)
{
    char s[16];
    std::snprintf(s, sizeof s, "%0*x", digits, v);
    return s;
}

TEST(V60OpcodeWalk, MainTable)
{
    for (unsigned op = 0; op < 256; ++op) {
        const std::string name = main_chart[op];
        SCOPED_TRACE("opcode " + hex(op, 2) + " " + name);
        if (name.empty()) {
            // The report shows the opcode and the byte after it as one
            // halfword.
            walk_machine m;
            m.load(code_at, {uint8_t(op), 0x12});
            const std::string report = "^Unhandled OpCode found : 12" + hex(op, 2) + " at 00100000\n$";
            EXPECT_V60_STOPS(m.cpu, m.cpu.step(), report);
            continue;
        }
        if (name == "group") {
            // A representative entry; every entry is walked below.
            const std::vector<uint8_t> code =
                op == 0xC6 || op == 0xC7 ? encode(op == 0xC6 ? "DBR" : "TB", {R(5), rel(0x40)})
                : op == 0x58              ? encode("MOVCU.B", plain_operands("MOVCU.B", 0x58))
                : op == 0x59              ? encode("ADDDC", plain_operands("ADDDC", 0x59))
                : op == 0x5A              ? encode("MOVCU.H", plain_operands("MOVCU.H", 0x5A))
                : op == 0x5B              ? encode("MOVBSU", plain_operands("MOVBSU", 0x5B))
                : op == 0x5C              ? encode("ADDF.S", plain_operands("ADDF.S", 0x5C))
                : op == 0x5D              ? encode("EXTBFZ", plain_operands("EXTBFZ", 0x5D))
                                          : encode("CVT.WS", plain_operands("CVT.WS", 0x5F));
            ASSERT_EQ(code[0], op);
            expect_runs(name, code);
            continue;
        }
        std::vector<uint8_t> code = encode(name, plain_operands(name, uint8_t(op)));
        // The encoder picks the even opcode of a one-operand pair for [R1]
        // (m = 0); the odd one takes the same field with m = 1, which makes
        // it R1 itself. JMP and JSR refuse a register, so they use
        // autoincrement there ([R1+], also m = 1).
        if (op >= 0xD0 && (op & 1)) {
            code[0] = uint8_t(op);
            code[1] = (name == "JMP" || name == "JSR") ? 0x81 : 0x61;
        }
        ASSERT_EQ(code[0], op) << "the chart and the encoder disagree";
        expect_runs(name, code);
    }
}

TEST(V60OpcodeWalk, GroupTables)
{
    for (const group_chart& g : group_charts) {
        for (unsigned entry = 0; entry < 32; ++entry) {
            SCOPED_TRACE("group " + hex(g.opcode, 2) + " entry " + hex(entry, 2));
            const char* name = nullptr;
            for (const auto& [index, mnemonic] : g.entries)
                if (index == entry)
                    name = mnemonic;
            if (name) {
                const auto code = encode(name, plain_operands(name, g.opcode));
                ASSERT_EQ(code[0], g.opcode);
                ASSERT_EQ(code[1] & 0x1F, entry);
                expect_runs(name, code);
                continue;
            }
            // Bits 7-5 of the second byte are m bits, not part of the index:
            // odd entries are tried with all three set.
            const uint8_t high = (entry & 1) ? 0xE0 : 0x00;
            walk_machine m;
            m.load(code_at, {g.opcode, uint8_t(high | entry), 0x61, 0x02, 0x62, 0x02});
            char report[64];
            std::snprintf(report, sizeof report, g.report, code_at);
            EXPECT_V60_STOPS(m.cpu, m.cpu.step(), report);
        }
    }
}

TEST(V60OpcodeWalk, CountedLoopTables)
{
    for (int group = 0; group < 2; ++group) {
        for (int sub = 0; sub < 8; ++sub) {
            const std::string name = loop_charts[group][sub];
            SCOPED_TRACE(name);
            const auto code = encode(name, {R(5), rel(0x40)});
            ASSERT_EQ(code[0], 0xC6 + group);
            ASSERT_EQ(code[1] >> 5, sub);
            walk_machine m;
            m.load(code_at, code);
            m.cpu.step();
            // R5 = 1: every decrementing loop ends; TB does not branch on a
            // nonzero register.
            EXPECT_EQ(m.cpu.PC(), code_at + 4);
            EXPECT_EQ(m.cpu.m_regs[5], name == "TB" ? 1u : 0u);
        }
    }
}

}  // namespace
