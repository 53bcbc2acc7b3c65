/*
 * Implements the register file, the EEPROM image conversion and the analog shifter that both
 * boards use. A board's memory or port handler calls read_register() or write_register(), which
 * turn to that board's live_input() and drive_port() for the seven ports. Registers 9 and 10 work
 * as a pair: the byte goes into `data` first, then the command written to register 9 sends it to
 * the window address or into the window.
 */
#include "core/io_board/io_board.h"

#include <algorithm>

namespace {

// The program ROM: region bytes, padded with 0xFF (unprogrammed EPROM) when
// shorter and cut when longer.
std::vector<uint8_t> program_rom(const std::vector<uint8_t>& region, std::size_t size)
{
    // The result is `size` bytes long whatever the region holds, which lets the memory maps index
    // it without a bounds check.
    std::vector<uint8_t> rom(size, 0xFF);
    std::copy_n(region.begin(), std::min(size, region.size()), rom.begin());
    return rom;
}

constexpr uint16_t erased_word = 0xFFFF;
constexpr uint16_t window_mask = io_board_common::window_size - 1;

}  // namespace

// `serial` keeps a pointer to `eeprom` and the Z80 one to this object, so the board must stay
// where it was built.
io_board_common::io_board_common(const std::vector<uint8_t>& region, std::size_t rom_size, uint8_t* window_bytes,
                                 const z80_cpu::callbacks& bus, const eeprom_93c46::timing& timing)
    : rom(program_rom(region, rom_size)),
      ram(ram_size, 0),
      window(window_bytes),
      z80(bus, static_cast<io_board_common*>(this)),
      serial(eeprom, timing)
{
    eeprom.fill(erased_word);
}

void io_board_common::reset_common()
{
    z80.reset();
    time_carry = 0.0;
    now = 0;
    serial.reset();
    direction = 0;
    data = 0;
    command = 0;
    address = 0;
    select = 0;
    shift = 0;
}

std::array<uint8_t, io_board_common::eeprom_image_size> io_board_common::eeprom_image() const
{
    std::array<uint8_t, eeprom_image_size> image{};
    for (int i = 0; i < eeprom_93c46::word_count; ++i) {
        // Word 0x1234 is stored as 0x34, then 0x12.
        image[2 * i] = uint8_t(eeprom[i]);
        image[2 * i + 1] = uint8_t(eeprom[i] >> 8);
    }
    return image;
}

void io_board_common::load_eeprom_image(const std::array<uint8_t, eeprom_image_size>& image)
{
    for (int i = 0; i < eeprom_93c46::word_count; ++i)
        eeprom[i] = uint16_t(image[2 * i] | image[2 * i + 1] << 8);
}

uint8_t io_board_common::read_register(int r)
{
    r &= 0xF;
    if (r < port_count)
        return (direction >> r & 1) ? live_input(r) : latch[r];
    switch (r) {
    case reg_direction: return direction;
    case reg_data: return data;
    case reg_command_read: return command;
    case reg_window_read: return window[address & window_mask];
    case reg_id: return id_value;
    default: return 0xFF;  // 7, 9, 14, 15
    }
}

void io_board_common::write_register(int r, uint8_t value)
{
    r &= 0xF;
    if (r < port_count) {
        latch[r] = value;
        drive_port(r, value);
        return;
    }
    switch (r) {
    case reg_direction:
        // A port turned back into an output drives its latched value again
        // (on the standard board's port 0 that can clock the EEPROM).
        for (int i = 0; i < port_count; ++i) {
            // `direction` must still hold the old value here: going from 0x21 to 0x01 drives port
            // 5 alone.
            const bool was_input = direction >> i & 1;
            const bool is_input = value >> i & 1;
            if (was_input && !is_input)
                drive_port(i, latch[i]);
        }
        direction = value;
        break;
    case reg_command:
        // Data 0x34 with command 0x00, then data 0x02 with command 0x01, makes the address 0x0234;
        // data 0x5A with command 0x07 stores 0x5A there, and the address does not advance. Command
        // 0x73 ignores the address and writes window byte 3.
        command = value;
        if (value == cmd_address_low)
            address = uint16_t((address & 0xFF00) | data);
        else if (value == cmd_address_high)
            address = uint16_t((address & 0x00FF) | data << 8);
        else if (value == cmd_window_write)
            window[address & window_mask] = data;
        else if (value >= cmd_short_write_first && value <= cmd_short_write_last)
            window[value & 7] = data;
        break;
    case reg_data:
        data = value;
        break;
    default:  // 7, 11-15 are read-only or absent
        break;
    }
}

uint8_t io_board_common::read_analog_shift()
{
    // After 0xA0 is loaded, the reads give 0xFF, 0xFE, 0xFF and then 0xFE until the next load,
    // because zeros fill in from the right.
    const uint8_t bit = uint8_t(shift >> 7);
    shift = uint8_t(shift << 1);
    return uint8_t(bit | 0xFE);
}

// `select` must be 0 or 1 to stay within the eight channels: address 0x8206 with bank 1 loads
// analog[6].
void io_board_common::load_analog_shift(uint16_t a) { shift = analog[(a & 3) + 4 * select]; }
