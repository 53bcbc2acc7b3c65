/*
 * Runs the DSP's own program and joins it to the main CPU through two word FIFOs and a shared RAM.
 * No thread is involved: a main-CPU read, or the high half of a data write, calls run_step, which
 * lets the DSP go on until it stalls on an empty input FIFO. The core reaches memory and its ports
 * through the read_ and write_ members, while the board side decodes CPU addresses and keeps the
 * address register and half-word latches. A processor must have been created before the two bus
 * functions are called.
 */
#include "core/gxu/gxu_lle.h"

#include "core/gxu/gxu_lle_tables.h"
#include "core/mb86233/gxu_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Main-CPU windows of the low-level processor (0xD00000-0xDDFFFF).
constexpr uint32_t address_window_end = 0xD20000;
// Window ends are exclusive. The gap from 0xD40000 up to fifo_window belongs to no window: reads
// there give `unmapped` and writes are dropped.
constexpr uint32_t shared_window_end = 0xD40000;
constexpr uint32_t fifo_window = 0xD80000;
constexpr uint32_t fifo_window_end = 0xDA0000;
constexpr uint32_t high_half_bit = 2;  // address bit 1: the high 16 bits of a word
constexpr uint32_t unmapped = 0xFFFFFFFF;

constexpr uint16_t address_auto_increment = 0x8000;
// Works as an index mask only while shared_ram_words is a power of two; the accesses below rely on
// it instead of a bounds check.
constexpr uint32_t shared_index_mask = corvin::gxu_lle::shared_ram_words - 1;

// Builds the word byte by byte, so the result does not depend on the host's byte order: 78 56 34
// 12 gives 0x12345678. The caller guarantees four readable bytes.
uint32_t le_word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---------------------------------------------------------------------------
// The processor and its bus
// ---------------------------------------------------------------------------

corvin::gxu_lle::gxu_lle(corvin& owner, const std::vector<uint8_t>& program_image,
                         const std::vector<uint8_t>& data_image)
    : board(&owner), copro_data(data_image), shared_ram(shared_ram_words, 0)
{
    // Program memory holds 2,048 words; a shorter image leaves zeros.
    const std::size_t words = std::min<std::size_t>(program_words, program_image.size() / 4);
    // The division by 4 above drops an incomplete last word: a 10-byte image loads two words.
    for (std::size_t i = 0; i < words; ++i)
        program[i] = le_word(program_image.data() + 4 * i);
}

// Clears the queues, counters, shared RAM and port operands. The program and the two data banks
// are not touched here, nor are the board's own address register and latches.
void corvin::gxu_lle::reset()
{
    core.reset();
    input_fifo.clear();
    output_fifo.clear();
    input_pushes = input_pops = output_pushes = output_pops = 0;
    input_underflows = output_underflows = run_timeouts = 0;
    input_max_depth = output_max_depth = 0;
    std::fill(shared_ram.begin(), shared_ram.end(), 0);
    ram_latch = {};
    sine_angle = recip_operand = isqrt_operand = data_window = 0;
    atan_operand = {};
}

void corvin::gxu_lle::run_step()
{
    for (int i = 0; i < run_slices; ++i) {
        // Added before the stall test, so the slice in which the DSP stalls is counted too.
        board->gxu_cycle_total += core.run(run_slice);
        if (core.stalled)
            return;  // waiting on its input FIFO: the normal end
    }
    // The cycle figure is fixed text and has to be kept in step with run_slices and run_slice by
    // hand. The DSP is not stopped for good: the next run step carries on from here.
    std::fprintf(stderr, "gxu: still running after 6.4M cycles (pc %03x)\n", unsigned(core.pc));
    ++run_timeouts;
}

std::span<const uint8_t> corvin::gxu_lle::tables() const { return board->roms.copro_tables; }

uint32_t corvin::gxu_lle::read_program(uint16_t address) { return program[address & (program_words - 1)]; }

// Reading the input FIFO address has a side effect, as each successful read removes a word.
// Addresses that match no range read as 0.
uint32_t corvin::gxu_lle::read_data(uint16_t address)
{
    if (address < bank0_words)
        return bank0_ram[address];
    if (address == input_fifo_address) {
        if (input_fifo.empty()) {
            // The DSP waits for the main CPU: the instruction is abandoned
            // and runs again from its start on the next run step.
            ++input_underflows;
            // run_step ends on `stalled`. As the read is repeated on later run steps, one long
            // wait can add many to input_underflows.
            core.stall_request = true;
            core.stalled = true;
            return 0;
        }
        const uint32_t word = input_fifo.front();
        input_fifo.pop_front();
        ++input_pops;
        return word;
    }
    if (address >= bank1_base && address < bank1_base + bank1_words)
        return bank1_ram[address - bank1_base];
    return 0;
}

void corvin::gxu_lle::write_data(uint16_t address, uint32_t value)
{
    if (address < bank0_words) {
        bank0_ram[address] = value;
    } else if (address >= bank1_base && address < bank1_base + bank1_words) {
        bank1_ram[address - bank1_base] = value;
    } else if (address == output_fifo_address) {
        // The queue has no limit here, so a full output never makes the DSP wait.
        output_fifo.push_back(value);
        ++output_pushes;
        output_max_depth = std::max<uint64_t>(output_max_depth, output_fifo.size());
    }
}

// The step flag is a bit of the latch itself, so the value the DSP writes as an address also
// chooses the stride.
void corvin::gxu_lle::advance_latch(uint32_t& latch) const { latch += (latch & latch_step4_bit) ? 4 : 1; }

uint32_t corvin::gxu_lle::window_word(uint16_t port) const
{
    // Without one whole word the mask below would be 0 - 1, all ones, and would limit nothing.
    if (copro_data.size() < 4)
        return 0;
    // The window assumes a power-of-two region; masking with the word count
    // minus one keeps any other size inside it too.
    const uint32_t words = uint32_t(std::min<std::size_t>(copro_data.size() / 4, 0x80000000u));
    // The port gives the low 15 bits and data_window the bits above them: port 0x8010 with
    // data_window 0x00012345 selects word 0x10010, before the mask cuts it to the region.
    const uint32_t index = ((port & 0x7FFFu) | (data_window & 0xFFFF8000u)) & (words - 1);
    return le_word(copro_data.data() + std::size_t(index) * 4);
}

uint32_t corvin::gxu_lle::read_io(uint16_t port)
{
    // These ports come in groups of eight, one latch to a group: port 9 is group 1, register 1.
    // Register 0 is the latch and register 1 the shared RAM word it points at.
    if (port < port_sine) {
        uint32_t& latch = ram_latch[port >> 3];
        switch (port & 7) {
        case 0:
            return latch;
        case 1: {
            const uint32_t word = shared_ram[latch & shared_index_mask];
            // Advances after the access, so a run of reads starts at the address that was written.
            advance_latch(latch);
            return word;
        }
        default:
            return 0;
        }
    }
    switch (port) {
    // Results are worked out on the read from the stored operand, so one write serves all four
    // ports; a quarter turn on, port 33 gives the cosine.
    case port_sine:
    case port_sine + 1:
    case port_sine + 2:
    case port_sine + 3:
        // Ports 33-35 add a quarter, half and three quarters of a turn.
        return gxu_lle_tables::sine(tables(), sine_angle + uint32_t(port - port_sine) * gxu_tables::quarter_turn);
    // All four ports return the same angle. The operands must all be written before the read, in
    // whatever order.
    case port_atan:
    case port_atan + 1:
    case port_atan + 2:
    case port_atan + 3:
        return gxu_lle_tables::arctangent(tables(), atan_operand);
    case port_recip:
    case port_recip + 1:
        // Either port's write sets the one operand; on a read the port offset tells the table
        // function which of its two results is wanted.
        return gxu_tables::reciprocal(tables(), recip_operand, port - port_recip);
    case port_isqrt:
    case port_isqrt + 1:
        return gxu_tables::inverse_sqrt(tables(), isqrt_operand, port - port_isqrt);
    case port_data_window:
        return 0;
    default:
        return (port & port_window_bit) ? window_word(port) : 0;
    }
}

// Outside the shared RAM ports a write just stores an operand; nothing is computed until the
// matching read. Writes to the data window's ports fall to the default case and are dropped.
void corvin::gxu_lle::write_io(uint16_t port, uint32_t value)
{
    if (port < port_sine) {
        uint32_t& latch = ram_latch[port >> 3];
        switch (port & 7) {
        case 0:
            latch = value;
            break;
        case 1:
            shared_ram[latch & shared_index_mask] = value;
            advance_latch(latch);
            break;
        default:
            break;
        }
        return;
    }
    switch (port) {
    case port_sine:
    case port_sine + 1:
    case port_sine + 2:
    case port_sine + 3:
        sine_angle = value;
        break;
    case port_atan:
    case port_atan + 1:
    case port_atan + 2:
    case port_atan + 3:
        // Here the port does matter, as it picks the operand: port 37 sets atan_operand[1].
        atan_operand[port - port_atan] = value;
        break;
    case port_recip:
    case port_recip + 1:
        recip_operand = value;
        break;
    case port_isqrt:
    case port_isqrt + 1:
        isqrt_operand = value;
        break;
    case port_data_window:
        data_window = value;
        break;
    default:
        break;
    }
}

// Copies what changes as the DSP runs. The program and data images are left out, so a snapshot
// fits only a processor built from the same images. A new piece of running state has to be added
// here, in restore and in `state`.
void corvin::gxu_lle::snapshot(state& out) const
{
    core.get_state(out.core);
    out.bank0_ram = bank0_ram;
    out.bank1_ram = bank1_ram;
    out.shared_ram = shared_ram;
    out.ram_latch = ram_latch;
    out.sine_angle = sine_angle;
    out.recip_operand = recip_operand;
    out.isqrt_operand = isqrt_operand;
    out.data_window = data_window;
    out.atan_operand = atan_operand;
    out.input_fifo = input_fifo;
    out.output_fifo = output_fifo;
    out.input_pushes = input_pushes;
    out.input_pops = input_pops;
    out.output_pushes = output_pushes;
    out.output_pops = output_pops;
    out.input_underflows = input_underflows;
    out.output_underflows = output_underflows;
    out.run_timeouts = run_timeouts;
    out.input_max_depth = input_max_depth;
    out.output_max_depth = output_max_depth;
}

// Takes over the vectors as they come, sizes included; load_gxu_state checks the shared RAM size
// beforehand.
void corvin::gxu_lle::restore(const state& in)
{
    core.set_state(in.core);
    bank0_ram = in.bank0_ram;
    bank1_ram = in.bank1_ram;
    shared_ram = in.shared_ram;
    ram_latch = in.ram_latch;
    sine_angle = in.sine_angle;
    recip_operand = in.recip_operand;
    isqrt_operand = in.isqrt_operand;
    data_window = in.data_window;
    atan_operand = in.atan_operand;
    input_fifo = in.input_fifo;
    output_fifo = in.output_fifo;
    input_pushes = in.input_pushes;
    input_pops = in.input_pops;
    output_pushes = in.output_pushes;
    output_pops = in.output_pops;
    input_underflows = in.input_underflows;
    output_underflows = in.output_underflows;
    run_timeouts = in.run_timeouts;
    input_max_depth = in.input_max_depth;
    output_max_depth = in.output_max_depth;
}

// ---------------------------------------------------------------------------
// The board's side
// ---------------------------------------------------------------------------

bool corvin::create_gxu_lle(std::vector<uint8_t>& program)
{
    // Tested first, so a rejected image leaves the present processor in place.
    if (program.size() < gxu_program_min_size)
        return false;
    // This reset belongs to the smart pointer and frees the old processor; the one through the
    // arrow below puts the new processor in its starting state.
    gxu_low_level.reset();
    gxu_low_level = std::make_unique<gxu_lle>(*this, program, roms.copro_data);
    gxu_low_level->reset();
    return true;
}

void corvin::reset_gxu()
{
    if (gxu_low_level)
        gxu_low_level->reset();
}

// The DSP runs before the address is decoded, so the CPU sees results of words it has just sent.
// Only upper bounds are tested for the first two windows, so the caller must pass addresses from
// 0xD00000 up.
uint32_t corvin::gxu_lle_read(uint32_t address)
{
    gxu_lle& g = *gxu_low_level;
    g.run_step();

    if (address < address_window_end)
        return gxu_address;

    if (address < shared_window_end) {
        const uint32_t word = g.shared_ram[gxu_address & shared_index_mask];
        if (!(address & high_half_bit))
            return word & 0xFFFF;
        // Only the high half moves the address, so the CPU reads low, then high: with 0x8005 both
        // halves come from one word and the register then holds 0x8006.
        if (gxu_address & address_auto_increment)
            ++gxu_address;  // 16 bits: from 0xFFFF it wraps to 0 and stops counting
        return word >> 16;
    }

    if (address >= fifo_window && address < fifo_window_end) {
        // The low half removes the word from the queue and latches it; the high half reads the
        // latch alone, so it must come second.
        if (address & high_half_bit)
            return gxu_out_latch >> 16;
        const uint32_t pc = cpu.PC();
        if (g.output_fifo.empty()) {
            ++g.output_underflows;
            ++gxu_underflows[pc];
            // An IN that finds no word runs again, each attempt giving the
            // DSP another run step. Only an IN tests the flag, so a read
            // through memory space must not leave it set: the next IN,
            // whatever it reads, would be thrown away and its word lost.
            if (gxu_io_read)
                cpu.m_io_retry = 1;
            if (!gameplay.geometry_read)
                return 0;  // the latch keeps the last word delivered
            // The hook is given 0 in place of the missing word. Its answer is latched so that the
            // high half matches.
            gxu_out_latch = gameplay.geometry_read(pc, 0);
            return gxu_out_latch;
        }
        uint32_t word = g.output_fifo.front();
        g.output_fifo.pop_front();
        ++g.output_pops;
        if (gameplay.geometry_read)
            word = gameplay.geometry_read(pc, word);
        // Latched after the hook, so both halves come from the replaced word.
        gxu_out_latch = word;
        return word;
    }

    return unmapped;
}

void corvin::gxu_lle_write(uint32_t address, uint32_t value, uint32_t mask)
{
    gxu_lle& g = *gxu_low_level;

    if (address < address_window_end) {
        // Only the lanes set in the mask change: 0x1234 written with 0x0056 under mask 0x00FF
        // becomes 0x1256.
        gxu_address = uint16_t((gxu_address & ~mask) | (value & mask));
        return;
    }

    if (address < shared_window_end) {
        const uint32_t shift = (address & high_half_bit) ? 16 : 0;
        const uint32_t lanes = (mask & 0xFFFF) << shift;
        // Halves gather in the latch and reach the RAM on the high one: 0x5678 low, then 0x1234
        // high, stores 0x12345678. Lanes outside the mask keep what the latch held before.
        gxu_data_latch = (gxu_data_latch & ~lanes) | ((value << shift) & lanes);
        if (!(address & high_half_bit))
            return;
        // The DSP runs before the word lands, so that run still sees the
        // old contents.
        g.run_step();
        g.shared_ram[gxu_address & shared_index_mask] = gxu_data_latch;
        if (gxu_address & address_auto_increment)
            ++gxu_address;
        return;
    }

    if (address >= fifo_window && address < fifo_window_end) {
        // One word crosses as two halves, low first; the lane mask is not
        // applied. The push and the DSP run happen on the high half.
        if (!(address & high_half_bit)) {
            gxu_in_latch = (gxu_in_latch & 0xFFFF0000u) | (value & 0xFFFF);
            return;
        }
        gxu_in_latch = (value << 16) | (gxu_in_latch & 0xFFFF);
        // The hook sees the joined word, and what it returns is what the DSP receives.
        if (gameplay.geometry_write)
            gxu_in_latch = gameplay.geometry_write(cpu.PC(), gxu_in_latch);
        g.input_fifo.push_back(gxu_in_latch);
        ++g.input_pushes;
        // Measured before the run step, which may empty the queue at once.
        g.input_max_depth = std::max<uint64_t>(g.input_max_depth, g.input_fifo.size());
        g.run_step();
    }
}

// The total is the board's, so neither a reset nor a restore of the processor changes it.
int64_t corvin::gxu_cycles() const { return gxu_cycle_total; }

corvin::gxu_stats_record corvin::gxu_stats() const
{
    gxu_stats_record r;
    // With no processor the caller gets the record as default-constructed.
    if (!gxu_low_level)
        return r;
    const gxu_lle& g = *gxu_low_level;
    r.input_pushes = g.input_pushes;
    r.input_pops = g.input_pops;
    r.output_pushes = g.output_pushes;
    r.output_pops = g.output_pops;
    r.input_underflows = g.input_underflows;
    r.output_underflows = g.output_underflows;
    r.run_timeouts = g.run_timeouts;
    r.input_depth = g.input_fifo.size();
    r.output_depth = g.output_fifo.size();
    r.input_max_depth = g.input_max_depth;
    r.output_max_depth = g.output_max_depth;
    r.pc = g.core.pc;
    r.stalled = g.core.stalled ? 1 : 0;
    return r;
}

std::shared_ptr<corvin::gxu_lle_state> corvin::save_gxu_state() const
{
    if (!gxu_low_level)
        return nullptr;
    auto saved = std::make_shared<gxu_lle_state>();
    gxu_low_level->snapshot(*saved);
    return saved;
}

bool corvin::load_gxu_state(const std::shared_ptr<gxu_lle_state>& saved)
{
    // Mirrors save_gxu_state, which gives null when there is no processor: only a null state
    // matches that case.
    if (!gxu_low_level)
        return saved == nullptr;
    if (!saved)
        return false;
    // Shared RAM indexes are masked but not checked against the vector, so a shorter one would be
    // read past its end. The test comes before restore has overwritten anything.
    if (saved->shared_ram.size() != gxu_lle::shared_ram_words) {
        std::fprintf(stderr, "gxu state: invalid shared RAM size %zu\n", saved->shared_ram.size());
        std::abort();
    }
    gxu_low_level->restore(*saved);
    return true;
}
