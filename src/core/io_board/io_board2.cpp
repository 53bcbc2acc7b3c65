/*
 * Maps the advanced board's memory and Z80 ports onto the shared register file, the timers, the
 * EEPROM and the analog shifter. The registers answer at 0x8000-0x800F and at ports 0x00-0x0F;
 * both routes end in read_register() and write_register(), which call back into live_input() and
 * drive_port(). run() compares the cycle count with `next_deadline` after each instruction, so a
 * timer is served at the first instruction boundary at or past its deadline.
 */
#include "core/io_board/io_board.h"

#include <algorithm>

namespace {

// Ports 0-2 read the cabinet's input bytes. Port 3 is the output byte, port
// 5 carries the EEPROM's pins and port 6 the analog bank select.
constexpr int port_inputs_last = 2;
constexpr int port_output = 3;
constexpr int port_eeprom = 5;
constexpr int port_select = 6;

constexpr uint8_t pin_cs = 0x10;
constexpr uint8_t pin_clk = 0x20;
constexpr uint8_t pin_di = 0x40;
constexpr uint8_t pin_select = 0x40;
constexpr uint8_t status_do = 0x40;

constexpr uint8_t busy_status = 0x80;
constexpr uint8_t ready_status = 0xFF;

io_board2& board_of(void* self) { return *static_cast<io_board2*>(static_cast<io_board_common*>(self)); }

}  // namespace

io_board2::io_board2(const std::vector<uint8_t>& region, uint8_t* window_bytes)
    : io_board_common(region, rom_size, window_bytes, {&z80_read, &z80_write, &z80_in, &z80_out},
                      eeprom_93c46::advanced_board)
{
    // The first three channels' rest values, until the main board's bytes
    // arrive.
    analog = {0x80, 0x80, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    latch.fill(0xFF);
}

void io_board2::reset()
{
    reset_common();
    // Filling the latches drives no port: the EEPROM pins stay low from reset_common(), although
    // port 5 now reads back 0xFF.
    latch.fill(0xFF);
    std::fill(ram.begin(), ram.end(), 0);
    output = 0;
    reset_timers();
    busy_writes = 0;
}

void io_board2::run(double microseconds)
{
    run_z80(microseconds, clock_hz, [this] {
        if (z80.cycles >= next_deadline)
            service_timers();
    });
}

uint8_t io_board2::read_memory(uint16_t a)
{
    now = z80.cycles;
    if (a < rom_end)
        return rom[a];
    if (a >= ram_base)
        return ram[a - ram_base];
    if (a >= registers_base && a < registers_end)
        return read_register(a & 0xF);
    // Data out sits in bit 6 here, so the byte is 0xFF or 0xBF.
    if (a == eeprom_status)
        return uint8_t(~status_do | (serial.data_out(now) ? status_do : 0));
    if (a == open_8080)
        return 0xFF;
    if (a >= busy_base && a < busy_end)
        return busy_writes < busy_write_count ? busy_status : ready_status;
    if (a >= analog_base && a < analog_end)
        return read_analog_shift();
    return unmapped;
}

void io_board2::write_memory(uint16_t a, uint8_t value)
{
    now = z80.cycles;
    if (a >= ram_base)
        ram[a - ram_base] = value;
    else if (a >= registers_base && a < registers_end)
        write_register(a & 0xF, value);
    else if (a >= busy_base && a < busy_end) {
        // The count stops at its maximum, since wrapping to 0 would turn the status busy again.
        if (busy_writes < ~uint32_t(0))
            ++busy_writes;
    } else if (a >= analog_base && a < analog_end)
        load_analog_shift(a);
}

uint8_t io_board2::read_port(uint16_t port)
{
    now = z80.cycles;
    // The Z80 puts sixteen address bits out for I/O, but only the low byte is decoded: port 0x1211
    // reaches timer channel 1.
    const uint8_t p = uint8_t(port);
    if (p < port_registers_end)
        return read_register(p);
    if (p >= port_timer_first && p <= port_timer_last)
        return read_channel(p - port_timer_first);
    return 0xFF;
}

void io_board2::write_port(uint16_t port, uint8_t value)
{
    now = z80.cycles;
    const uint8_t p = uint8_t(port);
    if (p < port_registers_end)
        write_register(p, value);
    else if (p >= port_timer_first && p <= port_timer_last)
        write_channel(p - port_timer_first, value);
}

uint8_t io_board2::live_input(int port) { return port <= port_inputs_last ? inputs[port] : 0xFF; }

void io_board2::drive_port(int port, uint8_t value)
{
    if (port == port_output) {
        output = value;
    } else if (port == port_eeprom) {
        // Data in goes first because the chip samples it on the rising clock. Chip select goes
        // before the clock, so a write that drops CS while raising the clock shifts nothing in.
        serial.set_di(value & pin_di);
        serial.set_cs(value & pin_cs, now);
        serial.set_clk(value & pin_clk, now);
    } else if (port == port_select) {
        // Reduced to 0 or 1 because load_analog_shift() multiplies it by 4; the raw 0x40 would
        // index far past the eight channels.
        select = (value & pin_select) ? 1 : 0;
    }
}

uint8_t io_board2::z80_read(void* self, uint16_t a) { return board_of(self).read_memory(a); }
void io_board2::z80_write(void* self, uint16_t a, uint8_t v) { board_of(self).write_memory(a, v); }
uint8_t io_board2::z80_in(void* self, uint16_t port) { return board_of(self).read_port(port); }
void io_board2::z80_out(void* self, uint16_t port, uint8_t v) { board_of(self).write_port(port, v); }
