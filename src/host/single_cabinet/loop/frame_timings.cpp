/*
 * Prints the measurements of a pass as one line of text and turns the sums gathered over a run of
 * passes into the title line. The sums grow frame by frame until restart() clears them, so
 * title_statistics must read them before that.
 */
#include "host/single_cabinet/loop/frame_timings.h"

#include "host/single_cabinet/loop/pacer.h"

#include <algorithm>

namespace loop {

void write_frame_timings_row(std::FILE* file, const frame_timings_row& r)
{
    const board_counters& b = r.board;
    // The order must match frame_timings_header, column for column; edge_ms comes from the board's
    // counters but stands near the end.
    std::fprintf(file,
                 "%lld %.3f %d %llu %.3f %.3f %.3f %.3f %.3f %c %.4f %d %d %.3f %d %.3f %d %.3f %d %.3f %d %d %llu "
                 "%d %u %u %u %u %u %u %d %u %.4f %d %d %.3f %.3f %.3f %.3f %.1f\n",
                 static_cast<long long>(r.pass), r.t_ms, r.frames, static_cast<unsigned long long>(r.newest_frame),
                 r.emu_ms, r.draw_ms, r.compose_ms, r.upload_ms, r.present_ms, char(r.kind), r.moment, r.hold ? 1 : 0,
                 b.tiles_full, b.tiles_ms, b.layers, b.layers_ms, b.sky_builds, b.sky_build_ms, b.sky_scalings,
                 b.sky_scale_ms, b.padded, int(r.uploads[0]), static_cast<unsigned long long>(r.uploads[1]),
                 r.stopped ? 1 : 0, r.probes[0], r.probes[1], r.probes[2], r.probes[3], r.probes[4], r.probes[5],
                 r.quads, r.mode, r.blend.weight, int(r.blend.newest), int(r.blend.older), r.blend.vector[0],
                 r.blend.vector[1], r.blend.vector[2], b.edge_ms, r.queued_ms);
}

void frame_stats::add_game_frame(uint64_t ns)
{
    game_ns += ns;
    game_ns_max = std::max(game_ns_max, ns);
}

void frame_stats::restart(uint64_t now)
{
    // Kept aside because the next assignment wipes the whole struct.
    const bool shown_flag = display;
    *this = frame_stats{};
    display = shown_flag;
    start_ns = now;
}

std::string title_statistics(const std::string& title, int scale, const frame_stats& s, double t)
{
    char text[512];
    // Load is busy time in percent: 1.5e9 ns over 2 s gives 75. The picture divisor is 120 passes
    // times 1e6 ns, so it must change with stats_passes.
    std::snprintf(text, sizeof text,
                  "%s  %dx  %.0f passes/s  %.0f shown/s  load %.0f%%  game %.1f ms/frame (max %.1f)  picture %.1f ms  "
                  "sound dropouts %d",
                  title.c_str(), scale, stats_passes / t, s.shown / t, double(s.busy_ns) / (t * 1e7),
                  double(s.game_ns) / (board_frame_hz * t) / 1e6, double(s.game_ns_max) / 1e6,
                  double(s.picture_ns) / 120'000'000.0, s.dropouts);
    return text;
}

}  // namespace loop
