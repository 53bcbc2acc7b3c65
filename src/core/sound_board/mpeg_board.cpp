#include "core/sound_board/mpeg_board.h"

#include <algorithm>

namespace {

constexpr uint16_t ram_base = 0x8000;
constexpr uint8_t open_byte = 0xFF;
constexpr uint8_t irq_data = 0xFF;  // RST 38h on the data bus

// Ports.
constexpr uint8_t port_play = 0xE0;
constexpr uint8_t port_start_high = 0xE2;
constexpr uint8_t port_start_mid = 0xE3;
constexpr uint8_t port_start_low = 0xE4;
constexpr uint8_t port_end_high = 0xE5;
constexpr uint8_t port_end_mid = 0xE6;
constexpr uint8_t port_end_low = 0xE7;
constexpr uint8_t port_volume = 0xE8;
constexpr uint8_t port_channels = 0xE9;
constexpr uint8_t port_serial_data = 0xF0;
constexpr uint8_t port_serial_control = 0xF1;

// Serial status and command bits.
constexpr uint8_t status_always = 0x80;
constexpr uint8_t status_idle = 0x05;
constexpr uint8_t status_byte_ready = 0x07;
constexpr uint8_t status_overrun = 0x10;
constexpr uint8_t command_receive = 0x04;         // deliver received bytes (else they are dropped)
constexpr uint8_t command_clear_overrun = 0x10;
constexpr uint8_t command_mode_again = 0x40;      // the next byte is a mode byte

constexpr uint8_t volume_mask = 0x7F;
constexpr double full_volume = 128.0;

std::vector<uint8_t> sized_copy(const std::vector<uint8_t>& from, std::size_t size, uint8_t fill)
{
    std::vector<uint8_t> to(size, fill);
    std::copy_n(from.begin(), std::min(from.size(), size), to.begin());
    return to;
}

uint32_t set_byte(uint32_t acc, int shift, uint8_t value)
{
    return (acc & ~(0xFFu << shift)) | uint32_t(value) << shift;
}

}  // namespace

mpeg_board::mpeg_board(const std::vector<uint8_t>& program, const std::vector<uint8_t>& data)
    : m_program(sized_copy(program, program_size, open_byte)),
      m_data(sized_copy(data, std::max(data.size(), min_data_size), 0)),
      m_ram(0x8000, 0),
      m_cpu(z80_cpu::callbacks{mem_read, mem_write, io_read, io_write}, this),
      m_decoder(m_data.data(), m_data.size(), mpeg_audio::mpeg1_layer2, mpeg_audio::bit_order::msb_first, 0)
{
    reset();
}

void mpeg_board::reset()
{
    m_cpu.reset();
    std::fill(m_ram.begin(), m_ram.end(), 0);
    m_receive.clear();
    m_pending = -1;
    m_overrun = false;
    m_serial_mode = true;
    m_serial_command = 0;
    m_next_delivery = 0;
    m_decoder.reset_synthesis();
    m_start = m_end = m_loop_start = m_loop_end = 0;
    m_start_acc = m_end_acc = 0;
    m_position = 0;
    m_play_mode = stopped;
    m_volume = 127;
    m_channel_mode = 0;
    m_frame_samples = m_frame_channels = m_next_sample = 0;
    m_cycle_carry = 0.0;
    m_sample_clock = 0.0;
}

uint8_t mpeg_board::mem_read(void* user, uint16_t address)
{
    const auto* b = static_cast<mpeg_board*>(user);
    return address < ram_base ? b->m_program[address] : b->m_ram[address - ram_base];
}

void mpeg_board::mem_write(void* user, uint16_t address, uint8_t value)
{
    auto* b = static_cast<mpeg_board*>(user);
    if (address >= ram_base)
        b->m_ram[address - ram_base] = value;
}

uint8_t mpeg_board::io_read(void* user, uint16_t port)
{
    return static_cast<mpeg_board*>(user)->port_in(uint8_t(port));
}

void mpeg_board::io_write(void* user, uint16_t port, uint8_t value)
{
    static_cast<mpeg_board*>(user)->port_out(uint8_t(port), value);
}

uint8_t mpeg_board::port_in(uint8_t port)
{
    switch (port) {
    case port_start_high: return uint8_t(m_position >> 19);
    case port_start_mid: return uint8_t(m_position >> 11);
    case port_start_low: return uint8_t(m_position >> 3);
    case port_serial_data: {
        const int byte = m_pending;
        m_pending = -1;
        return byte < 0 ? 0 : uint8_t(byte);
    }
    case port_serial_control:
        return uint8_t(status_always | (m_overrun ? status_overrun : 0) |
                       (m_pending >= 0 ? status_byte_ready : status_idle));
    default: return open_byte;
    }
}

void mpeg_board::port_out(uint8_t port, uint8_t value)
{
    switch (port) {
    case port_play:
        m_play_mode = value;
        if (value == stopped)
            m_frame_samples = m_next_sample = 0;
        else if (value == play_once || value == loop)
            m_position = uint64_t(m_start) * 8;
        break;
    case port_start_high: m_start_acc = set_byte(m_start_acc, 16, value); break;
    case port_start_mid: m_start_acc = set_byte(m_start_acc, 8, value); break;
    case port_start_low:
        // While playing, the address written is where a loop goes back to.
        m_start_acc = set_byte(m_start_acc, 0, value);
        (m_play_mode != stopped ? m_loop_start : m_start) = m_start_acc;
        break;
    case port_end_high: m_end_acc = set_byte(m_end_acc, 16, value); break;
    case port_end_mid: m_end_acc = set_byte(m_end_acc, 8, value); break;
    case port_end_low:
        m_end_acc = set_byte(m_end_acc, 0, value);
        (m_play_mode != stopped ? m_loop_end : m_end) = m_end_acc;
        break;
    case port_volume: m_volume = ~value & volume_mask; break;
    case port_channels: m_channel_mode = value & 3; break;
    case port_serial_control:
        if (m_serial_mode) {
            m_serial_mode = false;
            break;
        }
        m_serial_command = value;
        if (value & command_clear_overrun)
            m_overrun = false;
        if (value & command_mode_again)
            m_serial_mode = true;
        break;
    default: break;
    }
}

void mpeg_board::deliver()
{
    // The receiver passes a byte on at most every 1,280 cycles; the first
    // one 1,280 cycles after the queue was last seen empty.
    const uint64_t now = m_cpu.cycles;
    if (m_receive.empty()) {
        m_next_delivery = std::max(m_next_delivery, now + receive_spacing);
        return;
    }
    if (now < m_next_delivery)
        return;
    const uint8_t byte = m_receive.front();
    m_receive.pop_front();
    m_next_delivery = now + receive_spacing;
    if (!(m_serial_command & command_receive))
        return;
    if (m_pending >= 0)
        m_overrun = true;
    m_pending = byte;
}

void mpeg_board::run(double microseconds, std::vector<float>& left, std::vector<float>& right)
{
    const double budget = microseconds * cpu_clock / 1'000'000.0 + m_cycle_carry;
    int64_t ran = 0;
    while (double(ran) < budget) {
        deliver();
        if (m_pending >= 0)
            m_cpu.request_irq(irq_data);
        else
            m_cpu.withdraw_irq();
        const int cycles = m_cpu.step();
        ran += cycles;
        m_sample_clock += cycles;
        while (m_sample_clock >= cycles_per_sample) {
            m_sample_clock -= cycles_per_sample;
            float l, r;
            make_sample(l, r);
            left.push_back(l);
            right.push_back(r);
        }
    }
    m_cycle_carry = budget - double(ran);
}

bool mpeg_board::next_frame()
{
    const uint64_t limit = std::min<uint64_t>(uint64_t(m_end) * 8, uint64_t(m_data.size()) * 8);
    int samples = 0, rate = 0, channels = 0;
    if (!m_decoder.decode_frame(m_position, limit, m_frame, samples, rate, channels))
        return false;
    m_frame_samples = samples;
    m_frame_channels = channels;
    m_next_sample = 0;
    return true;
}

void mpeg_board::make_sample(float& left, float& right)
{
    left = right = 0.0f;
    if (m_next_sample >= m_frame_samples) {
        m_frame_samples = m_next_sample = 0;
        if (m_play_mode == stopped)
            return;
        // The decoder passes over damaged data to the next good frame, so a
        // failure means no whole frame is left before the end address: the
        // stretch is over.
        bool ok = next_frame();
        if (!ok && m_play_mode == loop && uint64_t(m_loop_start) * 8 != m_position) {
            m_position = uint64_t(m_loop_start) * 8;
            if (m_loop_end != 0)
                m_end = m_loop_end;
            ok = next_frame();
        }
        if (!ok) {
            m_play_mode = stopped;
            return;
        }
    }
    const double v = m_volume / full_volume;
    // A single-channel stream plays on both sides.
    const int i = m_next_sample++;
    const double l = m_frame_channels == 2 ? m_frame[std::size_t(2 * i)] : m_frame[std::size_t(i)];
    const double r = m_frame_channels == 2 ? m_frame[std::size_t(2 * i + 1)] : m_frame[std::size_t(i)];
    switch (m_channel_mode) {
    case 0: left = float(l * v); right = float(r * v); break;
    case 1: left = right = float(l * v); break;
    case 2: left = right = float(r * v); break;
    default: break;
    }
}
