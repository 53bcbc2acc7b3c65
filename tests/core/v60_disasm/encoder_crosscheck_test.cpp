// Two independent decoders must agree: for every instruction the V60 tests'
// encoder produces (every format, every addressing mode in every operand
// position, displacements of each width), the disassembler's length is the
// encoder's byte count and its mnemonic is the one that was encoded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "disasm_test_util.h"
#include "v60_encoder.h"

namespace {

using namespace v60dasm_test;
namespace enc = v60enc;

constexpr uint32_t k_pc = 0x12340;

// Every V60 mnemonic the disassembler knows, in upper case as the encoder
// names them.
const std::vector<std::string> k_mnemonics = {
    "HALT", "LDTASK", "STPR", "GETRA", "GETPTE", "GETATE", "RVBIT", "MOV.B", "MOVS.BH", "MOVZ.BH", "MOVS.BW",
    "MOVZ.BW", "CLRTLBA", "LDPR", "UPDPSW.W", "UPDPTE", "UPDATE", "MOVT.HB", "MOV.H", "MOVS.HW", "MOVZ.HW",
    "IN.B", "OUT.B", "IN.H", "OUT.H", "IN.W", "OUT.W", "MOVT.WB", "MOVT.WH", "RVBYT", "MOV.W", "NOT.B",
    "NEG.B", "NOT.H", "NEG.H", "NOT.W", "NEG.W", "MOV.D", "MOVEA.B", "XCH.B", "MOVEA.H", "XCH.H", "MOVEA.W",
    "XCH.W", "SETF", "BSR", "CALL", "UPDPSW.H", "CHLVL", "CAXI", "CHKAR", "CHKAW", "CHKAE", "REM.B", "REMU.B",
    "REM.H", "REMU.H", "REM.W", "REMU.W", "BV", "BNV", "BL", "BNL", "BE", "BNE", "BNH", "BH", "BN", "BP", "BR",
    "BLT", "BGE", "BLE", "BGT", "ADD.B", "MUL.B", "ADD.H", "MUL.H", "ADD.W", "MUL.W", "MULX", "TEST1", "OR.B",
    "ROT.B", "OR.H", "ROT.H", "OR.W", "ROT.W", "ADDC.B", "MULU.B", "ADDC.H", "MULU.H", "ADDC.W", "MULU.W",
    "MULUX", "SET1", "SUBC.B", "ROTC.B", "SUBC.H", "ROTC.H", "SUBC.W", "ROTC.W", "AND.B", "DIV.B", "AND.H",
    "DIV.H", "AND.W", "DIV.W", "DIVX", "CLR1", "SUB.B", "SHL.B", "SUB.H", "SHL.H", "SUB.W", "SHL.W", "XOR.B",
    "DIVU.B", "XOR.H", "DIVU.H", "XOR.W", "DIVU.W", "DIVUX", "NOT1", "CMP.B", "SHA.B", "CMP.H", "SHA.H",
    "CMP.W", "SHA.W", "BRK", "BRKV", "RSR", "TRAPFL", "DISPOSE", "NOP", "DEC.B", "DEC.H", "DEC.W", "JMP",
    "INC.B", "INC.H", "INC.W", "PREPARE", "TASI", "RET", "POPM", "POP", "JSR", "RETIU", "PUSHM", "PUSH",
    "TEST.B", "TEST.H", "TEST.W", "GETPSW", "TRAP", "RETIS", "STTASK", "CLRTLB",
    "CMPC.B", "CMPCF.B", "CMPCS.B", "MOVCU.B", "MOVCD.B", "MOVCFU.B", "MOVCFD.B", "MOVCS.B", "SCHCU.B",
    "SCHCD.B", "SKPCU.B", "SKPCD.B", "ADDDC", "SUBDC", "SUBRDC", "CVTD.PZ", "CVTD.ZP", "CMPC.H", "CMPCF.H",
    "CMPCS.H", "MOVCU.H", "MOVCD.H", "MOVCFU.H", "MOVCFD.H", "MOVCS.H", "SCHCU.H", "SCHCD.H", "SKPCU.H",
    "SKPCD.H", "SCH0BSU", "SCH0BSD", "SCH1BSU", "SCH1BSD", "MOVBSU", "MOVBSD", "NOTBSU", "NOTBSD", "ANDBSU",
    "ANDBSD", "ANDNBSU", "ANDNBSD", "ORBSU", "ORBSD", "ORNBSU", "ORNBSD", "XORBSU", "XORBSD", "XORNBSU",
    "XORNBSD", "CMPF.S", "MOVF.S", "NEGF.S", "ABSF.S", "SCLF.S", "ADDF.S", "SUBF.S", "MULF.S", "DIVF.S",
    "CMPBFS", "CMPBFZ", "CMPBFL", "EXTBFS", "EXTBFZ", "EXTBFL", "INSBFR", "INSBFL", "CMPF.L", "MOVF.L",
    "NEGF.L", "ABSF.L", "SCLF.L", "ADDF.L", "SUBF.L", "MULF.L", "DIVF.L", "CVT.WS", "CVT.SW", "CVT.LS",
    "CVT.LW", "CVT.SL", "CVT.WL", "DBV", "DBL", "DBE", "DBNH", "DBN", "DBR", "DBLT", "DBLE", "DBNV", "DBNL",
    "DBNE", "DBH", "DBP", "TB", "DBGE", "DBGT",
};

// The encoder leaves out the bit-field compares (the interpreter does not
// carry them out either).
const std::set<std::string> k_not_encoded = {"CMPBFS", "CMPBFZ", "CMPBFL"};

// Instructions the interpreter does not carry out, where the disassembler
// keeps the opcode table's operand sizes: the encoder's guess at their
// immediate widths has nothing in the CPU to settle it, so immediates are
// left out for them. CAXI is a format I instruction; its format II form is
// left out for the same reason.
const std::set<std::string> k_no_cpu_immediate = {"GETRA", "GETPTE", "GETATE", "UPDPTE", "UPDATE", "CVT.LS", "CVT.SL"};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Every kind of addressing field, with displacements of each width and
// both signs, and a spread of registers.
std::vector<enc::operand> all_fields()
{
    std::vector<enc::operand> v = {
        enc::R(0), enc::R(17), enc::R(31), enc::ind(5), enc::ind(29),
        enc::inc(7), enc::dec(30), enc::quick(0), enc::quick(15), enc::imm(0x5A),
        enc::direct(0x00C01234), enc::direct_ind(0x00200010), enc::ind_idx(31, 30), enc::direct_idx(0x1000, 4),
        enc::direct_ind_idx(0x00FFFFFC, 9),
    };
    for (int width : {8, 16, 32}) {
        const int64_t big = width == 8 ? -100 : width == 16 ? 0x7F00 : -0x12345678;
        v.push_back(enc::disp(3, big, width));
        v.push_back(enc::disp(3, 1, width));
        v.push_back(enc::disp_ind(12, big, width));
        v.push_back(enc::dbl(6, big, 2, width));
        v.push_back(enc::dbl(6, -1, big, width));
        v.push_back(enc::idx(1, big, 2, width));
        v.push_back(enc::disp_ind_idx(1, big, 28, width));
        v.push_back(enc::pc(big, width));
        v.push_back(enc::pc_ind(-4, width));
        v.push_back(enc::pc_dbl(big, 8, width));
        v.push_back(enc::pc_idx(big, 3, width));
        v.push_back(enc::pc_ind_idx(big, 3, width));
    }
    return v;
}

const std::vector<enc::operand> k_lengths = {enc::len(0), enc::len(127), enc::len_reg(28), enc::len_reg(0)};

bool is_immediate(const enc::operand& o) { return o.k == enc::kind::immediate; }

class crosscheck : public ::testing::Test {
protected:
    // Encodes; false when the encoder refuses the combination (an immediate
    // of a size it has no width for, a format I form without a register).
    bool encode(const std::string& m, const std::vector<enc::operand>& ops, enc::form f, std::vector<uint8_t>* out)
    {
        try {
            *out = enc::encode(m, ops, f);
            return true;
        } catch (const std::invalid_argument&) {
            return false;
        }
    }

    // Checks one encoded instruction; returns the text.
    std::string check(const std::string& m, const std::vector<uint8_t>& bytes)
    {
        placed_code code{k_pc, bytes};
        disassembly d = disassemble(code);
        std::string mnemonic = lower(m);
        SCOPED_TRACE(m + ": " + d.text);
        EXPECT_EQ(d.length(), bytes.size());
        EXPECT_EQ(d.text.compare(0, mnemonic.size(), mnemonic), 0);
        if (mnemonic.size() < 8 && d.text.size() > mnemonic.size()) {
            EXPECT_EQ(d.text[mnemonic.size()], ' ');
        }
        EXPECT_EQ(d.text.find("ERR"), std::string::npos);
        EXPECT_FALSE(code.read_outside);
        ++m_checked;
        return d.text;
    }

    size_t m_checked = 0;
};

TEST_F(crosscheck, every_encodable_instruction_has_the_encoders_length)
{
    const std::vector<enc::operand> fields = all_fields();
    std::mt19937 rng(0xC0DE);
    auto pick = [&]() -> const enc::operand& { return fields[rng() % fields.size()]; };
    const enc::operand reg = enc::R(9);
    const enc::operand mem = enc::disp(2, 0x40);

    for (const std::string& m : k_mnemonics) {
        if (k_not_encoded.count(m)) {
            EXPECT_FALSE(enc::known(m)) << m;
            continue;
        }
        ASSERT_TRUE(enc::known(m)) << m;
        const bool skip_imm = k_no_cpu_immediate.count(m) != 0;
        auto usable = [&](const enc::operand& o) { return !(skip_imm && is_immediate(o)); };
        std::vector<uint8_t> b;
        size_t before = m_checked;

        // No operand.
        if (encode(m, {}, enc::form::automatic, &b))
            check(m, b);

        // Branches, with the target printed from the opcode's address.
        for (int64_t d : {-128, 0, 127, -32768, 0x1234}) {
            for (int width : {8, 16}) {
                if (!encode(m, {enc::rel(d, width)}, enc::form::automatic, &b))
                    continue;
                std::string text = check(m, b);
                char target[16];
                std::snprintf(target, sizeof target, "%X", uint32_t(k_pc + d));
                EXPECT_EQ(text.substr(8), target) << m;
            }
            // Counted loops.
            if (encode(m, {enc::R(13), enc::rel(d)}, enc::form::automatic, &b)) {
                std::string text = check(m, b);
                char tail[32];
                std::snprintf(tail, sizeof tail, "R13, %X[PC]", uint32_t(k_pc + d));
                EXPECT_EQ(text.substr(8), tail) << m;
            }
        }

        // One field (format III).
        for (const auto& f : fields)
            if (usable(f) && encode(m, {f}, enc::form::automatic, &b))
                check(m, b);

        // Two fields: every field in each position of format II against a
        // fixed partner, both format I forms, then random pairs.
        const bool caxi = m == "CAXI";
        for (const auto& f : fields) {
            if (!usable(f))
                continue;
            if (!caxi) {
                for (const auto& [a, c] : {std::pair{f, mem}, std::pair{mem, f}}) {
                    if (encode(m, {a, c}, enc::form::II, &b))
                        check(m, b);
                }
            }
            for (const auto& [a, c] : {std::pair{f, reg}, std::pair{reg, f}}) {
                if (encode(m, {a, c}, enc::form::I, &b))
                    check(m, b);
            }
        }
        for (int i = 0; i < 64 && !caxi; ++i) {
            const enc::operand& a = pick();
            const enc::operand& c = pick();
            if (usable(a) && usable(c) && encode(m, {a, c}, enc::form::II, &b))
                check(m, b);
        }

        // Format VII: fields and length bytes in the three layouts.
        for (const auto& f : fields) {
            if (!usable(f))
                continue;
            for (const auto& l : k_lengths) {
                const enc::operand& g = pick();
                if (!usable(g))
                    continue;
                if (encode(m, {f, l, g, k_lengths[rng() % k_lengths.size()]}, enc::form::automatic, &b))
                    check(m, b);
                if (encode(m, {g, l, f, k_lengths[rng() % k_lengths.size()]}, enc::form::automatic, &b))
                    check(m, b);
                if (encode(m, {f, l, g}, enc::form::automatic, &b))
                    check(m, b);
                if (encode(m, {g, l, f}, enc::form::automatic, &b))
                    check(m, b);
                if (encode(m, {f, g, l}, enc::form::automatic, &b))
                    check(m, b);
                if (encode(m, {g, f, l}, enc::form::automatic, &b))
                    check(m, b);
            }
        }

        EXPECT_GT(m_checked, before) << "the encoder produced no form of " << m;
    }
}

}  // namespace
