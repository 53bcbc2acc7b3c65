// Differential test against an outside 68000: qemu's user-mode emulator
// with `-cpu m68000` runs a program of random instruction blocks built by
// the m68k cross compiler, our core runs the same executable, and the two
// records of every block (registers, flags, scratch memory) must agree.
//
// Where the manuals leave a flag undefined (N and V after ABCD, SBCD and
// NBCD; N and Z after a divide overflow; N, Z, V and C after a CHK that
// does not trap) the generator clears it right after the instruction, so
// only documented behaviour is compared. Exceptions, supervisor-only
// instructions and cycle counts are out of qemu's reach in user mode; other
// tests cover them.
//
// qemu 7.2 is not a faithful 68000 in the shifts of a memory word (ASL,
// ASR, LSL, LSR <ea>), which the generator therefore leaves out (rotates of
// memory are compared; shift_test.cpp covers the memory shifts):
//   asr.w (4,%a0) on 0xE812 gives 0x7409 under qemu, losing the sign; the
//     68000 gives 0xF409 (the same instruction on (%a0) straight after a
//     store gives 0xF409 under qemu too);
//   lsr.w on a word with its top bit set sometimes keeps that bit (0xDA..
//     where the 68000 gives 0x5A..);
//   asl.w on 0x4812 leaves V clear under qemu, though the top bit changed
//     and the 68000 sets V.
// Also, a rotate of a memory word straight after NEGX gets a wrong C under
// qemu (negx.l -(%a3); rol.w (-16,%a2,%a4.w) on 0xA8CA: result 0x5195 but C
// clear); the generator puts a TST between them. And qemu can drop the Z
// of a BSET that follows MOVE from SR (eor.b %d2,%d6; move.w %sr,%d0;
// bset #31,%d7 with D7 = 0x7FFF, D2 = 0x9E3BEDD7, D6 = 0x9AACF291: Z stays
// clear); the generator follows MOVE from SR with ANDI #0xFF to CCR.

#include "block_gen.h"
#include "test_bus.h"
#include "tools.h"

#include "core/m68k/m68k.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace m68k_test {
namespace {

constexpr uint32_t seed = 0x68000;
constexpr int block_count = 3000;
constexpr uint16_t trap0 = 0x4E40;

struct core_run {
    bool finished = false;
    uint32_t out_address = 0;
    uint32_t out_length = 0;
    bool failed = false;
    std::string where;  // where the core was when it did not finish
};

constexpr uint32_t trap_area = 0xF00000;
constexpr uint32_t supervisor_stack = 0xE00000;

// Runs the executable on our core in user mode until its first system
// call (TRAP #0, the write of the records).
core_run run_on_core(const elf_image& image, test_bus& mem)
{
    for (const auto& s : image.segments)
        for (size_t i = 0; i < s.bytes.size(); ++i)
            mem.poke8(s.address + uint32_t(i), s.bytes[i]);

    // Every exception vector leads to its own address in a trap area, so
    // that an exception the program should never raise is reported.
    for (uint32_t v = 2; v < 64; ++v) {
        mem.poke32(v * 4, trap_area + v * 4);
        mem.poke16(trap_area + v * 4, 0x4E71);
    }
    m68k::cpu cpu(mem.bus());
    cpu.set_reg(m68k::reg::ssp, supervisor_stack);
    cpu.set_reg(m68k::reg::sr, 0);  // user mode, as under Linux
    cpu.set_reg(m68k::reg::pc, image.entry);

    struct hook_state {
        m68k::cpu* cpu;
        test_bus* mem;
        core_run result;
    } hs{&cpu, &mem, {}};
    cpu.set_instruction_hook(
        [](void* u, uint32_t pc) {
            auto* h = static_cast<hook_state*>(u);
            if (pc >= trap_area && pc < trap_area + 256 && !h->result.finished) {
                const uint32_t sp = h->cpu->get_reg(m68k::reg::ssp);
                const bool group0 = pc == trap_area + 3 * 4;
                std::ostringstream where;
                where << "exception vector " << (pc - trap_area) / 4 << " from pc " << std::hex
                      << h->mem->peek32(sp + (group0 ? 10 : 2));
                h->result.where = where.str();
                h->result.finished = true;
                h->result.failed = true;
                h->cpu->end_timeslice();
                return;
            }
            if (h->mem->peek16(pc) == trap0 && !h->result.finished) {
                h->result.finished = true;
                h->result.out_address = h->cpu->get_reg(m68k::reg::d2);
                h->result.out_length = h->cpu->get_reg(m68k::reg::d3);
                h->cpu->end_timeslice();
            }
        },
        &hs);
    for (int slice = 0; slice < 4000 && !hs.result.finished && !cpu.is_halted(); ++slice)
        cpu.execute(1'000'000);
    if (!hs.result.finished) {
        std::ostringstream where;
        where << "stopped at pc " << std::hex << cpu.get_reg(m68k::reg::pc) << " sr " << cpu.get_reg(m68k::reg::sr)
              << (cpu.is_halted() ? " halted" : "") << " ir " << cpu.get_reg(m68k::reg::ir);
        hs.result.where = where.str();
    }
    return hs.result;
}

const char* const reg_names[16] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7",
                                   "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7"};

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::string hex32(uint32_t v)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// What differs between two records of one block, or empty.
std::string compare_record(const uint8_t* ours, const uint8_t* ref)
{
    std::ostringstream diff;
    for (int r = 0; r < 16; ++r) {
        const uint32_t a = be32(ours + r * 4), b = be32(ref + r * 4);
        if (a != b)
            diff << "  " << reg_names[r] << ": core " << hex32(a) << ", qemu " << hex32(b) << "\n";
    }
    const uint32_t sr_a = uint32_t(ours[64] << 8 | ours[65]), sr_b = uint32_t(ref[64] << 8 | ref[65]);
    if (sr_a != sr_b) {
        static const char flags[] = "CVZNX";
        diff << "  SR: core " << hex32(sr_a).substr(4) << ", qemu " << hex32(sr_b).substr(4) << " (";
        for (int f = 4; f >= 0; --f)
            if (((sr_a ^ sr_b) >> f) & 1)
                diff << flags[f];
        diff << " differ)\n";
    }
    int shown = 0;
    for (uint32_t i = 0; i < work_size; ++i) {
        const uint8_t a = ours[record_regs_bytes + i], b = ref[record_regs_bytes + i];
        if (a != b && shown++ < 8)
            diff << "  work+" << i << ": core " << hex32(a).substr(6) << ", qemu " << hex32(b).substr(6) << "\n";
    }
    return diff.str();
}

std::string read_text(const std::filesystem::path& p)
{
    const std::vector<uint8_t> bytes = test_support::read_file(p);
    return std::string(bytes.begin(), bytes.end()).substr(0, 4000);
}

// One program run on both machines: what each wrote to standard output.
struct both_outputs {
    std::vector<uint8_t> qemu;
    std::vector<uint8_t> core;
};

// Assembles `assembly` into a static executable, runs it under qemu and on
// our core. Fails the current test (and returns false) when a tool is
// missing or either run goes wrong.
void run_both(const std::string& assembly, both_outputs& out, bool& ok)
{
    ok = false;
    const std::string gcc = find_program("m68k-linux-gnu-gcc");
    const std::string qemu = find_program("qemu-m68k");
    // The machine setup installs both (gcc-m68k-linux-gnu, qemu-user); a
    // missing tool is a broken setup, not a reason to skip.
    ASSERT_FALSE(gcc.empty()) << "m68k-linux-gnu-gcc not found on PATH (Debian package gcc-m68k-linux-gnu)";
    ASSERT_FALSE(qemu.empty()) << "qemu-m68k not found on PATH (Debian package qemu-user)";

    test_support::temp_dir dir;
    const auto source = dir.write("program.s", assembly);
    const auto exe = dir / "program";
    const int cc = run_program({gcc, "-m68000", "-nostdlib", "-static", "-Wl,-Ttext=0x10000", "-Wl,--build-id=none",
                                "-o", exe.string(), source.string()},
                               dir / "gcc.out", dir / "gcc.err");
    ASSERT_EQ(cc, 0) << "assembling failed:\n" << read_text(dir / "gcc.err");

    const int qrc = run_program({qemu, "-cpu", "m68000", exe.string()}, dir / "qemu.out", dir / "qemu.err");
    out.qemu = test_support::read_file(dir / "qemu.out");
    ASSERT_EQ(qrc, 0) << "qemu failed after writing " << out.qemu.size() << " bytes:\n" << read_text(dir / "qemu.err");

    elf_image image;
    std::string error;
    ASSERT_TRUE(read_elf(exe, image, error)) << error;
    test_bus mem;
    const core_run run = run_on_core(image, mem);
    ASSERT_TRUE(run.finished && !run.failed) << "the core never reached the program's write: " << run.where;
    out.core.resize(run.out_length);
    for (size_t i = 0; i < out.core.size(); ++i)
        out.core[i] = mem.peek8(run.out_address + uint32_t(i));
    ok = true;
}

TEST(qemu_reference, random_blocks_match_qemu_m68000)
{
    // M68K_DIFF_SEED runs another seed by hand; the suite uses the fixed one.
    const char* other = std::getenv("M68K_DIFF_SEED");
    const generated_program prog = generate_program(other ? uint32_t(std::strtoul(other, nullptr, 0)) : seed, block_count);
    both_outputs out;
    bool ok = false;
    run_both(prog.assembly, out, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.qemu.size(), size_t(record_size) * block_count);
    ASSERT_EQ(out.core.size(), out.qemu.size());

    int failures = 0;
    for (int b = 0; b < block_count && failures < 10; ++b) {
        const size_t at = size_t(b) * record_size;
        const std::string diff = compare_record(out.core.data() + at, out.qemu.data() + at);
        if (diff.empty())
            continue;
        ++failures;
        std::ostringstream msg;
        msg << "block " << b << ":\n";
        for (const auto& line : prog.blocks[size_t(b)])
            msg << "    " << line << "\n";
        ADD_FAILURE() << msg.str() << diff;
    }
}

// Every pair of decimal bytes and both extend bits through ABCD, SBCD and
// NBCD: result, X, C and Z (which must stay set on a zero result and be
// cleared otherwise). N and V are undefined in the manuals and masked off.
//
// Bytes with a digit above 9 are run but not compared: there qemu and the
// 68000 part ways. qemu corrects a digit only when it carried, so 0x00 +
// 0x0A gives 0x0A under qemu, while the 68000 also corrects a digit above 9
// and gives 0x10 (our core; see the decimal table in flags_test.cpp).
TEST(qemu_reference, decimal_arithmetic_exhaustive)
{
    const std::string program = R"(
    .text
    .globl _start
_start:
    lea     outbuf,%a1
    moveq   #0,%d6              | destination byte
1:  moveq   #0,%d5              | source byte
2:  moveq   #0,%d7              | extend in
3:  move.w  %d7,%d4
    lsl.w   #4,%d4
    move.b  %d6,%d0
    move.w  %d4,%ccr
    abcd    %d5,%d0
    move.w  %sr,%d1
    move.b  %d0,(%a1)+
    move.b  %d1,(%a1)+
    move.b  %d6,%d0
    ori.w   #4,%d4
    move.w  %d4,%ccr            | Z set going in
    sbcd    %d5,%d0
    move.w  %sr,%d1
    move.b  %d0,(%a1)+
    move.b  %d1,(%a1)+
    tst.b   %d6
    bne.s   4f                  | NBCD once per source byte
    move.b  %d5,%d0
    move.w  %d4,%ccr
    nbcd    %d0
    move.w  %sr,%d1
    move.b  %d0,(%a1)+
    move.b  %d1,(%a1)+
4:  addq.w  #1,%d7
    cmp.w   #2,%d7
    bne.s   3b
    addq.w  #1,%d5
    cmp.w   #256,%d5
    bne.s   2b
    addq.w  #1,%d6
    cmp.w   #256,%d6
    bne.s   1b
    move.l  #4,%d0
    moveq   #1,%d1
    move.l  #outbuf,%d2
    move.l  %a1,%d3
    sub.l   %d2,%d3
    trap    #0
    moveq   #1,%d0
    moveq   #0,%d1
    trap    #0
    .bss
outbuf: .space 600000
)";
    both_outputs out;
    bool ok = false;
    run_both(program, out, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.core.size(), out.qemu.size());
    constexpr uint8_t defined = 0x15;  // X, Z, C
    auto decimal = [](uint32_t b) { return (b & 0x0F) <= 9 && (b >> 4) <= 9; };
    static const char* const names[] = {"abcd", "sbcd", "nbcd"};
    int failures = 0;
    size_t i = 0;
    for (uint32_t dst = 0; dst < 256; ++dst) {
        for (uint32_t src = 0; src < 256; ++src) {
            for (uint32_t x = 0; x < 2; ++x) {
                for (int op = 0; op < (dst == 0 ? 3 : 2); ++op, i += 2) {
                    ASSERT_LT(i + 1, out.core.size());
                    if (!decimal(src) || (op < 2 && !decimal(dst)))
                        continue;
                    if (out.core[i] == out.qemu[i] && (out.core[i + 1] & defined) == (out.qemu[i + 1] & defined))
                        continue;
                    if (failures++ < 20)
                        ADD_FAILURE() << names[op] << " dst " << hex32(dst).substr(6) << " src " << hex32(src).substr(6)
                                      << " x " << x << ": core " << hex32(out.core[i]).substr(6) << " ccr "
                                      << hex32(out.core[i + 1]).substr(6) << ", qemu " << hex32(out.qemu[i]).substr(6)
                                      << " ccr " << hex32(out.qemu[i + 1]).substr(6);
                }
            }
        }
    }
    EXPECT_EQ(i, out.core.size());
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace m68k_test
