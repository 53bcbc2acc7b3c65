// The disassembler's instruction length must equal the interpreter's PC
// advance: the recompiler's code walker steps through game code by the
// disassembler's lengths, and the interpreter is what runs that code.
//
// Every instruction the interpreter carries out is encoded with every kind
// of addressing field in each operand position (the other operands plain,
// once as registers and once in memory, so both format I and format II
// occur), placed at PC, stepped once, and the PC advance compared with the
// length the disassembler gives for the same bytes. Instructions that load
// PC themselves are left out or run where they do not (branches with flags
// that fail their condition, counted loops that end, TRAP that does not
// trap).

#include "core/v60_disasm/v60_disasm.h"
#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace v60enc;
using v60_test::machine;

namespace {

constexpr uint32_t code_at = 0x100000;
constexpr uint32_t direct_at = 0x200000;
constexpr int length_reg = 25;
constexpr int loop_reg = 5;

// What an operand slot accepts:
//   v value, a address (both take every field), w written (no immediates),
//   b bit address (no register, no immediate), n a value that must stay
//   small (a privileged-register number or a trap condition: no register,
//   whose contents are large here), L a length byte.
struct shape {
    const char* mnemonic;
    const char* slots;
};

const shape shapes[] = {
    // no operand
    {"HALT", ""}, {"CLRTLBA", ""}, {"BRK", ""}, {"TRAPFL", ""}, {"DISPOSE", ""}, {"NOP", ""},
    // data moves
    {"RVBIT", "vw"}, {"MOV.B", "vw"}, {"MOVS.BH", "vw"}, {"MOVZ.BH", "vw"}, {"MOVS.BW", "vw"}, {"MOVZ.BW", "vw"},
    {"MOVT.HB", "vw"}, {"MOV.H", "vw"}, {"MOVS.HW", "vw"}, {"MOVZ.HW", "vw"}, {"MOVT.WB", "vw"}, {"MOVT.WH", "vw"},
    {"RVBYT", "vw"}, {"MOV.W", "vw"}, {"MOV.D", "aa"}, {"MOVEA.B", "aw"}, {"MOVEA.H", "aw"}, {"MOVEA.W", "aw"},
    {"XCH.B", "aa"}, {"XCH.H", "aa"}, {"XCH.W", "aa"},
    // system and I/O
    {"LDTASK", "av"}, {"STPR", "nw"}, {"LDPR", "an"}, {"UPDPSW.W", "vv"}, {"UPDPSW.H", "vv"}, {"IN.B", "aw"},
    {"IN.H", "aw"}, {"IN.W", "aw"}, {"OUT.B", "va"}, {"OUT.H", "va"}, {"OUT.W", "va"}, {"SETF", "vw"},
    {"CHKAR", "vv"}, {"CHKAW", "vv"}, {"CHKAE", "vv"},
    // arithmetic and logic
    {"NOT.B", "vw"}, {"NEG.B", "vw"}, {"NOT.H", "vw"}, {"NEG.H", "vw"}, {"NOT.W", "vw"}, {"NEG.W", "vw"},
    {"REM.B", "va"}, {"REMU.B", "va"}, {"REM.H", "va"}, {"REMU.H", "va"}, {"REM.W", "va"}, {"REMU.W", "va"},
    {"ADD.B", "va"}, {"MUL.B", "va"}, {"ADD.H", "va"}, {"MUL.H", "va"}, {"ADD.W", "va"}, {"MUL.W", "va"},
    {"MULX", "va"}, {"TEST1", "va"}, {"OR.B", "va"}, {"ROT.B", "va"}, {"OR.H", "va"}, {"ROT.H", "va"},
    {"OR.W", "va"}, {"ROT.W", "va"}, {"ADDC.B", "va"}, {"MULU.B", "va"}, {"ADDC.H", "va"}, {"MULU.H", "va"},
    {"ADDC.W", "va"}, {"MULU.W", "va"}, {"MULUX", "va"}, {"SET1", "va"}, {"SUBC.B", "va"}, {"ROTC.B", "va"},
    {"SUBC.H", "va"}, {"ROTC.H", "va"}, {"SUBC.W", "va"}, {"ROTC.W", "va"}, {"AND.B", "va"}, {"DIV.B", "va"},
    {"AND.H", "va"}, {"DIV.H", "va"}, {"AND.W", "va"}, {"DIV.W", "va"}, {"DIVX", "va"}, {"CLR1", "va"},
    {"SUB.B", "va"}, {"SHL.B", "va"}, {"SUB.H", "va"}, {"SHL.H", "va"}, {"SUB.W", "va"}, {"SHL.W", "va"},
    {"XOR.B", "va"}, {"DIVU.B", "va"}, {"XOR.H", "va"}, {"DIVU.H", "va"}, {"XOR.W", "va"}, {"DIVU.W", "va"},
    {"DIVUX", "va"}, {"NOT1", "va"}, {"CMP.B", "va"}, {"SHA.B", "va"}, {"CMP.H", "va"}, {"SHA.H", "va"},
    {"CMP.W", "va"}, {"SHA.W", "va"},
    // one operand
    {"DEC.B", "a"}, {"DEC.H", "a"}, {"DEC.W", "a"}, {"INC.B", "a"}, {"INC.H", "a"}, {"INC.W", "a"},
    {"PREPARE", "v"}, {"TASI", "a"}, {"POPM", "v"}, {"POP", "w"}, {"PUSHM", "v"}, {"PUSH", "v"}, {"TEST.B", "v"},
    {"TEST.H", "v"}, {"TEST.W", "v"}, {"GETPSW", "w"}, {"TRAP", "n"}, {"STTASK", "v"}, {"CLRTLB", "v"},
    // floating point
    {"CMPF.S", "vv"}, {"MOVF.S", "vw"}, {"NEGF.S", "va"}, {"ABSF.S", "va"}, {"SCLF.S", "va"}, {"ADDF.S", "va"},
    {"SUBF.S", "va"}, {"MULF.S", "va"}, {"DIVF.S", "va"}, {"CVT.WS", "vw"}, {"CVT.SW", "vw"},
    // strings
    {"CMPC.B", "aLaL"}, {"CMPCF.B", "aLaL"}, {"CMPCS.B", "aLaL"}, {"MOVCU.B", "aLaL"}, {"MOVCD.B", "aLaL"},
    {"MOVCFU.B", "aLaL"}, {"MOVCFD.B", "aLaL"}, {"MOVCS.B", "aLaL"}, {"CMPC.H", "aLaL"}, {"CMPCF.H", "aLaL"},
    {"CMPCS.H", "aLaL"}, {"MOVCU.H", "aLaL"}, {"MOVCD.H", "aLaL"}, {"MOVCFU.H", "aLaL"}, {"MOVCFD.H", "aLaL"},
    {"MOVCS.H", "aLaL"}, {"SCHCU.B", "aLv"}, {"SCHCD.B", "aLv"}, {"SKPCU.B", "aLv"}, {"SKPCD.B", "aLv"},
    {"SCHCU.H", "aLv"}, {"SCHCD.H", "aLv"}, {"SKPCU.H", "aLv"}, {"SKPCD.H", "aLv"},
    // bit strings, bit fields, decimal
    {"SCH0BSU", "bLw"}, {"SCH1BSU", "bLw"}, {"MOVBSU", "bLb"}, {"MOVBSD", "bLb"}, {"EXTBFS", "bLw"},
    {"EXTBFZ", "bLw"}, {"EXTBFL", "bLw"}, {"INSBFR", "vbL"}, {"INSBFL", "vbL"}, {"ADDDC", "vaL"},
    {"SUBDC", "vaL"}, {"SUBRDC", "vaL"}, {"CVTD.PZ", "vaL"}, {"CVTD.ZP", "vaL"},
};

// The conditional branches, in both displacement sizes.
const char* const branches[] = {"BV", "BNV", "BL", "BNL", "BE", "BNE", "BNH", "BH",
                                "BN", "BP", "BLT", "BGE", "BLE", "BGT"};
const char* const loops[] = {"DBV", "DBL", "DBE", "DBNH", "DBN", "DBR", "DBLT", "DBLE",
                             "DBNV", "DBNL", "DBNE", "DBH", "DBP", "TB", "DBGE", "DBGT"};

enum class needs { any, no_immediate, memory, no_register };

struct field_mode {
    operand op;
    bool is_register, is_immediate;
};

// Every kind of addressing field, with each displacement width.
std::vector<field_mode> all_modes()
{
    std::vector<field_mode> v;
    auto add = [&](operand o, bool reg = false, bool immediate = false) { v.push_back({o, reg, immediate}); };
    add(R(7), true);
    add(ind(8));
    add(inc(12));
    add(dec(13));
    add(ind_idx(14, 15));
    add(quick(3), false, true);
    add(imm(5), false, true);
    add(direct(direct_at));
    add(direct_ind(direct_at));
    add(direct_idx(direct_at, 15));
    add(direct_ind_idx(direct_at, 15));
    for (int w : {8, 16, 32}) {
        const int64_t far = w == 8 ? 0x10 : w == 16 ? -0x300 : 0x12345;
        add(disp(9, far, w));
        add(disp_ind(10, 4, w));
        add(dbl(11, 4, 8, w));
        add(idx(14, far, 15, w));
        add(disp_ind_idx(14, 8, 15, w));
        add(pc(0x40, w));
        add(pc_ind(0x40, w));
        add(pc_dbl(0x40, 8, w));
        add(pc_idx(0x40, 15, w));
        add(pc_ind_idx(0x40, 15, w));
    }
    return v;
}

bool accepts(char slot, const field_mode& m)
{
    switch (slot) {
    case 'w': return !m.is_immediate;
    case 'b': return !m.is_immediate && !m.is_register;
    case 'n': return !m.is_register;
    default: return true;
    }
}

// Registers point into zeroed memory away from the code; their low bytes are
// 0, so a register read as a count, condition or mask stays harmless.
struct length_machine : machine {
    length_machine() : machine(1 << 22)
    {
        for (int n = 0; n < 31; ++n)
            cpu.m_regs[n] = 0x80000 + 0x1000 * uint32_t(n);
        cpu.m_regs[length_reg] = 3;
        cpu.m_regs[loop_reg] = 1;  // a counted loop ends, TB does not branch
        cpu.SP() = 0x300000;
    }
};

struct comparison {
    int compared = 0;
};

// Steps the instruction once and compares the PC advance with the
// disassembler's length. `flags` is applied before the step (for branches).
void compare(comparison& total, const std::string& what, const std::vector<uint8_t>& code, uint8_t flags = 0)
{
    std::string text;
    const v60dasm::buffer_instruction d = v60dasm::instruction_at(code, code_at, code_at, &text);
    // The disassembler's markers for what it cannot decode are not lengths.
    if (text.starts_with("$") || text.find("!ERRAM") != std::string::npos)
        return;
    ASSERT_TRUE(d.complete) << what << ": " << text;
    length_machine m;
    m.load(code_at, code);
    m.cpu.m_cy = flags & 8;
    m.cpu.m_ov = flags & 4;
    m.cpu.m_s = flags & 2;
    m.cpu.m_z = flags & 1;
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC() - code_at, d.length) << what << " (" << text << ")";
    ++total.compared;
}

// Encodes, or returns empty when the encoder refuses the combination (an
// immediate where the operand size has no immediate width).
std::vector<uint8_t> try_encode(const char* mnemonic, const std::vector<operand>& ops)
{
    try {
        return encode(mnemonic, ops);
    } catch (const std::invalid_argument&) {
        return {};
    }
}

std::string describe(const char* mnemonic, size_t slot, size_t mode)
{
    return std::string(mnemonic) + " slot " + std::to_string(slot) + " mode " + std::to_string(mode);
}

TEST(V60DisassemblerLength, EqualsThePcAdvanceForEveryFieldInEveryPosition)
{
    const std::vector<field_mode> modes = all_modes();
    comparison total;
    for (const shape& s : shapes) {
        const std::string slots = s.slots;
        // The plain operands: once registers (format I where there are two),
        // once memory (format II).
        for (bool registers : {true, false}) {
            auto plain = [&](char slot) -> operand {
                if (slot == 'L')
                    return registers ? len_reg(length_reg) : len(3);
                if (slot == 'b' || slot == 'n' || !registers)
                    return ind(8);
                return R(7);
            };
            std::vector<operand> base;
            for (char slot : slots)
                base.push_back(plain(slot));
            if (slots.empty()) {
                if (registers)
                    compare(total, s.mnemonic, encode(s.mnemonic));
                continue;
            }
            for (size_t i = 0; i < slots.size(); ++i) {
                if (slots[i] == 'L')
                    continue;
                for (size_t k = 0; k < modes.size(); ++k) {
                    if (!accepts(slots[i], modes[k]))
                        continue;
                    std::vector<operand> ops = base;
                    ops[i] = modes[k].op;
                    const auto code = try_encode(s.mnemonic, ops);
                    if (!code.empty())
                        compare(total, describe(s.mnemonic, i, k), code);
                }
            }
        }
    }
    EXPECT_GT(total.compared, 0);
}

// A conditional branch runs not taken under one of these flag settings.
TEST(V60DisassemblerLength, BranchesNotTakenAndLoopsThatEnd)
{
    comparison total;
    const uint8_t flag_sets[] = {0x0, 0xF, 0x2};  // none, all, S alone
    for (const char* b : branches) {
        for (int width : {8, 16}) {
            const auto code = encode(b, {rel(0x40, width)});
            bool done = false;
            for (uint8_t f : flag_sets) {
                length_machine m;
                m.load(code_at, code);
                m.cpu.m_cy = f & 8;
                m.cpu.m_ov = f & 4;
                m.cpu.m_s = f & 2;
                m.cpu.m_z = f & 1;
                m.cpu.step();
                if (m.cpu.PC() != code_at + 0x40) {
                    compare(total, b, code, f);
                    done = true;
                    break;
                }
            }
            EXPECT_TRUE(done) << b << " taken under every flag setting";
        }
    }
    for (const char* l : loops)
        compare(total, l, encode(l, {R(loop_reg), rel(0x40)}));
    EXPECT_GT(total.compared, 0);
}

}  // namespace
