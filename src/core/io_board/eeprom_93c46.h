#pragma once

// The 93C46 serial EEPROM of the input/output boards, in its 64 x 16-bit
// organisation. The I/O program drives its three input pins (chip select,
// clock, data in) through a port and reads data out back through another.
//
// Protocol: with CS high, a 1 clocked in is the start bit; then two opcode
// bits and six address bits. READ shifts the word out after a dummy 0; WRITE
// and WRAL clock sixteen data bits in; ERASE, ERAL, EWEN and EWDS need no
// data. Programming takes time: while it runs, data out reads 0 once CS has
// been dropped and raised again, and the chip ignores a new start bit.
// Writing is refused until EWEN; the chip powers up write-protected.
//
// Time is the Z80's cycle count, handed in with each pin change.

#include <array>
#include <cstdint>

class eeprom_93c46 {
public:
    static constexpr int word_count = 64;
    using cells = std::array<uint16_t, word_count>;

    // Programming times in CPU cycles of the board the chip sits on, and how
    // READ behaves: the advanced board's part carries on into the next word
    // after sixteen bits; the standard board's reads 1 after the word.
    struct timing {
        uint32_t erase;
        uint32_t write;
        uint32_t bulk;  // ERAL and WRAL
        bool sequential_read;
    };
    static constexpr timing standard_board{4000, 7000, 32000, false};     // 4 MHz
    static constexpr timing advanced_board{9830, 17203, 78643, true};     // 9.8304 MHz

    enum : uint8_t {
        idle = 0,        // CS low
        wait_start = 1,  // CS high, waiting for the start bit
        command = 2,     // shifting in opcode and address
        reading = 3,     // shifting a word out
        writing = 4,     // shifting sixteen data bits in
        programming = 5  // busy; clocks ignored until CS falls
    };

    // Opcodes (the two bits after the start bit).
    static constexpr uint8_t op_extended = 0;  // EWEN, EWDS, ERAL, WRAL by address bits 5-4
    static constexpr uint8_t op_write = 1;
    static constexpr uint8_t op_read = 2;
    static constexpr uint8_t op_erase = 3;
    static constexpr uint8_t ext_ewds = 0;
    static constexpr uint8_t ext_wral = 1;
    static constexpr uint8_t ext_eral = 2;
    static constexpr uint8_t ext_ewen = 3;

    // The protocol's registers, a plain record that snapshots copy.
    struct protocol {
        uint8_t state = idle;
        bool cs = false;
        bool clk = false;
        bool di = false;
        uint16_t command_bits = 0;
        uint32_t data_bits = 0;
        int32_t bit_count = 0;
        bool write_all = false;
        uint8_t word = 0;
        bool protect = true;
        uint64_t ready_at = 0;
        uint64_t cs_rose_at = 0;
    };

    // The chip works on `memory`, which its owner keeps (the board exposes
    // it as its EEPROM image).
    eeprom_93c46(cells& memory, const timing& t) : m_memory(&memory), m_timing(t) {}

    // Power-on and board reset: pins low, idle, write-protected, not busy.
    // The contents and the shift registers stay.
    void reset();

    void set_di(bool level) { p.di = level; }
    void set_cs(bool level, uint64_t now);
    void set_clk(bool level, uint64_t now);
    bool data_out(uint64_t now) const;

    protocol p;

private:
    void clock_rising(uint64_t now);
    void decode(uint64_t now);

    cells* m_memory;
    timing m_timing;
};
