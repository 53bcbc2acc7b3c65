#pragma once

// The board's in-memory snapshot: everything a frame of emulation depends on,
// so that a board restored from it runs on exactly as the board it was taken
// from (the racing host's quick restart and its checkpoints). It is never
// written to a file and only means something inside the process that took it.
//
// Left out on purpose: the sound board (restarted from reset on restore: its
// 68000 and sample players would cost more to keep than the few frames of
// sound they would save), the layer caches and logic frames (rebuilt from the
// memories), the rest of the 3D state (derived from the display list each
// frame). A board with a link or an advanced I/O board can be neither saved
// nor restored: their peers and timers run outside this board.

#include "core/board/corvin.h"
#include "core/io_board/io_board.h"
#include "core/v60/v60.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct corvin::state {
    v60::state cpu{};

    uint64_t frame_count = 0;
    int64_t gxu_cycle_total = 0;
    int line = 0;
    double slice_carry = 0.0;

    // Memories whose sizes the board decides; a restore checks each one.
    std::vector<uint8_t> ram_a;
    std::vector<uint8_t> work_ram;
    std::vector<uint8_t> ram_b;
    std::array<std::vector<uint16_t>, 2> list_bank;
    std::vector<uint16_t> palette_ram;
    std::vector<uint16_t> colour_ram;
    // The tables display-list upload records fill.
    std::vector<uint16_t> texture_ram;
    std::vector<uint32_t> polygon_ram;
    // The high-level geometry library's RAM.
    std::vector<uint32_t> gxu_ram;
    // Tile video.
    std::vector<uint16_t> char_ram;
    std::vector<uint16_t> tile_ram;

    // Fixed block: converted palette, I/O window, cabinet bytes and the
    // board's small controllers.
    std::array<uint32_t, palette_words> palette_rgb{};
    std::array<uint8_t, io_window_size> io_window{};
    std::array<uint8_t, 3> inputs{};
    std::array<uint8_t, 3> held_inputs{};
    std::array<uint8_t, 8> analog{};
    uint8_t output = 0;
    uint32_t rom_bank = 0;
    std::array<uint16_t, 2> list_control{};
    int32_t sound_pending = -1;
    int32_t sound_in_flight = -1;
    int32_t sound_reply = -1;
    int32_t sound_hold = 0;
    int32_t reply_wait = 0;
    uint8_t io_mode = 0;
    int64_t io_busy = 0;
    std::array<uint16_t, 2> timer_reload{};
    std::array<uint16_t, 2> timer_latch{};
    std::array<int64_t, 2> timer_count{};
    uint16_t misc_register = 0;
    uint8_t irq_pending = 0;
    uint8_t irq_mask = 0xFF;
    uint32_t irq_current = 0;

    // High-level geometry library: port latches and scalars, both FIFOs with
    // their underflow flags, the table-ROM registers and the matrix unit.
    uint16_t gxu_address = 0;
    uint32_t gxu_data_latch = 0;
    uint32_t gxu_in_latch = 0;
    uint32_t gxu_out_latch = 0;
    uint32_t gxu_in_pc = 0;
    float gxu_acc = 0.0f;
    std::array<float, 3> gxu_hit_point{};
    uint32_t gxu_hit_record = 0;
    uint16_t gxu_cursor = 0;
    uint32_t gxu_forward_count = 0;
    std::deque<uint32_t> gxu_input_words;
    bool gxu_input_underflow = false;
    std::deque<uint32_t> gxu_output_words;
    bool gxu_output_underflow = false;
    uint32_t gxu_reg_sine = 0;
    uint32_t gxu_reg_recip = 0;
    uint32_t gxu_reg_isqrt = 0;
    std::array<uint32_t, 4> gxu_reg_atan{};
    uint32_t gxu_reg_window = 0;
    uint32_t gxu_reg_address = 0;
    gxu_transform gxu_matrix{};
    std::array<gxu_transform, gxu_stack_size> gxu_matrix_stack{};
    int32_t gxu_stack_depth = 0;
    std::array<gxu_transform, gxu_slot_count> gxu_slots{};

    // The low-level geometry processor; null when the board has none.
    std::shared_ptr<gxu_lle_state> gxu_lle;

    // The standard I/O board, when the board has one.
    bool has_io_board = false;
    io_board::state io_board_state;
};
