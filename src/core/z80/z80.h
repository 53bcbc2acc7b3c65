#pragma once

// A Zilog Z80 on libz80ex, with the small interface the boards need: reset,
// one call = one whole instruction (prefixes included) adding its clock
// cycles to a counter, a maskable interrupt request that carries the byte the
// interrupting device puts on the data bus and stays pending until the CPU
// takes it (or the device withdraws it), and memory and port callbacks with
// a user pointer. Each object is a CPU of its own; nothing is shared.

#include <cstdint>
#include <vector>

struct _z80_cpu_context;

class z80_cpu {
public:
    using read_fn = uint8_t (*)(void* user, uint16_t address);
    using write_fn = void (*)(void* user, uint16_t address, uint8_t value);

    // Memory and I/O of the CPU (a missing read gives 0xFF, a missing write
    // goes nowhere). Ports carry the full 16-bit address the Z80
    // puts on the bus (for IN A,(n) the high byte is A); a board that decodes
    // only the low byte masks it.
    struct callbacks {
        read_fn read = nullptr;
        write_fn write = nullptr;
        read_fn in = nullptr;
        write_fn out = nullptr;
    };

    enum class reg { af, bc, de, hl, af_alt, bc_alt, de_alt, hl_alt, ix, iy, pc, sp, i, r, im, iff1, iff2 };

    // A copy of the whole CPU, for in-memory snapshots. It is only
    // meaningful inside the process that took it.
    struct state {
        std::vector<uint8_t> context;
        uint64_t cycles = 0;
        bool irq_pending = false;
        uint8_t irq_data = 0;
    };

    z80_cpu(const callbacks& bus, void* user);
    ~z80_cpu();
    z80_cpu(const z80_cpu&) = delete;
    z80_cpu& operator=(const z80_cpu&) = delete;

    // The RESET pin: PC, I, R and the interrupt mode cleared, interrupts
    // disabled. Also zeroes the cycle counter and withdraws a pending request.
    void reset();

    // Runs one instruction with all its prefixes, or takes the pending
    // interrupt when the CPU accepts it at this instruction boundary (that
    // acknowledge cycle counts as the step). A halted CPU runs its internal
    // NOPs, 4 cycles a step. Returns the cycles used, also added to `cycles`.
    int step();

    // Holds the INT line with `data` as the byte the CPU reads in the
    // acknowledge cycle (the vector's low byte in mode 2, the opcode in
    // mode 0). A second request replaces the byte.
    void request_irq(uint8_t data);
    void withdraw_irq() { m_irq_pending = false; }
    bool irq_pending() const { return m_irq_pending; }

    // Changes the user pointer handed to the callbacks (after a board loads
    // a snapshot taken elsewhere, say).
    void set_user(void* user) { m_user = user; }

    uint16_t get(reg r) const;
    void set(reg r, uint16_t value);
    bool halted() const;

    void save_state(state& out) const;
    // Whether `load_state` would take the snapshot: its context has the
    // size of a context of this process (contexts of one library build may
    // differ by the allocator's slack, never below the library's structure).
    bool accepts(const state& in) const;
    // False, changing nothing, for a snapshot `accepts` refuses.
    bool load_state(const state& in);

    // Clock cycles run since construction or the last reset.
    uint64_t cycles = 0;

private:
    static uint8_t mem_read(_z80_cpu_context*, uint16_t address, int m1, void* self);
    static void mem_write(_z80_cpu_context*, uint16_t address, uint8_t value, void* self);
    static uint8_t port_read(_z80_cpu_context*, uint16_t port, void* self);
    static void port_write(_z80_cpu_context*, uint16_t port, uint8_t value, void* self);
    static uint8_t int_read(_z80_cpu_context*, void* self);
    void install_callbacks();

    _z80_cpu_context* m_ctx = nullptr;
    std::size_t m_context_size = 0;
    callbacks m_bus;
    void* m_user;
    bool m_irq_pending = false;
    uint8_t m_irq_data = 0;
};
