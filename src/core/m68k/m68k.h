#pragma once

// A Motorola 68000 interpreter: one object per chip, no shared mutable state,
// so several sound boards can each own one and be stepped in any order.

#include <cstddef>
#include <cstdint>

namespace m68k {

namespace detail {
struct state;
}

// Registers reachable through get_reg / set_reg. `sp` is the active stack
// pointer (A7); `usp` and `ssp` name the user and supervisor stack pointers
// whichever of them is active.
enum class reg : int {
    d0, d1, d2, d3, d4, d5, d6, d7,
    a0, a1, a2, a3, a4, a5, a6, a7,
    pc, sr, sp, usp, ssp,
    ir,  // the opcode of the instruction being (or last) executed
};

// The memory the chip sees: 24-bit addresses (the top byte of an address
// never leaves the chip), big-endian words as the 68000 puts them on its bus.
// Words and longs always arrive at even addresses; the core raises the
// address error itself. Every callback must be set.
struct bus {
    void* user = nullptr;
    uint8_t (*read8)(void* user, uint32_t address) = nullptr;
    uint16_t (*read16)(void* user, uint32_t address) = nullptr;
    uint32_t (*read32)(void* user, uint32_t address) = nullptr;
    void (*write8)(void* user, uint32_t address, uint8_t value) = nullptr;
    void (*write16)(void* user, uint32_t address, uint16_t value) = nullptr;
    void (*write32)(void* user, uint32_t address, uint32_t value) = nullptr;
    // Optional: the RESET instruction pulses the reset line of the devices
    // around the chip (not the chip itself).
    void (*reset_devices)(void* user) = nullptr;
};

// Called before an instruction with the address of that instruction.
using instruction_hook = void (*)(void* user, uint32_t pc);

// The whole machine state of one chip; plain data, so a board can copy it,
// keep it and put it back.
struct context {
    uint32_t d[8];
    uint32_t a[8];       // a[7] is the active stack pointer
    uint32_t usp;        // the user stack pointer when the supervisor one is active
    uint32_t ssp;        // the supervisor stack pointer when the user one is active
    uint32_t pc;
    uint16_t sr;
    uint16_t ir;
    uint8_t irq_level;   // level on the interrupt input lines
    uint8_t nmi_pending; // a rise to level 7 not yet taken
    uint8_t stopped;     // STOP executed, waiting for an interrupt
    uint8_t halted;      // double bus fault: only a reset restarts the chip
};

// Status register bits.
namespace sr_bits {
constexpr uint16_t c = 0x0001;
constexpr uint16_t v = 0x0002;
constexpr uint16_t z = 0x0004;
constexpr uint16_t n = 0x0008;
constexpr uint16_t x = 0x0010;
constexpr uint16_t int_mask = 0x0700;
constexpr int int_mask_shift = 8;
constexpr uint16_t s = 0x2000;
constexpr uint16_t t = 0x8000;
constexpr uint16_t implemented = 0xA71F;  // the other bits always read 0
}  // namespace sr_bits

// Exception vector numbers (the vector's address is number x 4).
namespace vector {
constexpr int reset_ssp = 0;
constexpr int reset_pc = 1;
constexpr int bus_error = 2;
constexpr int address_error = 3;
constexpr int illegal_instruction = 4;
constexpr int zero_divide = 5;
constexpr int chk = 6;
constexpr int trapv = 7;
constexpr int privilege_violation = 8;
constexpr int trace = 9;
constexpr int line_a = 10;
constexpr int line_f = 11;
constexpr int spurious_interrupt = 24;
constexpr int autovector_base = 24;  // level n uses vector 24 + n
constexpr int trap_base = 32;        // TRAP #n uses vector 32 + n
}  // namespace vector

class cpu {
public:
    explicit cpu(const bus& b);
    ~cpu();
    cpu(const cpu&) = delete;
    cpu& operator=(const cpu&) = delete;

    // Power-on state: all registers 0, supervisor mode, interrupts masked,
    // no interrupt requested. Keeps the bus, read maps and hook.
    void init();
    void set_bus(const bus& b);

    // Lets reads (instruction fetches and data) in [start, start + size)
    // come straight from host memory holding the bytes in 68000 order,
    // skipping the read callbacks; writes still go through the callbacks.
    // start and size are multiples of 64 KiB; `host` null removes the map.
    static constexpr uint32_t read_map_page = 0x10000;
    void map_read(uint32_t start, uint32_t size, const uint8_t* host);

    // The hook runs before an instruction. With a filter it runs only when
    // pc < filter_limit and filter[pc / 2] is non-zero, so a board can hook
    // a few addresses at the cost of one table read per instruction.
    void set_instruction_hook(instruction_hook hook, void* user, const uint8_t* filter = nullptr,
                              uint32_t filter_limit = 0);

    // The reset input: supervisor mode, trace off, mask 7, SSP from address
    // 0 and PC from address 4; a STOP or halt ends.
    void pulse_reset();

    // Runs instructions until at least `cycles` clock cycles have been used
    // and returns the cycles actually used. An instruction is never split, so
    // the result may exceed the budget by the last instruction's tail. A
    // stopped or halted chip uses the whole budget.
    int execute(int cycles);
    // Valid inside execute (from a callback or the hook); outside they
    // describe the last call.
    int cycles_run() const;
    int cycles_remaining() const;
    // Adds `delta` to both the budget and what remains of it: a negative
    // delta makes the current execute end sooner without counting the
    // difference as run.
    void modify_timeslice(int delta);
    // Ends the current execute after the instruction in progress.
    void end_timeslice();

    // Level on the interrupt inputs (0 = none, 1-7). A level above the mask
    // is taken before the next instruction through its autovector; level 7
    // is taken once on each rise whatever the mask.
    void set_irq(int level);

    uint32_t get_reg(reg r) const;
    void set_reg(reg r, uint32_t value);

    context get_context() const;
    void set_context(const context& c);
    static constexpr size_t context_size() { return sizeof(context); }
    void get_context(void* dst) const;
    void set_context(const void* src);

    bool is_stopped() const;
    bool is_halted() const;

private:
    detail::state* m_state;
};

}  // namespace m68k
