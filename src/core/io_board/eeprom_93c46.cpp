#include "core/io_board/eeprom_93c46.h"

namespace {

constexpr int command_length = 8;  // two opcode bits, six address bits
constexpr int data_length = 16;
constexpr uint16_t erased = 0xFFFF;
constexpr uint32_t top_bit = 0x80000000u;

}  // namespace

void eeprom_93c46::reset()
{
    p.state = idle;
    p.cs = p.clk = p.di = false;
    p.protect = true;
    p.ready_at = 0;
    p.cs_rose_at = 0;
}

void eeprom_93c46::set_cs(bool level, uint64_t now)
{
    if (level == p.cs)
        return;
    p.cs = level;
    if (level) {
        p.cs_rose_at = now;
        if (p.state == idle)
            p.state = wait_start;
    } else {
        // Dropping CS ends whatever was going on; a programming cycle already
        // started carries on inside the chip until ready_at.
        p.state = idle;
    }
}

void eeprom_93c46::set_clk(bool level, uint64_t now)
{
    const bool rising = level && !p.clk;
    p.clk = level;
    if (rising)
        clock_rising(now);
}

bool eeprom_93c46::data_out(uint64_t now) const
{
    switch (p.state) {
    case wait_start:
        // The ready/busy status shows while CS is high before a start bit.
        return now >= p.ready_at;
    case reading:
        if (m_timing.sequential_read && p.bit_count < 0)
            return false;  // the dummy 0 before the first data bit
        return (p.data_bits & top_bit) != 0;
    default:
        return true;
    }
}

void eeprom_93c46::clock_rising(uint64_t now)
{
    cells& memory = *m_memory;
    switch (p.state) {
    case wait_start:
        // Leading zeros are ignored; a start bit counts only once the chip is
        // ready and on a later clock than the one that raised CS.
        if (p.di && now >= p.ready_at && p.cs_rose_at < now) {
            p.command_bits = 0;
            p.bit_count = 0;
            p.state = command;
        }
        break;

    case command:
        p.command_bits = uint16_t((p.command_bits << 1) | (p.di ? 1 : 0));
        p.bit_count = (p.bit_count + 1) % command_length;
        if (p.bit_count == 0)
            decode(now);
        break;

    case reading:
        if (!m_timing.sequential_read) {
            if (p.bit_count == 0) {
                // The word appears on the clock after the dummy 0. The low
                // half is ones: once the sixteen data bits are out, DO idles
                // high.
                p.data_bits = uint32_t(memory[p.word]) << 16 | 0xFFFFu;
                p.bit_count = 1;
            } else {
                p.data_bits = p.data_bits << 1 | 1u;
            }
        } else if (p.bit_count < 0) {
            p.bit_count = 0;
        } else {
            p.data_bits <<= 1;
            if (++p.bit_count == data_length) {
                // Sequential read: the next word follows without a new command.
                p.word = uint8_t((p.word + 1) % word_count);
                p.data_bits = uint32_t(memory[p.word]) << 16;
                p.bit_count = 0;
            }
        }
        break;

    case writing:
        p.data_bits = p.data_bits << 1 | (p.di ? 1u : 0u);
        if (++p.bit_count < data_length)
            break;
        if (p.protect) {
            p.state = idle;
            break;
        }
        if (p.write_all) {
            // WRAL programs every cell at once, and programming can only
            // clear bits: without a preceding ERAL the old contents show
            // through as an AND.
            for (uint16_t& w : memory)
                w &= uint16_t(p.data_bits);
            p.ready_at = now + m_timing.bulk;
        } else {
            memory[p.word] = uint16_t(p.data_bits);
            p.ready_at = now + m_timing.write;
        }
        p.state = programming;
        break;

    default:  // idle, programming
        break;
    }
}

void eeprom_93c46::decode(uint64_t now)
{
    cells& memory = *m_memory;
    const uint8_t opcode = uint8_t(p.command_bits >> 6 & 3);
    const uint8_t address = uint8_t(p.command_bits & 0x3F);

    switch (opcode) {
    case op_read:
        p.word = address;
        p.state = reading;
        if (m_timing.sequential_read) {
            p.data_bits = uint32_t(memory[p.word]) << 16;
            p.bit_count = -1;
        } else {
            p.data_bits = 0;
            p.bit_count = 0;
        }
        break;

    case op_write:
        p.write_all = false;
        p.word = address;
        p.data_bits = 0;
        p.state = writing;
        break;

    case op_erase:
        if (p.protect) {
            p.state = idle;
            break;
        }
        memory[address] = erased;
        p.ready_at = now + m_timing.erase;
        p.state = programming;
        break;

    case op_extended:
        switch (address >> 4) {
        case ext_ewen:
            p.protect = false;
            p.state = idle;
            break;
        case ext_ewds:
            p.protect = true;
            p.state = idle;
            break;
        case ext_eral:
            if (p.protect) {
                p.state = idle;
                break;
            }
            memory.fill(erased);
            p.ready_at = now + m_timing.bulk;
            p.state = programming;
            break;
        case ext_wral:
            p.write_all = true;
            p.data_bits = 0;
            p.state = writing;
            break;
        }
        break;
    }
}
