/*
 * Gives the standard board its memory map and port wiring on top of the shared register file.
 * run() steps the Z80, whose static callbacks find the board again and pass memory accesses to
 * read_memory() and write_memory(). Each access stamps `now`, the time the EEPROM works by.
 * Register accesses return from the shared code through live_input() and drive_port(), which reach
 * the cabinet bytes, the output byte and the EEPROM pins.
 */
#include "core/io_board/io_board.h"

namespace {

// Port 0 carries the EEPROM's pins and the analog bank select; port 5 is the
// output byte. Ports 1-3 read the cabinet's input bytes, port 6 the EEPROM's
// data out.
constexpr int port_eeprom = 0;
constexpr int port_output = 5;
constexpr int port_inputs_first = 1;
constexpr int port_inputs_last = 3;
constexpr int port_eeprom_status = 6;

constexpr uint8_t pin_di = 0x20;
constexpr uint8_t pin_cs = 0x40;
constexpr uint8_t pin_clk = 0x80;
constexpr uint8_t pin_select = 0x01;
constexpr uint8_t status_do = 0x80;

// The Z80 holds the board as an io_board_common pointer, so the void pointer must go back to that
// type before the downcast.
io_board& board_of(void* self) { return *static_cast<io_board*>(static_cast<io_board_common*>(self)); }

}  // namespace

io_board::io_board(const std::vector<uint8_t>& region, uint8_t* window_bytes)
    : io_board_common(region, rom_size, window_bytes, {&z80_read, &z80_write, &z80_in, &z80_out},
                      eeprom_93c46::standard_board)
{
    analog.fill(0xFF);
}

void io_board::reset()
{
    reset_common();
    // Zeroing the latches calls no drive_port(); it agrees with the EEPROM pins, which
    // reset_common() has just put low.
    latch.fill(0);
}

void io_board::run(double microseconds)
{
    run_z80(microseconds, clock_hz, [] {});
}

uint8_t io_board::read_memory(uint16_t a)
{
    now = z80.cycles;
    if (a < rom_end)
        return rom[a];
    if (a >= ram_base && a < ram_end)
        return ram[a - ram_base];
    if (a >= registers_base && a < registers_end)
        return read_register(a & 0xF);
    if (a >= analog_base && a < analog_end)
        return read_analog_shift();
    return unmapped;
}

void io_board::write_memory(uint16_t a, uint8_t value)
{
    now = z80.cycles;
    if (a >= ram_base && a < ram_end)
        ram[a - ram_base] = value;
    else if (a >= registers_base && a < registers_end)
        write_register(a & 0xF, value);
    else if (a >= analog_base && a < analog_end)
        load_analog_shift(a);
}

uint8_t io_board::live_input(int port)
{
    if (port >= port_inputs_first && port <= port_inputs_last)
        return select == 0 ? inputs[port - port_inputs_first] : 0xFF;
    // Data out sits in bit 7 and the other bits read 1, so the port gives 0xFF or 0x7F.
    if (port == port_eeprom_status)
        return uint8_t(~status_do | (serial.data_out(now) ? status_do : 0));
    return 0xFF;
}

void io_board::drive_port(int port, uint8_t value)
{
    if (port == port_eeprom) {
        // The pins change in this order within the one write: data in, then
        // chip select, then the clock.
        serial.set_di(value & pin_di);
        // Writing 0xE0 while CS and clock are low raises both at the same `now`; the EEPROM takes
        // no start bit from that edge, because its clock must come later than CS.
        serial.set_cs(value & pin_cs, now);
        serial.set_clk(value & pin_clk, now);
        select = value & pin_select;
    } else if (port == port_output) {
        output = value;
    }
}

void io_board::save_state(state& out) const
{
    out.inputs = inputs;
    out.analog = analog;
    out.output = output;
    out.eeprom = eeprom;
    out.ram = ram;
    z80.save_state(out.z80);
    out.time_carry = time_carry;
    out.now = now;
    out.latch = latch;
    out.direction = direction;
    out.data = data;
    out.command = command;
    out.address = address;
    out.select = select;
    out.shift = shift;
    out.serial = serial.p;
}

bool io_board::load_state(const state& in)
{
    // read_memory() indexes RAM up to 0x1FFF without a check, so the size has to match. The fields
    // below are assigned only after both tests pass.
    if (in.ram.size() != ram_size || !z80.load_state(in.z80))
        return false;
    inputs = in.inputs;
    analog = in.analog;
    output = in.output;
    eeprom = in.eeprom;
    ram = in.ram;
    time_carry = in.time_carry;
    now = in.now;
    latch = in.latch;
    direction = in.direction;
    data = in.data;
    command = in.command;
    address = in.address;
    select = in.select;
    shift = in.shift;
    // Only the protocol record is replaced; the chip keeps its pointer to this board's `eeprom`,
    // whose words were overwritten in place above.
    serial.p = in.serial;
    // The snapshot may come from another board; the Z80's callbacks stay
    // pointed at this one.
    z80.set_user(static_cast<io_board_common*>(this));
    return true;
}

uint8_t io_board::z80_read(void* self, uint16_t a) { return board_of(self).read_memory(a); }
void io_board::z80_write(void* self, uint16_t a, uint8_t v) { board_of(self).write_memory(a, v); }

// The standard board decodes no Z80 ports.
uint8_t io_board::z80_in(void* self, uint16_t)
{
    board_of(self).now = board_of(self).z80.cycles;
    return 0xFF;
}
void io_board::z80_out(void* self, uint16_t, uint8_t) { board_of(self).now = board_of(self).z80.cycles; }
