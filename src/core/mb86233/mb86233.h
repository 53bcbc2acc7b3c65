#pragma once

#include <array>
#include <cstdint>

// Fujitsu MB86233 floating-point DSP, the board's geometry processor (GXU).
//
// An instruction-level interpreter of the subset the board's geometry
// programs use. It knows nothing of the board: program memory, the two data
// RAM banks, the FIFOs and the table and data ports all sit behind an
// mb86233_bus that the owner implements. Nothing here ever stops the program:
// what the core does not carry out is reported through mb86233_log (only with
// MB86233_LOG set) and otherwise skipped.

// What the DSP talks to. Data addresses 0-511 are bank 0 and 512-1023 bank 1;
// instructions that name bank 1 add 512 before calling read_data/write_data.
// A read_data that cannot be served (an empty input FIFO) sets the core's
// stall_request and stalled; the core then abandons the instruction and runs
// it again from its start on the next run().
class mb86233_bus {
public:
    virtual ~mb86233_bus() = default;
    virtual uint32_t read_program(uint16_t address) = 0;
    virtual uint32_t read_data(uint16_t address) = 0;
    virtual void write_data(uint16_t address, uint32_t value) = 0;
    virtual uint32_t read_io(uint16_t address) = 0;
    virtual void write_io(uint16_t address, uint32_t value) = 0;
    // DSP registers 0x20-0x2F, external to the chip.
    virtual uint32_t read_ext_reg(uint8_t index);
    virtual void write_ext_reg(uint8_t index, uint32_t value);
};

// The plain snapshot of a core: every field except the bus. Lives in memory
// only (inside the owner's own state record).
struct mb86233_state {
    uint32_t status = 0;
    uint32_t a = 0, b = 0, d = 0, p = 0;
    uint32_t alu_mask = 0, alu_set = 0;
    uint32_t alu_r1 = 0, alu_r2 = 0;
    uint16_t ppc = 0, pc = 0;
    uint16_t reg08 = 0;
    uint16_t b0 = 0, b1 = 0;
    uint16_t x0 = 0, x1 = 0;
    uint16_t i0 = 0, i1 = 0;
    uint16_t vsm_mask = 0;
    std::array<uint16_t, 4> call_stack{};
    uint16_t mask = 0;
    uint16_t mode = 0;
    uint8_t repeat = 0;
    uint8_t reg34 = 0;
    uint8_t c0 = 0, c1 = 0;
    uint8_t shift = 0;
    uint8_t vsm = 0;
    int32_t budget = 0;
    bool stalled = false;
    bool stall_request = false;
    std::array<uint8_t, 4> inputs{};

    bool operator==(const mb86233_state&) const = default;
};

// Writes one diagnostic line to stderr when MB86233_LOG is set (looked up at
// every message, so a test or a debugging session can switch it on late).
void mb86233_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

class mb86233 {
public:
    // Status register bits the interpreter uses.
    static constexpr uint32_t status_z = 0x00000002;
    static constexpr uint32_t status_n = 0x00000008;
    static constexpr uint32_t status_alu_mask = 0x000008AA;  // Z, N and bits 5, 7, 11 (always cleared)
    static constexpr uint32_t status_c0_at_1 = 0x40000000;
    static constexpr uint32_t status_c1_at_1 = 0x80000000;
    static constexpr uint32_t status_reset = 0xF8000003;

    static constexpr uint16_t bank1_offset = 512;
    static constexpr int call_stack_depth = 4;

    mb86233() = default;
    explicit mb86233(mb86233_bus* owner_bus) : bus(owner_bus) {}

    void reset();

    // Runs until the budget is spent or a bus read stalls. Returns the cycles
    // used: the count given minus what is left, which can be one more than
    // given when the last instruction committed a floating-point result.
    // The host's rounding mode is switched to the program's for the run and
    // put back before returning.
    int32_t run(int32_t cycles);

    void get_state(mb86233_state& out) const;
    void set_state(const mb86233_state& in);

    // The core's state. The owner reaches stalled and stall_request
    // directly from its bus. Plain data: no overridable operations.
    mb86233_bus* bus = nullptr;
    bool stalled = false;
    int32_t budget = 0;
    uint32_t status = 0;
    uint32_t a = 0, b = 0, d = 0, p = 0;
    uint32_t alu_mask = 0, alu_set = 0;
    uint32_t alu_r1 = 0, alu_r2 = 0;
    uint16_t ppc = 0;
    uint16_t pc = 0;
    uint16_t reg08 = 0;
    uint16_t b0 = 0, b1 = 0;
    uint16_t x0 = 0, x1 = 0;
    uint16_t i0 = 0, i1 = 0;
    uint16_t vsm_mask = 7;
    std::array<uint16_t, 4> call_stack{};
    uint16_t mask = 0;
    uint16_t mode = 1;
    uint8_t repeat = 1;
    uint8_t reg34 = 1;
    uint8_t c0 = 1, c1 = 1;
    uint8_t shift = 0;
    uint8_t vsm = 0;
    // Condition inputs of branch conditions 0x0A, 0x0B, 0x0C and 0x12. The
    // board never drives them; they change only through set_state.
    std::array<uint8_t, 4> inputs{};
    bool stall_request = false;

private:
    // Address units (address.h): unit 0 is b0/x0/i0, unit 1 b1/x1/i1.
    uint16_t unit_address(int unit, uint32_t r) const;
    void unit_post_modify(int unit, uint32_t r);

    // Registers (registers.cpp), 6-bit register numbers.
    uint32_t read_reg(uint32_t n);
    void write_reg(uint32_t n, uint32_t v);

    // ALU (alu.cpp). The step only computes pending results from the
    // registers as they were before the instruction; the commits apply them.
    void alu_step(uint32_t op);
    void commit_int(uint32_t op);
    void commit_float(uint32_t op);
    void apply_rounding() const;

    // Instruction types (instructions.cpp). execute() returns false for the
    // repeat instruction, which must not count itself as repeated.
    bool execute(uint32_t word);
    void op_lab(uint32_t word);
    void op_ldmov(uint32_t word);
    void op_control(uint32_t word);
    void op_mode(uint32_t word);
    void op_immediate(uint32_t word);
    void op_branch(uint32_t word);
    bool condition(uint32_t cond) const;
    void push(uint16_t target);
};
