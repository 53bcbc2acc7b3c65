#include "core/video/clip_span.h"
#include "core/board/corvin.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Screen composition: one picture of the board, from back to front.
//
//   layer 6 (opaque), layer 4 (opaque) or the stage background
//   side picture (a 4:3 frame on a widened screen may have one)
//   layers 2 and 0
//   3D scene
//   layers 7, 5, 3 and 1
//   overlay objects
//
// Drawn straight into a target picture, or handed over as parts when the
// GPU picture composer collects them. When the 3D goes to the GPU and the
// last walk of the display list was slow, the 2D layers are prepared on the
// board's side thread while this thread walks the list.

namespace {

constexpr uint32_t opaque = tile_renderer::opaque;
constexpr uint32_t T = corvin::layer_transparent;

// While edge smoothing runs, this bit marks pixels the 3D did not draw.
constexpr uint32_t not_3d_mark = 0x40000000;
// A translucent 3D pixel carries this top byte and its colour already
// halved; the half of what lies beneath is added afterwards.
constexpr uint32_t translucent_top = 253;
constexpr uint32_t half_channels = 0x7F7F7F;
constexpr uint32_t colour_and_mark = 0x40FFFFFF;

// Handing the layers to the side thread costs more than it saves unless
// the 3D walk takes long enough to hide them.
constexpr uint64_t overlap_threshold_ns = 1'500'000;

constexpr std::initializer_list<int> front_layers{7, 5, 3, 1};
constexpr int rows_grain = 4;
constexpr std::initializer_list<int> back_pair{2, 0};

// Tile-RAM words read by the scroll log.
constexpr uint32_t map2_h = 0x5002, map2_v = 0x5006, map3_h = 0x5003, map3_v = 0x5007;
constexpr uint32_t pair01_control = 0x5004, pair23_control = 0x5006;

using clock_type = std::chrono::steady_clock;

uint64_t ns_since(clock_type::time_point start)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count());
}

bool switch_set(const char* name) { return std::getenv(name) != nullptr; }

// The backdrop hash printed last, shared by every board of the program;
// above 32 bits = nothing printed yet.
std::atomic<uint64_t> last_backdrop_logged{~uint64_t(0)};

}  // namespace

const corvin::compose_switches& corvin::compose_switches::program()
{
    static const compose_switches s = [] {
        compose_switches c;
        c.log_scroll = switch_set("CV_LOG_SCROLL");
        c.log_backdrop = switch_set("CV_LOG_BACKDROP");
        c.no_polys = switch_set("CV_NO_POLYS");
        c.no_layer_overlap = switch_set("CV_NO_LAYER_OVERLAP");
        c.tile_skip = parse_tile_skip(std::getenv("CV_TILE_SKIP"));
        return c;
    }();
    return s;
}

uint32_t corvin::parse_tile_skip(const char* text)
{
    // Hexadecimal; text that is not a number skips nothing.
    return text ? uint32_t(std::strtoul(text, nullptr, 16)) : 0;
}

void corvin::mark_translucent_rows(int32_t first, int32_t last)
{
    translucent_first = std::min(translucent_first, first);
    translucent_last = std::max(translucent_last, last);
}

void corvin::resolve_translucency(bitmap_rgb32& target, const rectangle& clip)
{
    const clip_span s = within(target, clip);
    const int32_t y0 = std::max(s.y0, translucent_first);
    const int32_t y1 = std::min(s.y1, translucent_last + 1);
    translucent_first = no_translucent_rows;
    translucent_last = -1;
    if (y0 >= y1 || s.x0 >= s.x1)
        return;
    // Rows are independent; what lies beneath is only read. Drawn directly,
    // what lies beneath is the backdrop colour everywhere, and the rows take
    // a loop without branches that the compiler can widen.
    const bool flat = !composer;
    const uint32_t flat_half = flat ? (part_at(0, 0) >> 1) & half_channels : 0;
    tiles.workers().run(
        y1 - y0,
        [&](int first, int end) {
            for (int32_t y = y0 + first; y < y0 + end; ++y) {
                uint32_t* __restrict row = target.row(y);
                if (flat) {
                    for (int32_t x = s.x0; x < s.x1; ++x) {
                        const uint32_t p = row[x];
                        const uint32_t resolved =
                            p >> 24 == translucent_top ? flat_half + (p & half_channels) : p & colour_and_mark;
                        row[x] = p == T ? p : resolved;
                    }
                    continue;
                }
                for (int32_t x = s.x0; x < s.x1; ++x) {
                    const uint32_t p = row[x];
                    if (p == T)
                        continue;
                    if (p >> 24 == translucent_top)
                        row[x] = ((part_at(x, y) >> 1) & half_channels) + (p & half_channels);
                    else
                        row[x] = p & colour_and_mark;
                }
            }
        },
        rows_grain);
}

bool corvin::run_pending_jobs()
{
    if (!pending_job || !composer || composer->fallback || drawing_whole_screen || forced_layer_on)
        return false;
    published_count = walk_count;
    if (followup_hook) {
        std::function<void()> followup = std::move(followup_hook);
        followup_hook = nullptr;
        followup();
    }
    std::function<void()> job = std::move(pending_job);
    pending_job = nullptr;
    job();
    return true;
}

void corvin::draw_back_layers(bitmap_rgb32& target, const rectangle& clip, const uint32_t* clear_colour)
{
    // Without a side picture between them, the four layers take one pass.
    if (!side_picture && !composer) {
        draw_tile_layers(target, clip, {{6, opaque}, {4, opaque}, {2, 0}, {0, 0}}, clear_colour);
        return;
    }
    draw_tile_layers(target, clip, {{6, opaque}, {4, opaque}}, clear_colour);

    const rectangle whole{0, target.width - 1, 0, target.height - 1};
    if (side_picture) {
        if (composer) {
            if (side_part_picture.width != target.width || side_part_picture.height != target.height)
                side_part_picture.resize(target.width, target.height, T);
            draw_screen_sides(side_part_picture);
            add_picture_part(slot_side, side_part_picture, side_bitmap_generation, float(whole.max_x + 1),
                             float(whole.max_y + 1));
        } else {
            draw_screen_sides(target);
        }
    }

    if (!composer) {
        draw_tile_layers(target, clip, {{2, 0}, {0, 0}});
        return;
    }
    if (!free_camera.on) {
        const bitmap_rgb32& back = cached_layers(back_layers_part, screen_width + 2 * side_columns, back_pair);
        add_picture_part(slot_back_layers, back, back_layers_part.generation, float(back.width * scale),
                         float(screen_height * scale));
    }
    add_picture_part(slot_screen, target, 0, float(whole.max_x + 1), float(whole.max_y + 1));
    // The side picture also covers whatever the 3D draws into the sides.
    if (side_picture)
        add_picture_part(slot_side, side_part_picture, side_bitmap_generation, float(whole.max_x + 1),
                         float(whole.max_y + 1));
}

void corvin::screen_update(bitmap_rgb32& target, const rectangle& clip)
{
    view.yaw_cos = std::cos(view.yaw);
    view.yaw_sin = std::sin(view.yaw);

    // Tile writes of a frame become visible together, once per frame.
    if (tiles_frame != int64_t(frame_count)) {
        const clock_type::time_point start = clock_type::now();
        if (tiles.full_rebuild || tiles.pixel_pages[0].empty())
            ++stat_full_decodes;
        tiles.update_tiles(palette_rgb.data());
        tiles_frame = int64_t(frame_count);
        ns_tile_updates += ns_since(start);
    }

    const clip_span area = within(target, clip);
    gpu_parts* const parts = composer;
    // Without a composer the clip becomes palette colour 0 before anything
    // is drawn; the fill is the first step of the back layers' pass (nothing
    // up to there reads or writes the target).
    const uint32_t background = palette_rgb[0];
    const uint32_t* clear_first = nullptr;
    if (parts) {
        parts_begin(target);
    } else {
        // The background colour, unless the back layers write over all of it.
        if (!back_pair_covers(target, {area.x0, area.x1 - 1, area.y0, area.y1 - 1}))
            clear_first = &background;
        background_changed = true;
    }

    const std::vector<uint16_t>& tr = tiles.tile_ram;
    if (switches.log_scroll)
        std::fprintf(stderr, "frame %llu tm2 h %04x v %04x tm3 h %04x v %04x ctrl %04x %04x\n",
                     static_cast<unsigned long long>(frame_count), tr[map2_h], tr[map2_v], tr[map3_h], tr[map3_v],
                     tr[pair01_control], tr[pair23_control]);

    decide_wide_frame();

    if (switches.log_backdrop) {
        const uint32_t hash = backdrop_hash();
        if (last_backdrop_logged.exchange(hash) != hash)
            std::fprintf(stderr, "frame %llu backdrop %08x scroll %04x %04x cam %08x\n",
                         static_cast<unsigned long long>(frame_count), hash, tr[map2_h], tr[map2_v], wide_state_word());
    }

    const bool polys = !switches.no_polys;
    const bool gpu = polys && gpu3d_usable();
    const bool overlap = gpu && parts && !switches.no_layer_overlap && last_3d_ns >= overlap_threshold_ns;

    // The layer job touches tile layers and layer pictures only; the walk
    // below touches the 3D buffers only.
    auto layers_back_part = [this, &target, clip, clear_first] {
        const clock_type::time_point start = clock_type::now();
        prepare_layers();
        ns_layer_preparation += ns_since(start);
        draw_back_layers(target, clip, clear_first);
    };
    if (overlap) {
        layer_job.start([this, layers_back_part] {
            layers_back_part();
            // The front layers' part picture is built early too.
            if (!free_camera.on)
                cached_layers(front_layers_part, screen_width + 2 * side_columns, front_layers);
        });
    } else {
        layers_back_part();
    }

    overlay_seen = false;
    walk_count = 0;

    if (edge_smoothing && !parts && polys) {
        tiles.workers().run(
            target.height,
            [&target](int first, int end) {
                for (int32_t y = first; y < end; ++y) {
                    uint32_t* row = target.row(y);
                    for (int32_t x = 0; x < target.width; ++x)
                        row[x] |= not_3d_mark;
                }
            },
            4);
    }

    // The 3D may reach into the sides, where a side picture belongs.
    const int32_t left_end = std::min(scale * side_columns, target.width);
    const int32_t right_start = std::min(scale * (screen_width + side_columns), target.width);
    const bool keep_sides = side_picture && !parts && side_columns > 0;
    if (keep_sides)
        save_sides(target, area.y0, area.y1, left_end, right_start);

    stamp_3d_frame();
    begin_3d_frame(target);
    if (polys) {
        const clock_type::time_point start = clock_type::now();
        walk_display_list(target, clip, walk_main);
        last_3d_ns = ns_since(start);
    }

    if (overlap)
        layer_job.wait();

    if (parts && !free_camera.on) {
        const bitmap_rgb32& front = cached_layers(front_layers_part, screen_width + 2 * side_columns, front_layers);
        add_picture_part(slot_front_layers, front, front_layers_part.generation, float(front.width * scale),
                         float(screen_height * scale));
    }

    const bool mask_sides = !wide_frame && side_columns > 0 && !side_picture && gameplay.keep_narrow_sides &&
                            !gameplay.keep_narrow_sides();

    bool jobs_ran = false;
    if (!overlay_seen)
        jobs_ran = run_pending_jobs();
    if (gpu)
        draw_3d_gpu(target);
    else
        reset_gpu3d_frame_stats();

    if (scaled)
        resolve_translucency(target, clip);

    auto draw_front = [&] {
        if (keep_sides)
            restore_sides(target, area.y0, area.y1, left_end, right_start);
        if (!parts)
            draw_tile_layers(target, clip, {{7, 0}, {5, 0}, {3, 0}, {1, 0}});
    };
    if (!edge_smoothing || !polys) {
        draw_front();
    } else if (!parts) {
        const clock_type::time_point start = clock_type::now();
        edge_smooth(target, false);
        ns_edge_smoothing += ns_since(start);
        draw_front();
    } else {
        if (parts->smoothing_slot < 0 && !parts->smoothing_taken)
            edge_smooth(target, true);
        else
            parts->smooth_requested = true;
        if (keep_sides)
            restore_sides(target, area.y0, area.y1, left_end, right_start);
    }

    if (overlay_seen && polys) {
        const bool as_parts = parts && video_profile && video_profile->layers_prepared_ahead;
        if (!as_parts) {
            // The composer cannot take overlays: they are drawn into the
            // target by the CPU, and the composer falls back to it.
            if (parts)
                parts->fallback = true;
            build_overlay_mask(target, clip);
            walk_display_list(target, clip, walk_overlay);
            apply_overlay_stencil(target, clip);
        } else {
            if (overlay_picture.width != target.width || overlay_picture.height != target.height)
                overlay_picture.resize(target.width, target.height, T);
            else
                std::fill(overlay_picture.pixels.begin(), overlay_picture.pixels.end(), T);
            walk_overlay_parts(clip);
            if (!jobs_ran)
                jobs_ran = run_pending_jobs();
        }
    }

    if (scaled)
        resolve_translucency(target, clip);
    if (!jobs_ran)
        published_count = walk_count;

    if (!parts) {
        if (mask_sides) {
            for (int32_t y = area.y0; y < area.y1; ++y) {
                uint32_t* row = target.row(y);
                std::fill(row, row + left_end, 0u);
                std::fill(row + right_start, row + target.width, 0u);
            }
        }
    } else {
        if (mask_sides) {
            add_solid_part(0, 0.0f, float(area.y0), float(left_end), float(area.y1 - area.y0));
            add_solid_part(0, float(right_start), float(area.y0), float(target.width - right_start),
                           float(area.y1 - area.y0));
        }
        parts_end(target);
    }
}

void corvin::save_sides(const bitmap_rgb32& target, int32_t y0, int32_t y1, int32_t left_end, int32_t right_start)
{
    const std::size_t per_row = std::size_t(left_end) + std::size_t(target.width - right_start);
    saved_sides.resize(per_row * std::size_t(std::max(y1 - y0, 0)));
    uint32_t* out = saved_sides.data();
    for (int32_t y = y0; y < y1; ++y) {
        const uint32_t* row = target.row(y);
        out = std::copy(row, row + left_end, out);
        out = std::copy(row + right_start, row + target.width, out);
    }
}

void corvin::restore_sides(bitmap_rgb32& target, int32_t y0, int32_t y1, int32_t left_end, int32_t right_start)
{
    const uint32_t* in = saved_sides.data();
    for (int32_t y = y0; y < y1; ++y) {
        uint32_t* row = target.row(y);
        std::copy(in, in + left_end, row);
        in += left_end;
        std::copy(in, in + (target.width - right_start), row + right_start);
        in += target.width - right_start;
    }
}

uint32_t corvin::wide_state_word() const
{
    // The same word the per-frame wide decision reads.
    if (!profile || !profile->boot_flag_offset || *profile->boot_flag_offset > work_ram_size - 4)
        return 0;
    const uint8_t* p = &work_ram[*profile->boot_flag_offset];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void corvin::update_screen()
{
    // A redraw for the host is not a walk of its own: what the 3D code and
    // the host's counters saw stays as the frame left it.
    const bool walked = list_walked;
    const int32_t published = published_count;

    struct whole_screen_scope {
        bool& flag;
        explicit whole_screen_scope(bool& f) : flag(f) { flag = true; }
        ~whole_screen_scope() { flag = false; }
    };

    if (!smooth_state.on) {
        whole_screen_scope scope(drawing_whole_screen);
        screen_update(screen, {0, screen.width - 1, 0, screen.height - 1});
    } else if (!smooth_state.drawable) {
        std::fill(screen.pixels.begin(), screen.pixels.end(), 0u);
    } else {
        whole_screen_scope scope(drawing_whole_screen);
        if (smooth_state.latest_frame == frame_count || smooth_state.keep_frame != int64_t(smooth_state.latest_frame)) {
            render_smooth(smooth_state.render_time, true);
        } else {
            // The newest logic frame is still being set aside: draw from
            // the state kept at its start.
            swap_smooth_state();
            render_smooth(smooth_state.render_time, true);
            swap_smooth_state();
        }
    }

    list_walked = walked;
    published_count = published;
    picture_drawn = {};
}
