#pragma once

// The loop's own measurements: one frame-timings row per pass for the
// CV_TRACE file, and the statistics behind the title line, restarted every
// 120 passes.

#include "host/single_cabinet/loop/loop_board.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace loop {

// What a pass prepared for the screen.
enum class pass_kind : char {
    nothing = 'S',       // nothing prepared
    whole_frame = 'F',   // a whole-frame picture was uploaded
    interpolated = 'N',  // an interpolated picture was prepared
    composed = 'C',      // the interpolated picture was drawn into the board's frame buffer
    gpu = 'W',           // drawn by the GPU picture path
    held = 'H',          // nothing prepared while the picture is held
    stopped = 'X',       // paused or in the menu
};

struct frame_timings_row {
    int64_t pass = 0;
    double t_ms = 0;  // from the loop's start to the pass's start
    int frames = 0;
    uint64_t newest_frame = 0;
    double emu_ms = 0, draw_ms = 0, compose_ms = 0, upload_ms = 0, present_ms = 0;
    pass_kind kind = pass_kind::nothing;
    double moment = -1.0;
    bool hold = false;
    board_counters board;
    std::array<uint32_t, 2> uploads{};  // textures made, kilopixels uploaded
    bool stopped = false;
    std::array<uint32_t, 6> probes{};
    int quads = 0;
    unsigned mode = 0;
    blend_state blend;
    double queued_ms = 0;
};

inline constexpr const char* frame_timings_header =
    "# pass t_ms due frame emu draw compose upload present kind now hold tiles_full tiles_ms layers layers_ms "
    "sky_build sky_build_ms sky_scale sky_scale_ms padded tex_made up_kpx stopped hp1 hp2 replay live r1 r2 quads "
    "mode alpha list0 list1 px py pz edge_ms queued_ms\n";

void write_frame_timings_row(std::FILE* file, const frame_timings_row& row);

inline constexpr int stats_passes = 120;

struct frame_stats {
    bool display = false;  // the title line is shown (F9)
    int passes = 0;
    int dropouts = 0;
    int long_with_frame = 0;
    int long_picture_only = 0;
    int long_neither = 0;
    int early_frames = 0;
    int early_from_draw = 0;
    uint64_t game_ns = 0;
    uint64_t game_ns_max = 0;
    uint64_t picture_ns = 0;
    uint64_t busy_ns = 0;
    int shown = 0;
    uint64_t start_ns = 0;

    void add_game_frame(uint64_t ns);
    // Everything but the display flag starts over at `now`.
    void restart(uint64_t now);
};

// "<title>  <scale>x  <n> passes/s  <n> shown/s  load <n>%  game <ms> ms/frame
// (max <ms>)  picture <ms> ms  sound dropouts <n>" over the `stats_passes`
// passes since the statistics restarted, `seconds` ago.
std::string title_statistics(const std::string& title, int scale, const frame_stats& stats, double seconds);

}  // namespace loop
