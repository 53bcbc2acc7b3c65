// The V60 core: bus defaults and data bus_access, reset, the run loop's cycle
// accounting, interrupts, stack banks, atomic parts, the state record and
// the reports. Programs here are runs of HALT (opcode 0x00, one byte, does
// nothing), so zeroed memory is already code and PC counts instructions;
// one atomic-part case ends on a BR to itself.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using v60_test::bus_access;
using v60_test::access_kind;
using v60_test::machine;

namespace {

namespace R = v60_reg;
namespace P = v60_psw;

// A bus that implements only the two byte operations, as the minimum a
// board must supply, and records the byte accesses the defaults make.
class byte_bus : public v60_bus {
public:
    // Sixteen bytes, reached through the mask in read8 and write8, so any address stays inside the
    // array.
    uint8_t mem[16] = {};
    std::vector<std::pair<char, uint32_t>> calls;
    uint8_t read8(uint32_t a) override
    {
        // The address is recorded before it is masked, so the log shows what the caller asked for.
        calls.push_back({'r', a});
        return mem[a & 15];
    }
    void write8(uint32_t a, uint8_t v) override
    {
        calls.push_back({'w', a});
        mem[a & 15] = v;
    }
};

TEST(V60Bus, WideDefaultsAreLittleEndianFromByteOperations)
{
    byte_bus bus;
    bus.write32(4, 0x11223344);
    // ElementsAre also checks the order: four byte writes at rising addresses, low byte first.
    EXPECT_THAT(bus.calls, ::testing::ElementsAre(std::pair{'w', 4u}, std::pair{'w', 5u}, std::pair{'w', 6u},
                                                  std::pair{'w', 7u}));
    EXPECT_EQ(bus.mem[4], 0x44);
    EXPECT_EQ(bus.mem[7], 0x11);
    bus.calls.clear();
    EXPECT_EQ(bus.read32(4), 0x11223344u);
    EXPECT_THAT(bus.calls, ::testing::ElementsAre(std::pair{'r', 4u}, std::pair{'r', 5u}, std::pair{'r', 6u},
                                                  std::pair{'r', 7u}));
    // An odd address is allowed. Bytes 5 and 6 hold 0x33 and 0x22, and the lower one becomes the
    // low half of the result: 0x2233.
    EXPECT_EQ(bus.read16(5), 0x2233u);
    bus.write16(8, 0xABCD);
    EXPECT_EQ(bus.mem[8], 0xCD);
    EXPECT_EQ(bus.mem[9], 0xAB);
}

TEST(V60Bus, IoSpaceOfAPlainBusReadsAllOnesAndIgnoresWrites)
{
    byte_bus bus;
    // The second member selects the I/O operations of the bus. byte_bus doesn't override them, so
    // this exercises the defaults of v60_bus.
    const v60_space io{&bus, true};
    EXPECT_EQ(v60_bus_read8(io, 0x10), 0xFFu);
    EXPECT_EQ(v60_bus_read16(io, 0x10), 0xFFFFu);
    EXPECT_EQ(v60_bus_read32(io, 0x10), 0xFFFFFFFFu);
    v60_bus_write8(io, 1, 0);
    v60_bus_write16(io, 1, 0);
    v60_bus_write32(io, 1, 0);
    EXPECT_TRUE(bus.calls.empty()) << "I/O must not reach the memory operations";
    // A bus without direct memory access answers with null, so users of direct_ptr have to be
    // ready to fall back on the read operations.
    EXPECT_EQ(bus.direct_ptr(0, 4), nullptr);
}

// An I/O-capable bus that logs which port operation it was handed.
class port_bus : public byte_bus {
public:
    std::vector<bus_access> ports;
    // Every width answers with a different constant, so a wide read that was put together from
    // narrower ones would return the wrong value as well as log the wrong entries.
    uint8_t io_read8(uint32_t a) override { return uint8_t(log(access_kind::io_read, 8, a, 0x12)); }
    uint16_t io_read16(uint32_t a) override { return uint16_t(log(access_kind::io_read, 16, a, 0x1234)); }
    uint32_t io_read32(uint32_t a) override { return log(access_kind::io_read, 32, a, 0x12345678); }
    void io_write8(uint32_t a, uint8_t v) override { log(access_kind::io_write, 8, a, v); }
    void io_write16(uint32_t a, uint16_t v) override { log(access_kind::io_write, 16, a, v); }
    void io_write32(uint32_t a, uint32_t v) override { log(access_kind::io_write, 32, a, v); }

private:
    // Returns the value it records, which lets the read operations log and answer in one
    // expression; the write operations ignore the result.
    uint32_t log(access_kind k, int w, uint32_t a, uint32_t v)
    {
        ports.push_back({k, w, a, v});
        return v;
    }
};

TEST(V60Bus, DataAccessCutsAddressesTo24BitsInBothSpaces)
{
    port_bus bus;
    const v60_space io{&bus, true};
    EXPECT_EQ(v60_bus_read8(io, 0xFF000010), 0x12u);
    EXPECT_EQ(v60_bus_read16(io, 0x01000020), 0x1234u);
    EXPECT_EQ(v60_bus_read32(io, 0x80000030), 0x12345678u);
    // The value is cut as well as the address: 0x1FF arrives as 0xFF, and the halfword 0x12345 on
    // the next line as 0x2345.
    v60_bus_write8(io, 0x12345678, 0x1FF);
    v60_bus_write16(io, 0xAB000002, 0x12345);
    v60_bus_write32(io, 0x01000004, 0xCAFEF00D);
    EXPECT_THAT(bus.ports, ::testing::ElementsAre(bus_access{access_kind::io_read, 8, 0x000010, 0x12},
                                                  bus_access{access_kind::io_read, 16, 0x000020, 0x1234},
                                                  bus_access{access_kind::io_read, 32, 0x000030, 0x12345678},
                                                  bus_access{access_kind::io_write, 8, 0x345678, 0xFF},
                                                  bus_access{access_kind::io_write, 16, 0x000002, 0x2345},
                                                  bus_access{access_kind::io_write, 32, 0x000004, 0xCAFEF00D}));

    machine m;
    m.start_logging();
    // With the flag false the same helper functions go to the memory operations instead of the
    // ports.
    const v60_space program{&m.data, false};
    v60_bus_write16(program, 0x01234566, 0xBEEF);
    // Little-endian order puts the high byte 0xBE one address up, at 0x234567. The two accesses
    // carry different top bytes and still meet in the same halfword.
    EXPECT_EQ(v60_bus_read8(program, 0xFF234567), 0xBEu);
    EXPECT_THAT(m.data.log_entries, ::testing::ElementsAre(bus_access{access_kind::write, 16, 0x234566, 0xBEEF},
                                                           bus_access{access_kind::read, 8, 0x234567, 0xBE}));
}

TEST(V60Fetch, OpcodeFetchKeepsAll32AddressBits)
{
    machine m;
    // An odd address with a bit set above the 24-bit range, so both an alignment step and a cut
    // would show in the fetch log.
    m.cpu.PC() = 0x01234567;
    m.start_logging();
    EXPECT_EQ(m.cpu.step(), 0x01234567u);
    ASSERT_FALSE(m.fetch.log_entries.empty());
    // The fetched 0 is the HALT opcode from untouched memory, one byte long, hence the PC one
    // higher below.
    EXPECT_EQ(m.fetch.log_entries[0], (bus_access{access_kind::read, 8, 0x01234567, 0}));
    EXPECT_TRUE(m.data.log_entries.empty());
    EXPECT_EQ(m.cpu.PC(), 0x01234568u);
}

// ---------------------------------------------------------------------------
// reset

TEST(V60Reset, StartsOnTheInterruptStackAtTheResetAddress)
{
    machine m;
    // Every register gets a value that reset must replace, since a fresh machine could hide a
    // register that reset forgets.
    for (uint32_t& r : m.cpu.m_regs)
        r = 0xA5A5A5A5;
    m.cpu.m_cy = m.cpu.m_z = 1;
    m.cpu.m_irq_line = 1;
    m.cpu.m_nmi_line = 1;
    m.cpu.m_cycles = 77;
    m.cpu.m_io_retry = 1;
    m.cpu.m_amresult = 5;
    m.cpu.m_op1 = 6;
    m.cpu.m_opsize = 2;
    // From here to the atomic part come the members that reset must not touch; they are checked at
    // the end of the test.
    m.cpu.m_irq_taken = 1;
    m.cpu.m_ppc = 0x4321;
    m.cpu.m_atomic_parts.push_back({1, 2, 3});
    m.cpu.reset();

    EXPECT_EQ(m.cpu.PC(), 0xFFFFF0u);
    // This is the interrupt stack bit with level 0 and all flags clear.
    EXPECT_EQ(m.cpu.m_regs[R::PSW], 0x10000000u);
    EXPECT_EQ(m.cpu.m_regs[R::SYCW], 0x70u);
    EXPECT_EQ(m.cpu.m_regs[R::TKCW], 0xE000u);
    EXPECT_EQ(m.cpu.m_regs[R::PIR], 0x6000u);
    EXPECT_EQ(m.cpu.m_regs[R::PSW2], 0xF002u);
    // All registers without a special reset value must be 0, the stack banks included. A register
    // that gains a reset value has to be added to the skip list here.
    for (int i = 0; i < R::count; ++i) {
        if (i == R::PC || i == R::PSW || i == R::SYCW || i == R::TKCW || i == R::PIR || i == R::PSW2)
            continue;
        EXPECT_EQ(m.cpu.m_regs[i], 0u) << "register index " << i;
    }
    // The OR is 0 just when all four flag bytes are 0.
    EXPECT_EQ(m.cpu.m_cy | m.cpu.m_ov | m.cpu.m_s | m.cpu.m_z, 0);
    EXPECT_EQ(m.cpu.m_irq_line, 0);
    EXPECT_EQ(m.cpu.m_nmi_line, 0);
    EXPECT_EQ(m.cpu.m_cycles, 0);
    EXPECT_EQ(m.cpu.m_io_retry, 0u);
    EXPECT_EQ(m.cpu.m_amresult, 0u);
    EXPECT_EQ(m.cpu.m_op1, 0u);
    EXPECT_EQ(m.cpu.m_opsize, 0);
    // Left as they were:
    EXPECT_EQ(m.cpu.m_irq_taken, 1);
    EXPECT_EQ(m.cpu.m_ppc, 0x4321u);
    EXPECT_EQ(m.cpu.m_atomic_parts.size(), 1u);
    EXPECT_EQ(m.cpu.m_active_cycles, &m.cpu.m_cycles);
}

TEST(V60Reset, ResetAddressIsCutTo24Bits)
{
    machine m;
    // The reset address can be set per CPU, and its top byte is dropped when reset loads it into
    // PC.
    m.cpu.m_reset_pc = 0x12345678;
    m.cpu.reset();
    EXPECT_EQ(m.cpu.PC(), 0x345678u);
}

// ---------------------------------------------------------------------------
// run loop

struct run_case {
    const char* name;
    // What the previous call left in m_cycles: negative when it overshot, positive when there is
    // credit.
    int32_t start_counter;
    int32_t budget;
    // How many instructions must run, counting one as long as the counter is above zero when it
    // starts.
    uint32_t instructions;
    int32_t end_counter;
};

// Each end_counter is start + budget - 8 x instructions. For carried_deficit, -5 + 656 leaves 651,
// enough for 82 instructions (656 cycles), and ends at -5 again. A start of -20 with a budget of 8
// stays below zero, so nothing runs and the counter ends at -12.
const run_case run_cases[] = {
    {"carried_deficit", -5, 656, 82, -5},
    {"exact_multiple", 0, 80, 10, 0},
    {"one_cycle_runs_one_instruction", 0, 1, 1, -7},
    {"nine_cycles_run_two", 0, 9, 2, -7},
    {"zero_budget_runs_nothing", 0, 0, 0, 0},
    {"deficit_larger_than_budget", -20, 8, 0, -12},
    {"credit_left_over", 3, 8, 2, -5},
};

// Each instruction is charged 8 cycles before it runs; the overshoot below
// zero is carried into the next call.
TEST(V60Run, ChargesEightCyclesPerInstructionAndCarriesOvershoot)
{
    for (const run_case& c : run_cases) {
        SCOPED_TRACE(c.name);
        machine m;
        m.cpu.PC() = 0x1000;
        m.cpu.m_cycles = c.start_counter;
        // run reports the budget it was given and not the cycles used, even when it overshoots or
        // runs nothing.
        EXPECT_EQ(m.cpu.run(c.budget), c.budget);
        // Memory is all HALT, one byte each, so the distance PC has moved is the number of
        // instructions.
        EXPECT_EQ(m.cpu.PC() - 0x1000, c.instructions);
        EXPECT_EQ(m.cpu.m_cycles, c.end_counter);
    }
}

TEST(V60RunLoop, TraceHookSeesEachInstructionAddressBeforeItRuns)
{
    machine m;
    m.cpu.PC() = 0x2000;
    std::vector<uint32_t> seen;
    m.cpu.m_insn_trace = [&](uint32_t pc) {
        // m_ppc has to be updated before the hook is called, so a tracer may read either one.
        EXPECT_EQ(m.cpu.m_ppc, pc);
        seen.push_back(pc);
    };
    m.cpu.run(24);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x2000, 0x2001, 0x2002}));
}

TEST(V60RunLoop, RunCountsInItsOwnCounterNotTheActiveOne)
{
    machine m;
    int32_t other = 1000;
    // Points the active counter at an outside variable. run must still charge m_cycles, which goes
    // from 16 to 0 after two instructions.
    m.cpu.m_active_cycles = &other;
    m.cpu.PC() = 0x1000;
    m.cpu.run(16);
    EXPECT_EQ(m.cpu.m_cycles, 0);
    EXPECT_EQ(other, 1000);
}

TEST(V60Fixture, RunsExactlyTheRequestedInstructions)
{
    machine m;
    // Nothing here sets PC separately: the results below show that load also points it at the
    // first byte.
    m.load(0x4000, {0x00, 0x00, 0x00});
    m.run_instructions(3);
    EXPECT_EQ(m.cpu.PC(), 0x4003u);
    // The two further instructions come from zeroed memory behind the loaded bytes, which reads as
    // HALT too.
    m.steps(2);
    EXPECT_EQ(m.cpu.PC(), 0x4005u);
}

TEST(V60Step, ExecutesOneInstructionWithoutCyclesOrTrace)
{
    machine m;
    m.cpu.PC() = 0x3000;
    bool traced = false;
    // The hook is installed but must stay silent: step bypasses both the trace and the cycle
    // charge that run applies.
    m.cpu.m_insn_trace = [&](uint32_t) { traced = true; };
    EXPECT_EQ(m.cpu.step(), 0x3000u);
    EXPECT_EQ(m.cpu.PC(), 0x3001u);
    EXPECT_EQ(m.cpu.m_cycles, 0);
    EXPECT_FALSE(traced);
}

// ---------------------------------------------------------------------------
// interrupts

constexpr uint32_t sbr_page = 0x8000;
constexpr uint32_t isp = 0x7000;

// A CPU with a vector table whose entry v holds 0x9000 + v, and distinct
// stack banks.
struct irq_machine : machine {
    irq_machine()
    {
        cpu.m_regs[R::SBR] = sbr_page | 0x123;  // low bits are not part of the table base
        // Each vector leads to its own address, so PC after an entry reveals which one was used.
        // The handlers are single HALT bytes in a row, and running n instructions after vector v
        // leaves PC at 0x9000 + v + n.
        for (uint32_t v = 0; v < 128; ++v)
            mem.poke32(sbr_page + 4 * v, 0x9000 + v);
        cpu.m_regs[R::ISP] = isp;
        // The banks are addressed as L0SP + level, so the four registers must have consecutive
        // indexes.
        for (int l = 0; l < 4; ++l)
            cpu.m_regs[R::L0SP + l] = 0x6000 + 0x100 * uint32_t(l);
        cpu.PC() = 0x1000;
    }
    uint32_t word(uint32_t a) const { return mem.peek32(a); }
};

struct entry_case {
    const char* name;
    uint32_t psw;  // before entry, with IE set
    int bank;      // register that receives the old SP, or -1 when none does
};

// Takes one interrupt with run(0) and checks the frame, the new PSW, the bank and the trace. With
// a zero budget no instruction follows, so the state seen is exactly what the entry left.
void check_entry(const entry_case& c)
{
    irq_machine m;
    // When the CPU is already on the interrupt stack, SP is the live pointer of that stack. The
    // frame is pushed below it and no bank receives a copy.
    const bool on_isp = c.psw & P::IS;
    const uint32_t old_sp = on_isp ? isp : 0x5F00;
    m.cpu.m_regs[R::PSW] = c.psw;
    m.cpu.SP() = old_sp;
    // The flags live in their own bytes and not in m_regs[PSW], so the pushed PSW is right just
    // when the entry composes it first.
    m.cpu.m_cy = 1;
    m.cpu.m_s = 2;
    // The acknowledge value is added to 64, so 3 selects vector 67.
    m.cpu.m_irq_ack = [] { return 3; };
    std::vector<std::array<uint32_t, 3>> traces;
    m.cpu.m_irq_trace = [&](uint32_t v, uint32_t from, uint32_t to) { traces.push_back({v, from, to}); };
    m.cpu.set_irq_line(1);

    EXPECT_EQ(m.cpu.run(0), 0);

    const uint32_t composed = (c.psw & ~P::flags) | P::CY | P::S;
    if (c.bank >= 0) {
        EXPECT_EQ(m.cpu.m_regs[c.bank], old_sp) << "old SP banked";
    }
    // Two words are pushed: with isp = 0x7000 SP ends at 0x6FF8, with the old PC there and the old
    // PSW at 0x6FFC.
    EXPECT_EQ(m.cpu.SP(), (on_isp ? old_sp : isp) - 8);
    EXPECT_EQ(m.word(m.cpu.SP() + 4), composed) << "old PSW with its flags";
    EXPECT_EQ(m.word(m.cpu.SP()), 0x1000u) << "old PC";
    EXPECT_EQ(m.cpu.PC(), 0x9000u + 67);
    // The mask clears the level field 0x03000000 and keeps the low half, so the flags survive into
    // the handler. The added 0x90000000 contains the interrupt stack bit.
    EXPECT_EQ(m.cpu.m_regs[R::PSW], (composed & 0xD4F8FFFF) | 0x90000000);
    EXPECT_EQ(m.cpu.m_irq_taken, 1);
    EXPECT_EQ(m.cpu.m_irq_line, 1) << "a held line stays up";
    ASSERT_EQ(traces.size(), 1u);
    // The hook receives the vector, the interrupted PC and the handler's address, in that order.
    EXPECT_EQ(traces[0], (std::array<uint32_t, 3>{67, 0x1000, 0x9000 + 67}));
    EXPECT_EQ(m.cpu.m_cycles, 0) << "entry costs no cycles and no instruction ran";
}

// The bits 0x2A030000 in the level 3 row are all ones that the entry has to clear, which proves
// the mask on more than the level field. The last row has a level of 2 but is on the interrupt
// stack, so the L2SP bank is not written.
const entry_case entry_cases[] = {
    {"level0", P::IE | 0x00000000, R::L0SP},
    {"level1", P::IE | 0x01000000, R::L1SP},
    {"level2", P::IE | 0x02000000, R::L2SP},
    {"level3_with_high_bits", P::IE | 0x03000000 | 0x2A030000, R::L3SP},
    {"already_on_interrupt_stack", P::IE | P::IS | 0x02000000, -1},
};

TEST(V60InterruptEntry, BuildsTheFrameOnTheInterruptStackAtEachLevel)
{
    for (const entry_case& c : entry_cases) {
        SCOPED_TRACE(c.name);
        check_entry(c);
    }
}

TEST(V60Interrupt, VectorWordIsUsedWithAll32Bits)
{
    irq_machine m;
    // Replaces the entry for vector 64, the one used when no acknowledge hook is present. The top
    // byte 0xFF must reach PC uncut, since this value is an address to fetch from.
    m.mem.poke32(sbr_page + 64 * 4, 0xFF012345);
    m.cpu.m_regs[R::PSW] = P::IE;
    m.cpu.set_irq_line(1);
    // Called directly, so the entry can be examined without fetching anything from the handler.
    m.cpu.service_irq();
    EXPECT_EQ(m.cpu.PC(), 0xFF012345u);
    EXPECT_EQ(m.cpu.m_irq_taken, 1);
}

TEST(V60Interrupt, HeldLineIsTakenOnceBecauseEntryMasks)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = P::IE;
    int entries = 0;
    m.cpu.m_irq_trace = [&](uint32_t, uint32_t, uint32_t) { ++entries; };
    m.cpu.set_irq_line(1);
    // The line stays at 1 for all five handler instructions. The entry has turned interrupts off
    // in the PSW, so none of them is interrupted.
    m.cpu.run(8 * 5);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(m.cpu.m_irq_line, 1);
    EXPECT_EQ(m.cpu.PC(), 0x9000u + 64 + 5);
}

TEST(V60Interrupt, HeldLineIsTakenAgainOnceInterruptsAreReenabled)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = P::IE;
    int entries = 0;
    m.cpu.m_irq_trace = [&](uint32_t, uint32_t, uint32_t) { ++entries; };
    m.cpu.set_irq_line(1);
    m.cpu.run(8);
    // Goes through set_psw and not through the register, so that the flags and the stack bank
    // follow. The PSW stays on the interrupt stack, and the second frame goes below the first.
    m.cpu.set_psw(m.cpu.get_psw() | P::IE);  // what the handler's return does
    m.cpu.run(8);
    EXPECT_EQ(entries, 2);
}

TEST(V60Interrupt, PulseIsTakenOnceAndConsumed)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = P::IE;
    // The value 2 is a pulse: unlike the held value 1, taking the interrupt sets the line back to
    // 0.
    m.cpu.set_irq_line(2);
    m.cpu.run(8);
    EXPECT_EQ(m.cpu.m_irq_line, 0);
    EXPECT_EQ(m.cpu.m_irq_taken, 1);
    EXPECT_EQ(m.cpu.PC(), 0x9000u + 64 + 1);
}

TEST(V60Interrupt, MaskedLineWaitsAndKeepsItsValue)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = 0;
    m.cpu.set_irq_line(2);
    m.cpu.run(8 * 3);
    // A masked pulse must not be lost: it keeps the value 2 until interrupts are enabled, and the
    // three instructions run undisturbed.
    EXPECT_EQ(m.cpu.m_irq_line, 2);
    EXPECT_EQ(m.cpu.m_irq_taken, 0);
    EXPECT_EQ(m.cpu.PC(), 0x1003u);
}

TEST(V60Interrupt, WithoutAcknowledgeHookTheVectorIs64)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = P::IE;
    m.cpu.set_irq_line(1);
    m.cpu.service_irq();
    EXPECT_EQ(m.cpu.PC(), 0x9000u + 64);
}

TEST(V60Interrupt, LineRaisedDuringAnInstructionIsTakenAfterIt)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = P::IE;
    // Raises the line from the trace hook, which runs after the interrupt check for this
    // instruction and before the instruction itself.
    m.cpu.m_insn_trace = [&](uint32_t pc) {
        if (pc == 0x1001)
            m.cpu.set_irq_line(1);  // the board raises it while this instruction runs
    };
    uint32_t interrupted_at = 0;
    m.cpu.m_irq_trace = [&](uint32_t, uint32_t from, uint32_t) { interrupted_at = from; };
    m.cpu.run(8 * 4);
    EXPECT_EQ(interrupted_at, 0x1002u) << "the instruction at 0x1001 completes first";
    // The pushed PC is the address after the completed instruction, so a return goes on with
    // 0x1002.
    EXPECT_EQ(m.word(isp - 8), 0x1002u);
    // The budget covers four instructions: two before the interrupt and two in the handler.
    EXPECT_EQ(m.cpu.PC(), 0x9000u + 64 + 2);
}

TEST(V60Interrupt, StepTakesAPendingInterruptBeforeItsInstruction)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = P::IE;
    m.cpu.set_irq_line(2);
    // step returns the address of the instruction it executed, which here is the handler's first
    // one and not the 0x1000 where PC stood.
    EXPECT_EQ(m.cpu.step(), 0x9000u + 64);
    EXPECT_EQ(m.cpu.PC(), 0x9000u + 64 + 1);
}

TEST(V60Interrupt, NmiIsTakenOnTheRisingEdgeWhateverThePsw)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = 0;  // maskable interrupts off
    std::vector<uint32_t> vectors;
    m.cpu.m_irq_trace = [&](uint32_t v, uint32_t, uint32_t) { vectors.push_back(v); };
    // The entry happens inside set_nmi_line itself, without run or step, so PC has already changed
    // on return. The vector is fixed at 2.
    m.cpu.set_nmi_line(1);
    EXPECT_EQ(m.cpu.PC(), 0x9000u + 2);
    m.cpu.set_nmi_line(1);  // still high: no new edge
    // Just the value 1 counts as high. Lowering the line takes no interrupt but allows the next
    // rise to count as a new edge, which gives the second entry below.
    m.cpu.set_nmi_line(5);  // any other value lowers it
    EXPECT_EQ(m.cpu.m_nmi_line, 0);
    m.cpu.set_nmi_line(1);
    EXPECT_EQ(vectors, (std::vector<uint32_t>{2, 2}));
}

// ---------------------------------------------------------------------------
// PSW and stack banks

TEST(V60Psw, GetComposesFlagBytesAndSetUnpacksThemAsBits)
{
    machine m;
    // The low bits 5 are stale on purpose: get_psw has to replace them with the flag bytes.
    m.cpu.m_regs[R::PSW] = 0x12340005;
    m.cpu.m_cy = 8;
    m.cpu.m_ov = 0;
    // A flag byte counts as set when it is nonzero, whatever its value: m_s = 1 still contributes
    // the S bit 2, and with CY = 8 the low digit becomes A.
    m.cpu.m_s = 1;
    m.cpu.m_z = 0;
    EXPECT_EQ(m.cpu.get_psw(), 0x1234000Au);
    // get_psw also stores the composed value back into the register, so it isn't a pure read.
    EXPECT_EQ(m.cpu.m_regs[R::PSW], 0x1234000Au);

    m.cpu.set_psw(0x1234000F);
    // set_psw leaves each flag byte holding its own bit value, 8, 4, 2 or 1, and not a plain 1.
    EXPECT_EQ(m.cpu.m_cy, 8);
    EXPECT_EQ(m.cpu.m_ov, 4);
    EXPECT_EQ(m.cpu.m_s, 2);
    EXPECT_EQ(m.cpu.m_z, 1);
}

struct bank_case {
    const char* name;
    uint32_t old_psw, new_psw;
    int saved_to;  // bank that receives SP, -1 for none
    // Either the content of the newly selected bank or the untouched 0x999.
    uint32_t sp_after;
};

// Gives every bank a different value and SP one that matches none of them, so the result shows
// which bank was loaded and which was saved. The loops rely on ISP and L0SP to L3SP being
// consecutive indexes.
void check_bank(const bank_case& c)
{
    machine m;
    const uint32_t banks[5] = {0x100, 0x200, 0x300, 0x400, 0x500};
    for (int i = 0; i < 5; ++i)
        m.cpu.m_regs[R::ISP + i] = banks[i];
    m.cpu.m_regs[R::PSW] = c.old_psw;
    m.cpu.SP() = 0x999;
    m.cpu.set_psw(c.new_psw);
    EXPECT_EQ(m.cpu.SP(), c.sp_after);
    EXPECT_EQ(m.cpu.m_regs[R::PSW], c.new_psw);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m.cpu.m_regs[R::ISP + i], R::ISP + i == c.saved_to ? 0x999u : banks[i]) << "bank " << i;
}

// The interrupt stack bit 0x10000000 takes precedence over the level in 0x03000000. A new level
// set while that bit stays on therefore selects the same bank, and SP is neither saved nor loaded.
// Returning to level 3 saves SP into ISP and loads L3SP.
const bank_case bank_cases[] = {
    {"level0_to_level2", 0x00000000, 0x02000000, R::L0SP, 0x400},
    {"level1_to_interrupt_stack", 0x01000000, 0x11000000, R::L1SP, 0x100},
    {"interrupt_stack_to_level3", 0x10000000, 0x03000000, R::ISP, 0x500},
    {"level_change_on_interrupt_stack_keeps_sp", 0x10000000, 0x12000000, -1, 0x999},
    {"flags_only", 0x01000000, 0x0100000F, -1, 0x999},
    {"level_kept_other_bits_change", 0x02000000, 0x02040000, -1, 0x999},
};

TEST(V60StackBank, SetPswSwitchesStackOnlyWhenTheSelectedBankChanges)
{
    for (const bank_case& c : bank_cases) {
        SCOPED_TRACE(c.name);
        check_bank(c);
    }
}

TEST(V60Psw, SaveAndLoadSpUseTheBankOfTheCurrentPsw)
{
    machine m;
    // The register is written directly here, since set_psw would switch the banks by itself.
    // save_sp and load_sp just follow whatever the PSW says at that moment.
    m.cpu.m_regs[R::PSW] = 0x03000000;
    m.cpu.SP() = 0x1234;
    m.cpu.save_sp();
    EXPECT_EQ(m.cpu.m_regs[R::L3SP], 0x1234u);
    // The level is still 3, but the interrupt stack bit now makes ISP the bank in use.
    m.cpu.m_regs[R::PSW] = 0x13000000;
    m.cpu.m_regs[R::ISP] = 0x4444;
    m.cpu.load_sp();
    EXPECT_EQ(m.cpu.SP(), 0x4444u);
}

// ---------------------------------------------------------------------------
// atomic parts

TEST(V60AtomicPart, RunsToItsEndWithoutInterruptsOrCycleChecks)
{
    irq_machine m;
    m.cpu.m_regs[R::PSW] = P::IE;
    // The three values are the start, the end and the alternative end. PC reaching the end stops
    // the part before that instruction, so five HALTs from 0x1000 to 0x1004 run. The alternative
    // end 0xFFFFFFFF is never reached here.
    m.cpu.m_atomic_parts.push_back({0x1000, 0x1005, 0xFFFFFFFF});
    m.cpu.m_insn_trace = [&](uint32_t pc) {
        if (pc == 0x1000)
            m.cpu.set_irq_line(1);
    };
    uint32_t interrupted_at = 0;
    m.cpu.m_irq_trace = [&](uint32_t, uint32_t from, uint32_t) { interrupted_at = from; };
    m.cpu.run(8);  // one instruction's worth, but the part runs whole
    // The line has been up since the first instruction, yet the interrupt is taken just when the
    // part is over.
    EXPECT_EQ(interrupted_at, 0x1005u);
    // Each instruction of the part is still charged: 8 - 5 x 8 = -32, a deficit the next run has
    // to work off.
    EXPECT_EQ(m.cpu.m_cycles, 8 - 5 * 8);
}

TEST(V60AtomicPart, EndsAfterTheInstructionAtAltEnd)
{
    machine m;
    m.cpu.PC() = 0x1000;
    // The alternative end names the last instruction to run, where the end names the first one not
    // to run. 0x1004 is therefore executed, and PC stops at 0x1005.
    m.cpu.m_atomic_parts.push_back({0x1000, 0xFFFFFFFF, 0x1004});
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.PC(), 0x1005u);
    EXPECT_EQ(m.cpu.m_cycles, 1 - 5 * 8);
}

TEST(V60AtomicPart, EndsOnAnInstructionThatLandsOnItself)
{
    machine m;
    // Two HALTs, then BR with displacement 0 at 0x1002.
    m.load(0x1000, {0x00, 0x00, 0x6A, 0x00});
    // Neither end address can be reached, so the part can stop just because the branch leaves PC
    // where it was. The branch itself counts, which makes three charged instructions.
    m.cpu.m_atomic_parts.push_back({0x1000, 0xFFFFFFFF, 0xFFFFFFFF});
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.PC(), 0x1002u);
    EXPECT_EQ(m.cpu.m_cycles, 1 - 3 * 8);
}

TEST(V60AtomicPart, OnlyAPartStartingAtPcRunsAndTheFirstMatchWins)
{
    machine m;
    m.cpu.PC() = 0x1000;
    // The list is searched in order: the part at 0x2000 doesn't match PC, and the first of the two
    // at 0x1000 ends at 0x1002, so the longer one behind it is never used.
    m.cpu.m_atomic_parts = {{0x2000, 0x2001, 0}, {0x1000, 0x1002, 0}, {0x1000, 0x1009, 0}};
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.PC(), 0x1002u);

    m.cpu.PC() = 0x1800;
    // The counter is cleared because the deficit from the first run would otherwise swallow the
    // new budget, and nothing would run.
    m.cpu.m_cycles = 0;
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.PC(), 0x1801u) << "no part starts here: one ordinary instruction";
}

TEST(V60AtomicPartStopTest, StopsWhenThePartDoesNotEnd)
{
    // 64 KB is enough: the 4096 one-byte HALTs from 0x1000 end at 0x2000, which is the PC the
    // report names.
    machine m(1 << 16);
    m.cpu.PC() = 0x1000;
    m.cpu.m_atomic_parts.push_back({0x1000, 0xFFFFFFFF, 0xFFFFFFFF});
    EXPECT_V60_STOPS(m.cpu, m.cpu.run(1), "^v60: the atomic part at 001000 did not end in 4096 instructions \\(PC 002000\\)\n$");
}

// ---------------------------------------------------------------------------
// state record

// Every field of the state record besides the registers, each with a value a
// fresh machine does not hold (seed-dependent where the field is wide
// enough): scramble() sets them, expect_scrambled() checks them one by one.
#define V60_STATE_FIELDS(X)                                                                              \
    X(m_cy, 8) X(m_ov, 4) X(m_s, 2) X(m_z, 1) X(m_irq_line, 3) X(m_nmi_line, 1) X(m_ppc, seed + 1)        \
    X(m_cycles, -int32_t(seed)) X(m_io_retry, 1) X(m_op1, seed + 2) X(m_op2, seed + 3) X(m_flag1, 1)      \
    X(m_flag2, 1) X(m_formatbyte, 0xC3) X(m_strlen1, seed + 4) X(m_strlen2, seed + 5) X(m_subop, 0x48)    \
    X(m_bitoffset1, seed + 6) X(m_bitoffset2, seed + 7) X(m_amflag, 1) X(m_amresult, seed + 8)            \
    X(m_bitoffset, -int32_t(seed) - 9) X(m_length1, 5) X(m_length2, 9) X(m_fieldaddr, seed + 10)         \
    X(m_fieldm, 1) X(m_fieldbyte, 0xE4) X(m_fieldbyte2, 0xF3) X(m_writebyte, 0x5A) X(m_writehalf, 0x5A5B) \
    X(m_writeword, seed + 11) X(m_opsize, 11) X(m_irq_taken, 1)

// The index is added so that each register gets its own value, and two registers swapped by the
// state record would be noticed. The product wraps modulo 2^32.
uint32_t scrambled_register(uint32_t seed, int i) { return seed * 0x9E3779B9u + uint32_t(i); }

void scramble(v60& cpu, uint32_t seed)
{
    for (int i = 0; i < R::count; ++i)
        cpu.m_regs[i] = scrambled_register(seed, i);
// The cast to the member's own type lets one list serve members of every width. CHECK_FIELD
// applies the same cast, so a value that is cut on the way in is compared in its cut form.
#define SET_FIELD(field, value) cpu.field = decltype(cpu.field)(value);
    V60_STATE_FIELDS(SET_FIELD)
#undef SET_FIELD
}

// Uses EXPECT and prints the member's name, so a single run lists every field that was lost and
// not just the first.
void expect_scrambled(const v60& cpu, uint32_t seed)
{
    for (int i = 0; i < R::count; ++i)
        EXPECT_EQ(cpu.m_regs[i], scrambled_register(seed, i)) << "register " << i;
#define CHECK_FIELD(field, value) EXPECT_EQ(cpu.field, decltype(cpu.field)(value)) << #field;
    V60_STATE_FIELDS(CHECK_FIELD)
#undef CHECK_FIELD
}

#undef V60_STATE_FIELDS

TEST(V60State, SaveLoadRoundTripRestoresEveryField)
{
    machine a;
    scramble(a.cpu, 12345);
    v60::state s;
    a.cpu.save_state(s);

    // A second machine, because loading back into the first would also pass for a field that was
    // never saved at all.
    machine b;
    b.cpu.load_state(s);
    expect_scrambled(b.cpu, 12345);
}

TEST(V60State, ActiveCounterIsSavedAndRestoredThroughItsPointer)
{
    machine m;
    int32_t outside = 4242;
    m.cpu.m_cycles = 17;
    m.cpu.m_active_cycles = &outside;
    v60::state s;
    m.cpu.save_state(s);
    // The record stores the number behind the pointer, never the pointer itself, which would mean
    // nothing in another machine.
    EXPECT_EQ(s.active_cycles, 4242);
    EXPECT_EQ(s.cycles, 17);

    outside = 0;
    m.cpu.m_cycles = 0;
    m.cpu.load_state(s);
    // Loading writes through the pointer bound at that moment, so the caller's binding has to be
    // in place before load_state.
    EXPECT_EQ(outside, 4242);
    EXPECT_EQ(m.cpu.m_cycles, 17);

    // With the default binding the counter is m_cycles itself.
    m.cpu.m_active_cycles = &m.cpu.m_cycles;
    // Now both counters of the record come from m_cycles and both are written back to it, so they
    // have to agree; restoring either one must give 99.
    m.cpu.m_cycles = 99;
    m.cpu.save_state(s);
    m.cpu.m_cycles = 0;
    m.cpu.load_state(s);
    EXPECT_EQ(m.cpu.m_cycles, 99);
}

TEST(V60State, LoadLeavesHooksBusesAndAtomicPartsAlone)
{
    machine m;
    v60::state s;
    m.cpu.save_state(s);
    bool called = false;
    // The hook and the atomic part are added after the save, so a load that touched them would
    // bring back their earlier, empty state.
    m.cpu.m_irq_ack = [&] {
        called = true;
        return 0;
    };
    m.cpu.m_atomic_parts.push_back({1, 2, 3});
    m.cpu.load_state(s);
    EXPECT_EQ(m.cpu.m_fetch_bus, &m.fetch);
    EXPECT_EQ(m.cpu.m_data_space->bus, &m.data);
    EXPECT_EQ(m.cpu.m_atomic_parts.size(), 1u);
    // Ends the test if the hook is gone, because calling an empty std::function throws.
    ASSERT_TRUE(m.cpu.m_irq_ack);
    m.cpu.m_irq_ack();
    EXPECT_TRUE(called);
}

// ---------------------------------------------------------------------------
// reports

class V60Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The text is copied into m_old, because the pointer from getenv may become invalid when
        // the tests change the variable.
        const char* old = std::getenv("V60_LOG");
        m_had = old != nullptr;
        if (old)
            m_old = old;
    }
    // Puts the switch back as it was found, also after a failed assertion, so that a run started
    // with logging on keeps it for the later tests.
    void TearDown() override
    {
        if (m_had)
            setenv("V60_LOG", m_old.c_str(), 1);
        else
            unsetenv("V60_LOG");
    }
    // Kept apart from m_old because an empty value still counts as set; an empty string alone
    // couldn't tell that from an absent variable.
    bool m_had = false;
    std::string m_old;
};

TEST_F(V60Log, WritesOnlyWhileTheSwitchIsSetAndAddsNoNewline)
{
    unsetenv("V60_LOG");
    ::testing::internal::CaptureStderr();
    v60_log("Skipping BRK opcode! PC=%x", 0x1234);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    setenv("V60_LOG", "", 1);  // present counts, whatever the value
    ::testing::internal::CaptureStderr();
    v60_log("Skipping BRK opcode! PC=%x", 0x1234);
    // The second message follows the first on the same line, which shows that v60_log adds nothing
    // and that line ends are up to the caller.
    v60_log("|%s\n", "next");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Skipping BRK opcode! PC=1234|next\n");
}

TEST(V60FatalStopTest, RaisesTheTextWithoutItsLineEnd)
{
    machine m;
    // Both forms come back from fault_of with exactly one newline, so a message may be written
    // with or without its own line end.
    EXPECT_EQ(v60_test::fault_of(m.cpu, [] { v60_fatal("plain %d", 5); }), "plain 5\n");
    EXPECT_EQ(v60_test::fault_of(m.cpu, [] { v60_fatal("ends with newline %s\n", "x"); }), "ends with newline x\n");
}

// A stopped CPU runs nothing more, and says nothing itself (the host tells
// the fault), until a reset.
TEST(V60FatalStopTest, AStoppedCpuRunsNothingUntilAReset)
{
    machine m(1 << 16);
    m.load(0x1000, {0x30, 0x00});  // no instruction
    ::testing::internal::CaptureStderr();
    // A stopped CPU still reports the whole budget as used, so a host that loops on run's result
    // doesn't hang.
    EXPECT_EQ(m.cpu.run(8 * 10), 8 * 10);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m.cpu.fault(), "Unhandled OpCode found : 30 at 00001000");
    // PC stays at the instruction that failed, matching the address in the fault text.
    EXPECT_EQ(m.cpu.PC(), 0x1000u);
    // A valid instruction replaces the bad one, so PC standing still afterwards is due to the stop
    // and not to the opcode. The fault has to hold back both run and step.
    m.load(0x1000, {0xCD, 0x00});  // NOP
    m.cpu.run(8);
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), 0x1000u) << "nothing ran";
    m.cpu.reset();
    EXPECT_EQ(m.cpu.fault(), "");
}

TEST(V60FatalStopTest, FailedCheckNamesTheConditionInEveryBuild)
{
    machine m;
    // Gives the report a known address to name.
    m.cpu.PC() = 0x1000;
    // require reports the text it is handed and not the C++ expression, so the caller is
    // responsible for its wording.
    EXPECT_V60_STOPS(m.cpu, m.cpu.require(m.cpu.m_amflag == 1, "m_amflag == 0"), "^v60: check failed: m_amflag == 0 \\(PC=001000\\)\n$");
}

}  // namespace
