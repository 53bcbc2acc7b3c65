#pragma once

// The MPEG sound board some games add to the sound board: a Z80 at 4 MHz
// with its own 32 KB program and 32 KB of RAM, a large ROM of MPEG-1 Layer II
// audio, and a decoder that plays a stretch of that ROM at 32,000 Hz stereo.
//
// Every byte the 68000 writes to its reply port also arrives here, through a
// serial receiver that hands the Z80 one byte at a time, at least 1,280 Z80
// cycles apart, with an interrupt; the Z80 program then drives the player
// through its output ports (start and end addresses, play once or loop,
// volume, channel mode).

#include "core/mpeg_audio/mpeg_audio.h"
#include "core/z80/z80.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class mpeg_board {
public:
    static constexpr double cpu_clock = 4'000'000.0;
    static constexpr int cycles_per_sample = 125;  // 4 MHz / 125 = 32,000 Hz
    static constexpr uint64_t receive_spacing = 1280;
    static constexpr std::size_t program_size = 0x8000;
    static constexpr std::size_t min_data_size = 8u << 20;

    enum play_mode_t : uint8_t { stopped = 0, play_once = 1, loop = 2 };

    // Copies the program (made exactly 32 KB, padded with 0xFF) and the data
    // (padded with zeros to at least 8 MB), then resets.
    mpeg_board(const std::vector<uint8_t>& program, const std::vector<uint8_t>& data);
    mpeg_board(const mpeg_board&) = delete;
    mpeg_board& operator=(const mpeg_board&) = delete;

    void reset();

    // Runs the Z80 for `microseconds` and appends the 32 kHz samples it makes.
    void run(double microseconds, std::vector<float>& left, std::vector<float>& right);

    // A byte from the 68000 for the serial receiver.
    void receive(uint8_t byte) { m_receive.push_back(byte); }

    // The Z80's ports (low 8 bits of the port address).
    uint8_t port_in(uint8_t port);
    void port_out(uint8_t port, uint8_t value);

    // Inside views for tests and tools.
    z80_cpu& cpu() { return m_cpu; }
    const std::vector<uint8_t>& ram() const { return m_ram; }
    int play_mode() const { return m_play_mode; }
    uint64_t position_bits() const { return m_position; }
    uint32_t start() const { return m_start; }
    uint32_t end() const { return m_end; }
    uint32_t loop_start() const { return m_loop_start; }
    uint32_t loop_end() const { return m_loop_end; }
    int volume() const { return m_volume; }
    int channel_mode() const { return m_channel_mode; }
    int pending_byte() const { return m_pending; }
    std::size_t queued_bytes() const { return m_receive.size(); }

private:
    static uint8_t mem_read(void* user, uint16_t address);
    static void mem_write(void* user, uint16_t address, uint8_t value);
    static uint8_t io_read(void* user, uint16_t port);
    static void io_write(void* user, uint16_t port, uint8_t value);

    void deliver();
    bool next_frame();
    void make_sample(float& left, float& right);

    std::vector<uint8_t> m_program;
    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_ram;
    z80_cpu m_cpu;

    // Serial receiver.
    std::deque<uint8_t> m_receive;
    int m_pending = -1;
    bool m_overrun = false;
    bool m_serial_mode = true;  // the next byte at the serial port is a mode byte
    uint8_t m_serial_command = 0;
    uint64_t m_next_delivery = 0;

    // Player.
    int m_play_mode = stopped;
    uint32_t m_start = 0, m_end = 0, m_loop_start = 0, m_loop_end = 0;
    uint32_t m_start_acc = 0, m_end_acc = 0;
    uint64_t m_position = 0;  // in bits
    int m_volume = 127;
    int m_channel_mode = 0;
    mpeg_audio m_decoder;
    std::array<int16_t, mpeg_audio::max_output_samples> m_frame{};
    int m_frame_samples = 0;  // pairs in the frame
    int m_frame_channels = 0;
    int m_next_sample = 0;

    double m_cycle_carry = 0.0;
    double m_sample_clock = 0.0;
};
