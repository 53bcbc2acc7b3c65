#pragma once

// The two input/output boards. Each carries its own Z80 running the game's
// I/O program: it reads the cabinet inputs and analog channels the main
// board hands it, keeps the settings in a 93C46 serial EEPROM, drives an
// output byte, and exchanges data with the main CPU through the main board's
// 2 KB I/O window.
//
//   io_board   standard board: Z80 at 4 MHz, 64 KB program region "ioboard"
//   io_board2  advanced board: Z80 at 9.8304 MHz, 32 KB program region
//              "ioboard2", four counter/timer channels that interrupt the Z80
//
// Both boards share a register file of sixteen registers: seven port
// latches with a direction register, and the window interface (a data latch,
// a command register and a window address). They differ in their memory
// maps, what hangs on which port, the EEPROM wiring and the timers.
//
//   io_registers.cpp  the shared register file and analog shift register
//   io_board.cpp      the standard board's map, ports and snapshot
//   io_board2.cpp     the advanced board's map and ports
//   io_timers.cpp     the advanced board's counter/timer channels

#include "core/io_board/eeprom_93c46.h"
#include "core/z80/z80.h"

#include <array>
#include <cstdint>
#include <vector>

// What both boards have in common. Fields are public: the main board copies
// the cabinet bytes in and the output byte out every line, and the game's
// machine-settings code edits EEPROM words in place.
class io_board_common {
public:
    static constexpr std::size_t ram_size = 0x2000;
    static constexpr std::size_t window_size = 2048;
    static constexpr int port_count = 7;
    static constexpr std::size_t eeprom_image_size = 128;

    // Register numbers (low nibble of the register address or port).
    static constexpr int reg_direction = 8;
    static constexpr int reg_command = 9;
    static constexpr int reg_data = 10;
    static constexpr int reg_command_read = 11;
    static constexpr int reg_window_read = 12;
    static constexpr int reg_id = 13;
    static constexpr uint8_t id_value = 8;

    // Window commands written to register 9.
    static constexpr uint8_t cmd_address_low = 0x00;
    static constexpr uint8_t cmd_address_high = 0x01;
    static constexpr uint8_t cmd_window_write = 0x07;
    static constexpr uint8_t cmd_short_write_first = 0x70;  // 0x70-0x77: window byte (cmd & 7)
    static constexpr uint8_t cmd_short_write_last = 0x77;

    virtual ~io_board_common() = default;
    io_board_common(const io_board_common&) = delete;
    io_board_common& operator=(const io_board_common&) = delete;

    // The EEPROM as the 128-byte save image: words little-endian.
    std::array<uint8_t, eeprom_image_size> eeprom_image() const;
    void load_eeprom_image(const std::array<uint8_t, eeprom_image_size>& image);

    // The shared register file (r = 0-15).
    uint8_t read_register(int r);
    void write_register(int r, uint8_t value);

    // The analog serial shift register: a write loads the channel the
    // address and the bank select name; each read shifts one bit out, most
    // significant first, in bit 0 (the other bits read 1).
    uint8_t read_analog_shift();
    void load_analog_shift(uint16_t address);

    std::array<uint8_t, 3> inputs{0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 8> analog{};
    uint8_t output = 0;
    eeprom_93c46::cells eeprom;
    std::vector<uint8_t> rom;
    std::vector<uint8_t> ram;
    uint8_t* window;
    z80_cpu z80;

    double time_carry = 0.0;  // cycles (possibly negative) carried between runs
    uint64_t now = 0;         // the Z80's cycle count at the current access

    std::array<uint8_t, port_count> latch{};
    uint8_t direction = 0;  // bit i set: port i is an input
    uint8_t data = 0;
    uint8_t command = 0;
    uint16_t address = 0;
    uint8_t select = 0;  // analog bank
    uint8_t shift = 0;

    eeprom_93c46 serial;  // the EEPROM's pins and protocol state

protected:
    io_board_common(const std::vector<uint8_t>& region, std::size_t rom_size, uint8_t* window_bytes,
                    const z80_cpu::callbacks& bus, const eeprom_93c46::timing& timing);

    // The reset both boards share.
    void reset_common();

    // Runs the Z80 for `microseconds` at `clock_hz`, whole instructions, and
    // carries the overshoot (or the unused fraction) into the next run.
    // `after_step` runs after every instruction.
    template <class AfterStep>
    void run_z80(double microseconds, double clock_hz, AfterStep after_step)
    {
        const double budget = microseconds * clock_hz / 1000000.0 + time_carry;
        const uint64_t start = z80.cycles;
        while (double(z80.cycles - start) < budget) {
            now = z80.cycles;
            z80.step();
            after_step();
        }
        time_carry = budget - double(z80.cycles - start);
    }

    // What a port reads while it is an input, and what a write drives.
    virtual uint8_t live_input(int port) = 0;
    virtual void drive_port(int port, uint8_t value) = 0;
};

class io_board : public io_board_common {
public:
    static constexpr double clock_hz = 4000000.0;
    static constexpr std::size_t rom_size = 0x10000;

    // Z80 memory map.
    static constexpr uint16_t rom_end = 0x4000;
    static constexpr uint16_t ram_base = 0x4000;
    static constexpr uint16_t ram_end = 0x6000;
    static constexpr uint16_t registers_base = 0x8000;
    static constexpr uint16_t registers_end = 0x8010;
    static constexpr uint16_t analog_base = 0xC000;
    static constexpr uint16_t analog_end = 0xC004;
    static constexpr uint8_t unmapped = 0x00;

    // A snapshot of everything but the program ROM and the window pointer.
    struct state {
        std::array<uint8_t, 3> inputs{};
        std::array<uint8_t, 8> analog{};
        uint8_t output = 0;
        eeprom_93c46::cells eeprom{};
        std::vector<uint8_t> ram;
        z80_cpu::state z80;
        double time_carry = 0.0;
        uint64_t now = 0;
        std::array<uint8_t, port_count> latch{};
        uint8_t direction = 0;
        uint8_t data = 0;
        uint8_t command = 0;
        uint16_t address = 0;
        uint8_t select = 0;
        uint8_t shift = 0;
        eeprom_93c46::protocol serial;
    };

    io_board(const std::vector<uint8_t>& region, uint8_t* window);

    // Z80 reset; port latches 0; RAM, EEPROM and cabinet bytes kept.
    void reset();
    // Runs the Z80 for `microseconds`, whole instructions, carrying the
    // overshoot into the next call.
    void run(double microseconds);

    void save_state(state& out) const;
    // False, changing nothing, when the snapshot's Z80 does not fit this one.
    bool load_state(const state& in);

    uint8_t read_memory(uint16_t address);
    void write_memory(uint16_t address, uint8_t value);

private:
    uint8_t live_input(int port) override;
    void drive_port(int port, uint8_t value) override;

    static uint8_t z80_read(void* self, uint16_t address);
    static void z80_write(void* self, uint16_t address, uint8_t value);
    static uint8_t z80_in(void* self, uint16_t port);
    static void z80_out(void* self, uint16_t port, uint8_t value);
};

class io_board2 : public io_board_common {
public:
    static constexpr double clock_hz = 9830400.0;
    static constexpr std::size_t rom_size = 0x8000;

    // Z80 memory map.
    static constexpr uint16_t rom_end = 0x8000;
    static constexpr uint16_t registers_base = 0x8000;
    static constexpr uint16_t registers_end = 0x8010;
    static constexpr uint16_t eeprom_status = 0x8040;
    static constexpr uint16_t open_8080 = 0x8080;
    static constexpr uint16_t busy_base = 0x8100;
    static constexpr uint16_t busy_end = 0x8110;
    static constexpr uint16_t analog_base = 0x8200;
    static constexpr uint16_t analog_end = 0x8208;
    static constexpr uint16_t ram_base = 0xE000;
    static constexpr uint8_t unmapped = 0xFF;

    // Z80 ports (low byte of the port address).
    static constexpr uint8_t port_registers_end = 0x10;
    static constexpr uint8_t port_timer_first = 0x10;
    static constexpr uint8_t port_timer_last = 0x13;

    // The status at 0x8100 reads busy (0x80) until the program has written
    // there this many times, then ready (0xFF).
    static constexpr uint32_t busy_write_count = 5120;

    // Counter/timer channel control bits.
    static constexpr uint8_t ctc_control_word = 0x01;     // else a vector (channel 0)
    static constexpr uint8_t ctc_reset = 0x02;
    static constexpr uint8_t ctc_constant_follows = 0x04;
    static constexpr uint8_t ctc_external_trigger = 0x08;
    static constexpr uint8_t ctc_prescale_256 = 0x20;     // else 16
    static constexpr uint8_t ctc_counter_mode = 0x40;
    static constexpr uint8_t ctc_interrupt = 0x80;
    static constexpr uint8_t ctc_vector_mask = 0xF8;
    static constexpr uint64_t no_deadline = ~uint64_t(0);

    struct channel {
        uint8_t control = 0;
        uint16_t constant = 256;  // a written 0 counts 256
        uint64_t deadline = 0;    // Z80 cycle of the next zero count
        bool awaiting_constant = false;
        bool running = false;
        uint64_t period() const;
        uint64_t prescale() const;
    };

    io_board2(const std::vector<uint8_t>& region, uint8_t* window);

    // Z80 reset; port latches 0xFF; RAM, output and timers cleared; EEPROM
    // and cabinet bytes kept.
    void reset();
    // Runs the Z80 for `microseconds`, whole instructions, serving the
    // timers whenever the cycle count reaches the next deadline.
    void run(double microseconds);

    uint8_t read_memory(uint16_t address);
    void write_memory(uint16_t address, uint8_t value);
    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

    // Counter/timer channels (io_timers.cpp).
    uint8_t read_channel(int c) const;
    void write_channel(int c, uint8_t value);
    void service_timers();

    std::array<channel, 4> channels{};
    uint8_t vector_base = 0;
    uint64_t next_deadline = no_deadline;
    uint32_t busy_writes = 0;

private:
    uint8_t live_input(int port) override;
    void drive_port(int port, uint8_t value) override;
    void reset_timers();
    void update_next_deadline();

    static uint8_t z80_read(void* self, uint16_t address);
    static void z80_write(void* self, uint16_t address, uint8_t value);
    static uint8_t z80_in(void* self, uint16_t port);
    static void z80_out(void* self, uint16_t port, uint8_t value);
};
