// System and I/O instructions: IN/OUT and the I/O retry, LDPR/STPR, LDTASK,
// CHLVL, UPDPSW, SETF, the access checks, CALL, BSR and CLRTLBA.
//
// Instructions come from the test encoder; the expected stack frames,
// vector addresses and register effects are worked out here from the
// architecture's rules.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace v60enc;
using v60_test::access_kind;
using v60_test::bus_access;
using v60_test::machine;

namespace {

namespace rg = v60_reg;
namespace P = v60_psw;

// Load address shared by all the tests. The stop reports and the CLRTLBA log below spell it out as
// 1000 in their text, so changing it means editing those strings too.
constexpr uint32_t code_at = 0x1000;

// A bus with I/O ports: reads return a pattern of the port, writes are
// logged. The first `refusals` reads ask the CPU to retry, as the board does
// while the geometry processor's output FIFO is empty.
class port_bus : public v60_test::logging_bus {
public:
    using logging_bus::logging_bus;

    // Needed only when a read is refused, because that is when io_read writes the retry flag into
    // the CPU. With refusals at zero it may stay null.
    v60* cpu = nullptr;
    // Counts down by one for each refused read and stops at zero, after which reads are served.
    int refusals = 0;
    int io_reads = 0;
    // Holds port traffic only, refused reads included. Reads are logged with value 0, so tests
    // compare their address and width and check the data through the destination.
    std::vector<bus_access> io_log;

    // The multiplication copies the port's low byte into all four bytes and the XOR marks the top
    // one, so pattern(5) is 0xA0050505. For ports below 0x100 the low byte of the result is the
    // port itself, which lets a byte read show which port it came from.
    static uint32_t pattern(uint32_t port) { return 0xA5000000u ^ (port * 0x01010101u); }

    // All three widths go through io_read and truncate its result, so counting, logging and
    // refusal work the same for each size.
    uint8_t io_read8(uint32_t p) override { return uint8_t(io_read(8, p)); }
    uint16_t io_read16(uint32_t p) override { return uint16_t(io_read(16, p)); }
    uint32_t io_read32(uint32_t p) override { return io_read(32, p); }
    void io_write8(uint32_t p, uint8_t v) override { io_log.push_back({access_kind::io_write, 8, p, v}); }
    void io_write16(uint32_t p, uint16_t v) override { io_log.push_back({access_kind::io_write, 16, p, v}); }
    void io_write32(uint32_t p, uint32_t v) override { io_log.push_back({access_kind::io_write, 32, p, v}); }

private:
    uint32_t io_read(int width, uint32_t p)
    {
        // Counting and logging come before the refusal check, so a refused attempt leaves the same
        // trace as a served one.
        ++io_reads;
        io_log.push_back({access_kind::io_read, width, p, 0});
        if (refusals > 0) {
            --refusals;
            // Raised while the read is still in progress, so the IN finds it set when the read
            // returns. The bus never lowers it; the tests expect the instruction to do that.
            cpu->m_io_retry = 1;
            return 0xDEADBEEF;  // whatever the bus drives, the IN must not store it
        }
        return pattern(p);
    }
};

struct io_machine : machine {
    // The base class is constructed first, so mem already exists when the port bus is built on it.
    port_bus ports{mem};
    io_machine()
    {
        cpu.attach(ports);
        // Instruction fetches stay on the fixture's own fetch bus, while the port bus just
        // attached serves the I/O.
        cpu.m_fetch_bus = &fetch;
        cpu.reset();
        // Must be set before a test asks for refusals, since a refused read dereferences this
        // pointer.
        ports.cpu = &cpu;
    }
};

// ---------------------------------------------------------------------------
// IN and the retry

struct retry_case {
    const char* name;
    // Number of reads refused before one is served; zero covers the plain IN with no retry.
    int refusals;
};

class V60InRetry : public ::testing::TestWithParam<retry_case> {};

// IN.B [R1+], R2: each refused read leaves PC on the IN and R2 alone, and
// the next step decodes the IN again, so the autoincrement repeats.
TEST_P(V60InRetry, RunsOncePerRefusalPlusOneAndRepeatsTheAutoincrement)
{
    const int n = GetParam().refusals;
    io_machine m;
    const auto code = encode("IN.B", {inc(1), R(2)});
    m.load(code_at, code);
    m.cpu.m_regs[1] = 0x40;
    m.cpu.m_regs[2] = 0x11223344;
    m.ports.refusals = n;

    // Each pass is one refused attempt. R2 is compared as a whole register, so even a partial
    // store of the refused value 0xDEADBEEF would show.
    for (int attempt = 0; attempt < n; ++attempt) {
        m.run_instructions(1);
        EXPECT_EQ(m.cpu.PC(), code_at) << "attempt " << attempt;
        EXPECT_EQ(m.cpu.m_regs[2], 0x11223344u) << "a refused read stores nothing";
        EXPECT_EQ(m.cpu.m_io_retry, 0u) << "the IN clears the flag it tested";
    }
    m.run_instructions(1);
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
    EXPECT_EQ(m.ports.io_reads, n + 1);
    // With two refusals the attempts read ports 0x40, 0x41 and 0x42. R1 therefore ends at 0x43,
    // and R2 at 0x11223342, because the low byte of the pattern is the port number.
    EXPECT_EQ(m.cpu.m_regs[1], 0x40u + uint32_t(n + 1)) << "one autoincrement per attempt";
    // The successful attempt read the port the register held then.
    EXPECT_EQ(m.cpu.m_regs[2], 0x11223300u | (port_bus::pattern(0x40 + n) & 0xFF));
    EXPECT_EQ(m.cpu.m_cycles, 0) << "8 cycles per attempt";
}

INSTANTIATE_TEST_SUITE_P(Refusals, V60InRetry,
                         ::testing::Values(retry_case{"served_at_once", 0}, retry_case{"one_refusal", 1},
                                           retry_case{"two_refusals", 2}, retry_case{"five_refusals", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same retry rule with a memory destination and a full word: the refused attempt must not
// write to the bus, and the second one stores pattern(0x30), which is 0x95303030.
TEST(V60In, WordRetryLeavesMemoryDestinationAndPcAlone)
{
    io_machine m;
    const auto code = encode("IN.W", {imm(0x30), ind(3)});
    m.load(code_at, code);
    m.cpu.m_regs[3] = 0x8000;
    m.mem.poke32(0x8000, 0x01020304);
    m.ports.refusals = 1;
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), code_at);
    EXPECT_EQ(m.mem.peek32(0x8000), 0x01020304u);
    EXPECT_EQ(m.cpu.m_io_retry, 0u);
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
    EXPECT_EQ(m.mem.peek32(0x8000), port_bus::pattern(0x30));
}

// Interrupts are taken between attempts like between any two instructions.
TEST(V60In, InterruptIsTakenBetweenAttempts)
{
    io_machine m;
    const auto code = encode("IN.H", {imm(0x10), R(2)});
    m.load(code_at, code);
    m.cpu.m_regs[rg::SBR] = 0x4000;
    // System base table entries are four bytes each, so the vector number is scaled by four to
    // find the slot that holds the handler address.
    m.mem.poke32(0x4000 + 4 * v60::irq_vector_base, 0x9000);
    m.cpu.m_regs[rg::ISP] = 0x7000;
    // The PSW has to be in place before load_sp, because its IS bit makes the interrupt stack
    // pointer set above the one that goes into SP.
    m.cpu.set_psw(P::IS | P::IE);
    m.cpu.load_sp();
    m.ports.refusals = 1;
    m.run_instructions(1);
    ASSERT_EQ(m.cpu.PC(), code_at);
    // The line is raised only after the refused attempt has finished, so the interrupt falls
    // exactly between two attempts.
    m.cpu.set_irq_line(2);
    // A count of zero leaves no room for an instruction, so PC is seen at the handler's first
    // address, before any of its code runs.
    m.run_instructions(0);
    EXPECT_EQ(m.cpu.PC(), 0x9000u);
    EXPECT_EQ(m.mem.peek32(m.cpu.SP()), code_at) << "the IN is the return address";
}

struct in_case {
    const char* name;
    std::vector<uint8_t> code;
    // The address expected on the bus, after the cut to 24 bits.
    uint32_t port;
    int width;
    // The whole of R2, so that byte and halfword cases also prove that the upper bits survive.
    uint32_t r2_after;
};

class V60InPorts : public ::testing::TestWithParam<in_case> {};

TEST_P(V60InPorts, ReadsThePortAndWritesTheSize)
{
    const in_case& c = GetParam();
    io_machine m;
    m.load(code_at, c.code);
    m.cpu.m_regs[2] = 0x11223344;
    // Serves two cases: named as a register operand it yields port 5, and used as a base address
    // it yields 0x01234567, which reaches the bus as 0x234567.
    m.cpu.m_regs[5] = 0x01234567;
    m.cpu.step();
    // Stops the test on an empty log, because the next checks index its first entry.
    ASSERT_EQ(m.ports.io_log.size(), 1u);
    EXPECT_EQ(m.ports.io_log[0].address, c.port);
    EXPECT_EQ(m.ports.io_log[0].width, c.width);
    EXPECT_EQ(m.cpu.m_regs[2], c.r2_after);
    EXPECT_EQ(m.cpu.PC(), code_at + c.code.size());
}

// Defined ahead of the table because objects in one source file are initialised in order and the
// table's entries use both values. p5 is 0xA0050505, so the byte case ends with R2 at 0x11223305;
// p_cut is 0x6ACFAC67, so the halfword case ends at 0x1122AC67.
const uint32_t p5 = port_bus::pattern(5), p_cut = port_bus::pattern(0x234567);
const in_case in_cases[] = {
    // A register as the port operand gives its number, not its contents.
    {"byte_port_in_register_is_its_number", encode("IN.B", {R(5), R(2)}, form::II), 5, 8, 0x11223300u | (p5 & 0xFF)},
    {"halfword_port_cut_to_24_bits", encode("IN.H", {disp(5, 0), R(2)}), 0x234567, 16,
     0x11220000u | (p_cut & 0xFFFF)},
    {"word_from_direct_port", encode("IN.W", {direct(0x01234567), R(2)}), 0x234567, 32, p_cut},
};

INSTANTIATE_TEST_SUITE_P(Ports, V60InPorts, ::testing::ValuesIn(in_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// OUT

struct out_case {
    const char* name;
    std::vector<uint8_t> code;
    // Written by hand as a sum of parts, so it checks the encoder and the CPU's decoder
    // independently of each other.
    size_t length;
    bus_access expected;
};

class V60Out : public ::testing::TestWithParam<out_case> {};

TEST_P(V60Out, WritesTheLowBitsOfOperandOneAtThePort)
{
    const out_case& c = GetParam();
    io_machine m;
    m.load(code_at, c.code);
    // Every byte differs, so the stored value shows how much was written: 0x0D for a byte and
    // 0xF00D for a halfword.
    m.cpu.m_regs[3] = 0xCAFEF00D;
    m.cpu.m_regs[6] = 0x00ABCDEF;
    m.cpu.step();
    ASSERT_EQ(m.ports.io_log.size(), 1u);
    EXPECT_EQ(m.ports.io_log[0], c.expected);
    EXPECT_EQ(m.cpu.PC(), code_at + c.length);
    EXPECT_EQ(c.code.size(), c.length);
}

// The lengths start with two bytes for opcode and format. An immediate word then adds five, a
// quick value one, a byte displacement two, and a register one in form II, but nothing where the
// format byte already names it. In the last case the port is 0x00ABCDEF + 0x10, or 0xABCDFF.
const out_case out_cases[] = {
    // The port is decoded as a word operand whatever the transfer size, so an
    // immediate port is four bytes long even for OUT.B.
    {"byte_immediate_port_is_a_word", encode("OUT.B", {R(3), imm(0x00123456)}), 2 + 5,
     {access_kind::io_write, 8, 0x123456, 0x0D}},
    {"halfword_writes_low_16_bits", encode("OUT.H", {R(3), imm(0x20)}), 2 + 5,
     {access_kind::io_write, 16, 0x20, 0xF00D}},
    {"word_port_register_is_its_number", encode("OUT.W", {imm(0x12345678), R(6)}, form::II), 2 + 5 + 1,
     {access_kind::io_write, 32, 6, 0x12345678}},
    {"byte_quick_value_to_memory_port", encode("OUT.B", {quick(9), disp(6, 0x10)}), 2 + 1 + 2,
     {access_kind::io_write, 8, 0xABCDFF, 9}},
};

INSTANTIATE_TEST_SUITE_P(Ports, V60Out, ::testing::ValuesIn(out_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// LDPR and STPR

struct ldpr_case {
    const char* name;
    // Kept as operands instead of encoded bytes, because the test also works out the target
    // register number from the second one.
    std::vector<operand> ops;
    uint32_t loaded;
};

class V60Ldpr : public ::testing::TestWithParam<ldpr_case> {};

TEST_P(V60Ldpr, StoresTheSourceInTheNamedRegister)
{
    const ldpr_case& c = GetParam();
    machine m;
    m.load(code_at, encode("LDPR", c.ops));
    m.cpu.m_regs[4] = 0x13572468;
    m.cpu.m_regs[7] = 0x6000;
    m.mem.poke32(0x6010, 0xFFFFFFFF);  // a memory source must not read this
    // Gives the register-number case its target: LDPR with R9 as operand 2 must write privileged
    // register 24, not 9.
    m.cpu.m_regs[9] = 24;
    // Saved before the step for the case that loads register 0, the interrupt stack pointer: the
    // bank changes while the live SP must not.
    const uint32_t sp = m.cpu.SP();
    // A register as operand 2 supplies its contents as the number, while the other cases carry the
    // number in the operand itself.
    const uint32_t n = c.ops[1].k == kind::reg ? m.cpu.m_regs[c.ops[1].r] : c.ops[1].value;
    m.cpu.step();
    EXPECT_EQ(m.cpu.m_regs[rg::PRIV + n], c.loaded);
    EXPECT_EQ(m.cpu.SP(), sp) << "loading a stack bank does not reload SP";
}

const ldpr_case ldpr_cases[] = {
    {"immediate_value", {imm(0xFEDCBA98), quick(5)}, 0xFEDCBA98},
    {"register_contents", {R(4), quick(5)}, 0x13572468},
    {"memory_operand_gives_its_address", {disp(7, 0x10), quick(8)}, 0x6010},
    {"reserved_register_is_plain_storage", {imm(0x55AA), quick(12)}, 0x55AA},
    {"number_from_a_register", {imm(7), R(9)}, 7},
    {"interrupt_stack_pointer", {imm(0x8000), quick(0)}, 0x8000},
};

INSTANTIATE_TEST_SUITE_P(Sources, V60Ldpr, ::testing::ValuesIn(ldpr_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(V60Stpr, ReadsBackEveryPrivilegedRegister)
{
    // Covers the whole accepted range; 28 is the last valid number, and 29 appears among the
    // stopping cases below.
    for (uint32_t n = 0; n <= 28; ++n) {
        machine m(1 << 16);
        // The value contains the register number, so reading a neighbour by mistake gives a
        // different result: register 3 holds 0x31234.
        m.cpu.m_regs[rg::PRIV + n] = 0x10000 * n + 0x1234;
        m.load(code_at, encode("STPR", {imm(n), ind(3)}));
        m.cpu.m_regs[3] = 0x2000;
        m.cpu.step();
        EXPECT_EQ(m.mem.peek32(0x2000), 0x10000 * n + 0x1234) << "register " << n;
        // Two bytes of opcode and format, five for the immediate number and one for the
        // register-indirect destination.
        EXPECT_EQ(m.cpu.PC(), code_at + 2 + 5 + 1);
    }
}

// The number 11 is stored and read back by two consecutive instructions, which shows that both use
// the same slot for it.
TEST(V60Stpr, ReservedNumberRoundTripsThroughLdpr)
{
    machine m;
    assembler a(code_at);
    a.emit("LDPR", {imm(0x0BADF00D), quick(11)});
    a.emit("STPR", {quick(11), R(6)});
    m.load(code_at, a.code());
    m.steps(2);
    EXPECT_EQ(m.cpu.m_regs[6], 0x0BADF00Du);
    EXPECT_EQ(m.cpu.PC(), a.here());
}

struct fatal_case {
    const char* name;
    std::vector<uint8_t> code;
    // A regular expression anchored at both ends, line break included.
    const char* report;
};

class V60SystemStopTest : public ::testing::TestWithParam<fatal_case> {};

TEST_P(V60SystemStopTest, StopsWithTheReport)
{
    const fatal_case& c = GetParam();
    machine m(1 << 16);
    m.load(code_at, c.code);
    EXPECT_V60_STOPS(m.cpu, m.cpu.step(), c.report);
}

// 29 is the first number past the end. 0x80000000 guards the comparison's signedness: as a signed
// number it is negative and would slip under an upper limit. CHLVL accepts levels 0 to 3, so 4 is
// the first to stop. The opcode patterns pin only the last two hex digits and leave those before
// them open.
const fatal_case fatal_cases[] = {
    {"ldpr_29", encode("LDPR", {imm(0), imm(29)}), "^Invalid operand on LDPR PC=1000\n$"},
    {"stpr_29", encode("STPR", {imm(29), R(0)}), "^Invalid operand on STPR PC=1000\n$"},
    {"stpr_huge_number", encode("STPR", {imm(0x80000000), R(0)}), "^Invalid operand on STPR PC=1000\n$"},
    {"chlvl_4", encode("CHLVL", {quick(4), quick(0)}), "^Illegal data field on opCHLVL, PC=1000\n$"},
    {"unhandled_caxi", encode("CAXI", {R(1), ind(2)}), "^Unhandled OpCode found : [0-9a-f]+4c at 00001000\n$"},
    {"unhandled_getra", encode("GETRA", {ind(1), R(2)}), "^Unhandled OpCode found : [0-9a-f]+03 at 00001000\n$"},
};

INSTANTIATE_TEST_SUITE_P(Reports, V60SystemStopTest, ::testing::ValuesIn(fatal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// LDTASK

TEST(V60Ldtask, ReadsTkcwTheNamedStacksAndRegistersInOrder)
{
    machine m;
    // Bits 8 to 11 select the level 0 to 3 stack pointers, so 0x0300 makes the block hold two of
    // them.
    m.cpu.m_regs[rg::SYCW] = 0x0300;  // the task has level-0 and level-1 stacks
    const uint32_t block = 0x5000;
    // Each word carries its own index, so every loaded register shows which position of the block
    // it came from.
    for (uint32_t k = 0; k < 8; ++k)
        m.mem.poke32(block + 4 * k, 0xA0000000 + k);
    // L2SP and R1 are not selected by SYCW or the register list; these values prove they stay
    // untouched.
    m.cpu.m_regs[rg::L2SP] = 0x2222;
    m.cpu.m_regs[1] = 0x1111;
    m.cpu.m_regs[3] = block;
    // The list 5 has bits 0 and 2 set, so R0 and R2 are loaded. R1 is skipped without using up a
    // word, which is why R2 gets word 4.
    const auto code = encode("LDTASK", {imm(5), R(3)});
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_EQ(m.cpu.m_regs[rg::TR], block);
    EXPECT_EQ(m.cpu.m_regs[rg::TKCW], 0xA0000000u);
    EXPECT_EQ(m.cpu.m_regs[rg::L0SP], 0xA0000001u);
    EXPECT_EQ(m.cpu.m_regs[rg::L1SP], 0xA0000002u);
    EXPECT_EQ(m.cpu.m_regs[rg::L2SP], 0x2222u) << "SYCW bit 10 is clear";
    EXPECT_EQ(m.cpu.m_regs[0], 0xA0000003u);
    EXPECT_EQ(m.cpu.m_regs[1], 0x1111u);
    EXPECT_EQ(m.cpu.m_regs[2], 0xA0000004u);
    // Five words are consumed: TKCW, two stack pointers and two registers, 20 bytes in all.
    EXPECT_EQ(m.cpu.m_op2, block + 20) << "the block address advances past what was read";
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

TEST(V60Ldtask, LeavesTheInterruptStackForTheLevelStackJustLoaded)
{
    machine m;
    // All four stack bits are set, so the stack pointers fill words 1 to 4 and a register list
    // would start at offset 20.
    m.cpu.m_regs[rg::SYCW] = 0x0F00;
    const uint32_t block = 0x5000;
    m.mem.poke32(block, 0x77);                         // TKCW
    for (uint32_t k = 0; k < 4; ++k)
        m.mem.poke32(block + 4 + 4 * k, 0x9000 + 0x100 * k);  // L0SP..L3SP
    m.mem.poke32(block + 20, 0xDDDD0000);              // R31 must never load
    // Starts on the interrupt stack at level 2 with two flags set and two clear, so both the stack
    // switch and the survival of each flag can be seen.
    m.cpu.set_psw(P::IS | (2u << P::level_shift) | P::CY | P::Z);
    // Set directly in SP and not in ISP, so ISP can receive this value only if the instruction
    // saves the live pointer when it leaves the interrupt stack.
    m.cpu.SP() = 0x7FF0;
    // Bit 31 of the list stands for R31, which is SP. Were it honoured, SP would end as 0xDDDD0000
    // and not as level 2's 0x9200.
    m.load(code_at, encode("LDTASK", {imm(0x80000000), imm(block)}));
    m.cpu.step();
    EXPECT_EQ(m.cpu.m_regs[rg::PSW] & P::IS, 0u);
    EXPECT_EQ(m.cpu.m_regs[rg::ISP], 0x7FF0u) << "the interrupt stack pointer is banked";
    EXPECT_EQ(m.cpu.SP(), 0x9200u) << "level 2's stack from the block";
    EXPECT_TRUE(m.cpu.m_cy && m.cpu.m_z && !m.cpu.m_s && !m.cpu.m_ov) << "flags keep their values";
    EXPECT_EQ(m.cpu.m_regs[rg::TKCW], 0x77u);
}

// ---------------------------------------------------------------------------
// CHLVL

struct chlvl_case {
    const char* name;
    bool on_interrupt_stack;
    uint32_t level;
};

class V60Chlvl : public ::testing::TestWithParam<chlvl_case> {};

TEST_P(V60Chlvl, PushesTheFrameOnTheNewStackAndEntersVector24PlusLevel)
{
    const chlvl_case& c = GetParam();
    machine m;
    // The offset 0x456 must be dropped: for level 2 the vector is read at 0x3000 + 4 * 26, or
    // 0x3068.
    const uint32_t sbr = 0x3456;  // only the 4 KB page counts
    m.cpu.m_regs[rg::SBR] = sbr;
    // Adding the level makes each entry address distinct, so taking another level's vector would
    // show in PC.
    const uint32_t entry = 0x00C000 + c.level;
    m.mem.poke32(0x3000 + 4 * (24 + c.level), entry);
    // Bits 16, 17, 18, 27 and 29 set, so that the change visibly clears them.
    const uint32_t psw = 0x28070000 | P::S | (c.on_interrupt_stack ? P::IS : 0);
    m.cpu.set_psw(psw);
    // Each bank gets its own region, so SP after the step tells which one was used. load_sp then
    // takes the one that matches the PSW set above.
    m.cpu.m_regs[rg::ISP] = 0x7000;
    for (uint32_t k = 0; k < 4; ++k)
        m.cpu.m_regs[rg::L0SP + k] = 0x8000 + 0x1000 * k;
    m.cpu.load_sp();
    const auto code = encode("CHLVL", {quick(int(c.level)), imm(0xAB)});
    m.load(code_at, code);
    m.cpu.step();

    // The new level goes into bits 24 and up and bit 31 is set, while the S flag and the
    // interrupt-stack bit carry over. The other bits set beforehand must be gone.
    const uint32_t expected_psw = (c.level << 24) | 0x80000000 | P::S | (c.on_interrupt_stack ? P::IS : 0);
    EXPECT_EQ(m.cpu.get_psw(), expected_psw);
    // On the interrupt stack a level change keeps the current stack; otherwise the frame goes to
    // the new level's stack, 0xA000 for level 2.
    const uint32_t top = c.on_interrupt_stack ? 0x7000 : 0x8000 + 0x1000 * c.level;
    // The frame is four words, checked below from the first pushed to the last.
    EXPECT_EQ(m.cpu.SP(), top - 16);
    EXPECT_EQ(m.mem.peek32(top - 4), 0xABu) << "operand 2";
    // For level 2 this word is 0x1A000008.
    EXPECT_EQ(m.mem.peek32(top - 8), ((0x18 + c.level) << 24) | 8) << "exception word";
    EXPECT_EQ(m.mem.peek32(top - 12), psw) << "PSW before the change";
    EXPECT_EQ(m.mem.peek32(top - 16), code_at + code.size()) << "next instruction";
    EXPECT_EQ(m.cpu.PC(), entry);
}

INSTANTIATE_TEST_SUITE_P(Levels, V60Chlvl,
                         ::testing::Values(chlvl_case{"level2_from_level0_stack", false, 2},
                                           chlvl_case{"level2_on_interrupt_stack", true, 2},
                                           chlvl_case{"level0", false, 0}, chlvl_case{"level3", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// UPDPSW

struct updpsw_case {
    const char* name;
    const char* mnemonic;
    uint32_t psw_before;
    uint32_t value;
    uint32_t mask;
    // The old PSW with the reachable masked bits replaced by those of the value. In the second
    // case, 0x10000005 without mask 0x0004000C leaves 0x10000001, and adding 0x00040008 gives
    // 0x10040009.
    uint32_t psw_after;
};

class V60Updpsw : public ::testing::TestWithParam<updpsw_case> {};

TEST_P(V60Updpsw, ChangesOnlyMaskedBitsWithinReach)
{
    const updpsw_case& c = GetParam();
    machine m;
    m.cpu.set_psw(c.psw_before);
    m.cpu.m_regs[rg::ISP] = 0x7000;
    m.cpu.load_sp();
    const auto code = encode(c.mnemonic, {imm(c.value), imm(c.mask)});
    EXPECT_EQ(code.size(), 2u + 5 + 5) << "word immediates in both forms";
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_EQ(m.cpu.get_psw(), c.psw_after);
    EXPECT_EQ(m.cpu.m_z, (c.psw_after & P::Z) ? 1 : 0);
    // A flag unpacked from the PSW keeps its bit weight, so a set carry reads 8 and not 1.
    EXPECT_EQ(m.cpu.m_cy, (c.psw_after & P::CY) ? 8 : 0) << "flags unpacked from the new PSW";
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

const updpsw_case updpsw_cases[] = {
    {"word_cannot_reach_bits_24_to_31", "UPDPSW.W", 0x10000000, 0xEFFFFFFF, 0xFFFFFFFF, 0x10FFFFFF},
    {"word_mask_selects_bits", "UPDPSW.W", 0x10000005, 0x00040008, 0x0004000C, 0x10040009},
    {"half_sets_exactly_the_flags", "UPDPSW.H", 0x10000100, 0x0000000A, 0x0000000F, 0x1000010A},
    {"half_cannot_reach_bit_16", "UPDPSW.H", 0x10000000, 0x00070000, 0xFFFFFFFF, 0x10000000},
};

INSTANTIATE_TEST_SUITE_P(Masks, V60Updpsw, ::testing::ValuesIn(updpsw_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// SETF

// The conditions of the conditional branches, written from their meaning
// after a compare of b with a (operand 2 minus operand 1).
bool branch_condition(int cc, bool cy, bool ov, bool s, bool z)
{
    // Signed less is the sign corrected for overflow: for the bytes -128 minus 1 the result is
    // 127, with S clear and V set, so the two differ and less holds.
    const bool lower = cy, equal = z, negative = s, less = s != ov;
    bool holds = false;
    // The upper three bits pick the test and bit 0 inverts it, so 12 is less than, 13 is greater
    // or equal, and 11 never holds.
    switch (cc >> 1) {
    case 0: holds = ov; break;                  // V
    case 1: holds = lower; break;               // L (unsigned lower)
    case 2: holds = equal; break;               // E
    case 3: holds = lower || equal; break;      // NH (unsigned not higher)
    case 4: holds = negative; break;            // N
    case 5: holds = true; break;                // always / never
    case 6: holds = less; break;                // LT
    default: holds = less || equal; break;      // LE
    }
    // Odd conditions are the negations of the even ones.
    return (cc & 1) ? !holds : holds;
}

TEST(V60Setf, EveryConditionOnEveryFlagCombination)
{
    for (int flags = 0; flags < 16; ++flags) {
        for (int cc = 0; cc < 16; ++cc) {
            // A fresh machine for each pair, because SETF rewrites the flag bytes and would
            // disturb the next condition.
            machine m(1 << 16);
            // PSW-loaded flag bytes (8, 4, 2, 1), which SETF rewrites to 0 or 1.
            m.cpu.set_psw(P::IS | uint32_t(flags));
            // The low byte starts as neither 0 nor 1 and the rest is all ones, so the check covers
            // both the byte written and the 24 bits that must stay.
            m.cpu.m_regs[5] = 0xFFFFFF77;
            // Only bits 0-3 of the condition count.
            m.load(code_at, encode("SETF", {imm(uint32_t(0xF0 | cc)), R(5)}));
            m.cpu.step();
            const bool cy = flags & 8, ov = flags & 4, s = flags & 2, z = flags & 1;
            const uint32_t expected = branch_condition(cc, cy, ov, s, z) ? 1 : 0;
            EXPECT_EQ(m.cpu.m_regs[5], 0xFFFFFF00 | expected) << "condition " << cc << " flags " << flags;
            // A set carry goes in as 8 and must come out as 1, which shows the rewrite to plain
            // truth values.
            EXPECT_EQ(m.cpu.m_cy, cy ? 1 : 0);
            EXPECT_EQ(m.cpu.m_ov, ov ? 1 : 0);
            EXPECT_EQ(m.cpu.m_s, s ? 1 : 0);
            EXPECT_EQ(m.cpu.m_z, z ? 1 : 0);
        }
    }
}

TEST(V60Setf, WritesAByteToMemory)
{
    machine m;
    m.cpu.m_regs[3] = 0x2000;
    m.mem.poke32(0x2000, 0xAAAAAAAA);
    // Condition 10 always holds, so a 1 is stored at 0x2001. In little-endian order that is the
    // second lowest byte of the word, and its neighbours keep 0xAA.
    const auto code = encode("SETF", {quick(10), disp(3, 1)});
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_EQ(m.mem.peek32(0x2000), 0xAAAA01AAu);
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

// ---------------------------------------------------------------------------
// CHKAR, CHKAW, CHKAE

TEST(V60Chka, GrantEveryAccessAndKeepOverflow)
{
    for (const char* mnemonic : {"CHKAR", "CHKAW", "CHKAE"}) {
        for (uint8_t ov : {0, 1}) {
            machine m;
            // Carry, sign and zero start as the opposite of the expected result, so an instruction
            // that left them alone would fail. Overflow is tried both ways because it must pass
            // through.
            m.cpu.m_cy = 1;
            m.cpu.m_s = 1;
            m.cpu.m_z = 0;
            m.cpu.m_ov = ov;
            m.cpu.m_regs[2] = 0x3000;
            m.cpu.m_regs[4] = 0x3100;
            const auto code = encode(mnemonic, {inc(2), disp(4, 8)});
            m.load(code_at, code);
            // Started after loading, so the log holds only the accesses made by the step.
            m.start_logging();
            m.cpu.step();
            EXPECT_EQ(m.cpu.m_cy, 0) << mnemonic;
            EXPECT_EQ(m.cpu.m_s, 0) << mnemonic;
            EXPECT_EQ(m.cpu.m_z, 1) << mnemonic;
            EXPECT_EQ(m.cpu.m_ov, ov) << mnemonic;
            // The autoincrement adds one, which also shows that operand 1 is treated as a byte.
            EXPECT_EQ(m.cpu.m_regs[2], 0x3001u) << "operand 1 is decoded";
            EXPECT_EQ(m.data.log_entries,
                      (std::vector<bus_access>{{access_kind::read, 8, 0x3000, 0}, {access_kind::read, 8, 0x3108, 0}}))
                << "both operands are read, nothing is written";
            EXPECT_EQ(m.cpu.PC(), code_at + code.size());
        }
    }
}

// ---------------------------------------------------------------------------
// CALL, BSR, CLRTLBA

TEST(V60Call, PushesApThenReturnAddressAndLoadsApAndPc)
{
    machine m;
    m.cpu.m_regs[rg::AP] = 0xA0A0A0A0;
    m.cpu.SP() = 0x7000;
    m.cpu.m_regs[5] = 0x6000;
    // The target address and the new AP are both effective addresses: 0x00123450 goes to PC, and
    // 0x6000 + 0x40 to AP.
    const auto code = encode("CALL", {direct(0x00123450), disp(5, 0x40)});
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), 0x00123450u);
    EXPECT_EQ(m.cpu.m_regs[rg::AP], 0x6040u) << "the effective address, not the word there";
    EXPECT_EQ(m.cpu.SP(), 0x7000u - 8);
    EXPECT_EQ(m.mem.peek32(0x7000 - 8), code_at + code.size()) << "SP points at the return address";
    EXPECT_EQ(m.mem.peek32(0x7000 - 4), 0xA0A0A0A0u) << "SP + 4 holds the caller's AP";
}

TEST(V60Bsr, BranchesBackAndPushesTheNextAddress)
{
    machine m;
    m.cpu.SP() = 0x7000;
    const auto code = encode("BSR", {rel(-3)});
    // Pins the encoding the test relies on: the opcode, then -3 as a 16-bit little-endian
    // displacement. The length of three bytes gives the return address checked below.
    ASSERT_EQ(code, (std::vector<uint8_t>{0x48, 0xFD, 0xFF}));
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), code_at - 3);
    EXPECT_EQ(m.cpu.SP(), 0x7000u - 4);
    EXPECT_EQ(m.mem.peek32(0x7000 - 4), code_at + 3);
}

// Counting from the next instruction would land at 0x2237; counting from the opcode gives 0x2234.
TEST(V60Bsr, ForwardDisplacementCountsFromTheOpcode)
{
    machine m;
    m.cpu.SP() = 0x7000;
    m.load(code_at, encode("BSR", {rel(0x1234)}));
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), code_at + 0x1234);
}

TEST(V60Clrtlba, IsOneByteAndLogsOnlyWithTheSwitch)
{
    machine m;
    m.load(code_at, encode("CLRTLBA"));
    // Clears a value that may come from the environment of the test run, so the first half starts
    // with logging off.
    unsetenv("V60_LOG");
    ::testing::internal::CaptureStderr();
    m.cpu.step();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m.cpu.PC(), code_at + 1);

    // Loading again puts PC back at the start, as the address in the expected message shows.
    m.load(code_at, encode("CLRTLBA"));
    // The same machine has already run the instruction with the switch off, so this half also
    // requires that the earlier setting is not remembered.
    setenv("V60_LOG", "1", 1);
    ::testing::internal::CaptureStderr();
    m.cpu.step();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Removed again so that later tests in the same process do not inherit it.
    unsetenv("V60_LOG");
    EXPECT_EQ(log, "Skipping CLRTLBA opcode! PC=1000\n");
}

}  // namespace
