#pragma once

// The sound board as one object: a 68000 at 10 MHz running the game's sound
// program with 64 KB of RAM, two MultiPCM sample players, a YM2612 FM chip
// and, on some games, the MPEG sound board with its own Z80. The main board
// builds it from the sound program and the two sample ROMs, resets it with
// itself, runs it for a 41-microsecond slice per scan line and talks to it
// through two byte queues behind the board's sound latch. Each slice appends
// its sound to the board's sample vector as 48 kHz signed 16-bit stereo.
//
// Everything a sound board holds is its own (its 68000 included), so several
// boards in one process never disturb each other; one board is stepped by
// one thread at a time.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "core/sound_board/sound_stream.h"

namespace m68k {
class cpu;
struct bus;
}
class multipcm_device;
class mpeg_board;
class ym2612;

class cvaudio {
public:
    static constexpr double output_rate = 48000.0;
    static constexpr double cpu_clock = 10'000'000.0;
    static constexpr uint32_t ram_base = 0xF00000;
    static constexpr uint32_t ram_size = 0x10000;
    static constexpr int max_idle_loops = 255;

    class ym_glue;

    // A busy-wait loop of the sound program, found at reset.
    struct idle_loop {
        enum kind_t : uint8_t { table_scan, status_poll };
        kind_t kind = table_scan;
        uint32_t pc = 0;       // the loop's first instruction
        int bit = 0;           // table scan: the flag bit tested
        int16_t disp = 0;      // table scan: displacement of the flag byte from A4
        int32_t step = 0;      // table scan: what A4 advances by per entry

        // What the last visit saw.
        uint64_t slice = ~uint64_t(0);  // never visited
        uint64_t writes = 0;
        int cycles_run = 0;
        int per_iteration = 0;  // table scan: measured cycles of one iteration, 0 = not yet
        uint32_t a4 = 0, d4 = 0;
        bool flag_clear = false;
        std::array<uint32_t, 17> regs{};  // status poll: D0-D7, A0-A7, SR
    };

    // Keeps references to the three images; the board's regions own them for
    // the board's whole life.
    cvaudio(std::vector<uint8_t>& program, std::vector<uint8_t>& samples1, std::vector<uint8_t>& samples2);
    ~cvaudio();
    cvaudio(const cvaudio&) = delete;
    cvaudio& operator=(const cvaudio&) = delete;

    // Builds the MPEG sound board from its program and data, replacing (and
    // freeing) any earlier one. The board calls reset afterwards.
    void attach_mpeg_board(std::vector<uint8_t>& program, std::vector<uint8_t>& data);
    bool has_mpeg_board() const { return m_mpeg != nullptr; }

    // Clears RAM, the queues and the pending command, resets the 68000, both
    // players, the FM chip and the MPEG board, and finds the sound program's
    // idle loops again.
    void reset();

    // Runs the sound board for `microseconds` and appends the slice's
    // 48 kHz stereo frames (left, right) to `out`. The count carries its
    // fraction, so 41-microsecond slices give 1 or 2 frames, 1,968 over
    // 1,000 slices.
    void run(double microseconds, std::vector<int16_t>& out);

    // The sound program's busy-wait loops are skipped whole iterations at a
    // time; on unless CV_NO_SOUND_IDLE_SKIP is set when the board is made.
    void set_idle_skip(bool on) { m_idle_on = on; }
    bool idle_skip() const { return m_idle_on; }
    const std::vector<idle_loop>& idle_loops() const { return m_loops; }

    // Where sample address `address` (22 bits) of a player lands in its ROM
    // with bank register `bank`: bits 20-21 set select the bank's megabyte.
    static uint32_t sample_offset(uint32_t address, uint32_t bank);

    // The 68000's view of the board (24-bit addresses).
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);

    // Inside views for tests and tools.
    m68k::cpu& cpu() { return *m_cpu; }
    std::span<const uint8_t> ram() const { return m_ram; }
    ym2612& fm();
    multipcm_device& pcm(int player) { return player == 0 ? *m_pcm1 : *m_pcm2; }
    mpeg_board* mpeg() { return m_mpeg.get(); }
    // The last slice's 68000 cycles: run by the core and skipped as idle.
    int slice_cycles_run() const { return m_slice_run; }
    int64_t slice_cycles_skipped() const { return m_slice_skipped; }
    uint64_t writes() const { return m_writes; }
    uint8_t serial_command() const { return m_serial_command; }

    float music_gain = 1.0f;
    float effects_gain = 1.0f;
    std::deque<uint8_t> commands;  // the board's latch appends delivered commands
    std::deque<uint8_t> replies;   // the sound program's replies, taken from the front
    int pending_command = -1;      // the command the 68000 has been handed, -1 = none

private:
    // memory_map.cpp
    static m68k::bus bus_of(cvaudio& board);
    void build_program_mirror();
    void map_memory();
    uint8_t read_io(uint32_t address);
    void write_io(uint32_t address, uint8_t value);
    void write_serial_mode(uint8_t value);

    // idle_skip.cpp
    void find_idle_loops();
    void arm_idle_skip();
    static void idle_hook(void* board, uint32_t pc);
    void skip_idle(uint32_t pc);
    bool flag_clear_at(uint32_t address, int bit) const;
    void skip_status_poll(idle_loop& loop);
    void skip_table_scan(idle_loop& loop);

    // mixing.cpp
    void render_streams(double microseconds);
    void mix_output(double microseconds, std::vector<int16_t>& out);
    void reset_streams();

    std::vector<uint8_t>& m_program;
    std::vector<uint8_t>& m_samples1;
    std::vector<uint8_t>& m_samples2;

    // The program as the 68000 reads it: 256 KB, 0xFF past the image's end,
    // so that instruction fetches skip the bus callbacks.
    std::vector<uint8_t> m_program_view;
    std::vector<uint8_t> m_ram;

    std::unique_ptr<m68k::cpu> m_cpu;
    std::unique_ptr<multipcm_device> m_pcm1;
    std::unique_ptr<multipcm_device> m_pcm2;
    std::unique_ptr<ym_glue> m_fm;
    std::unique_ptr<mpeg_board> m_mpeg;

    uint8_t m_bank1 = 0;
    uint8_t m_bank2 = 0;
    bool m_serial_mode = true;      // the next byte at the serial port is a mode byte
    uint8_t m_serial_command = 0;
    uint64_t m_writes = 0;          // every 68000 write counts; the idle skip compares it

    double m_cycle_carry = 0.0;
    double m_pcm_carry = 0.0;
    double m_fm_carry = 0.0;
    double m_output_carry = 0.0;
    sound_stream m_mix;  // both players, mixed
    sound_stream m_fm_out;
    sound_stream m_mpeg_out;
    std::vector<int16_t> m_pcm_left[2];
    std::vector<int16_t> m_pcm_right[2];
    std::vector<float> m_mpeg_left;
    std::vector<float> m_mpeg_right;

    // Idle skip: the loops found at reset, and a byte per program word
    // (0 = none, else the loop's index + 1) that tells the 68000 where to
    // call the hook.
    bool m_idle_on = true;
    std::vector<idle_loop> m_loops;
    std::vector<uint8_t> m_loop_at;
    uint64_t m_slice = 0;
    int64_t m_slice_skipped = 0;
    int m_slice_run = 0;
};
