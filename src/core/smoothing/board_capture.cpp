#include "core/board/corvin.h"
#include "core/smoothing/camera_tracking.h"
#include "core/smoothing/capture.h"

#include <algorithm>

// The board's side of the capture: at the end of every board frame with
// smoothing on, a new logic frame is taken from the display-list bank the
// decoder would walk, and enters the three slots when its hash shows the
// game produced a new one. Runs on the thread that steps the board.

namespace {

constexpr uint16_t all_list_units = 0x1F;
constexpr uint32_t scroll_x_register = 0x5002;
constexpr uint32_t scroll_y_register = 0x5006;

std::vector<smoothing::view_origin> listed_origins(const game::video_profile* v)
{
    std::vector<smoothing::view_origin> origins;
    if (v)
        for (const game::view_shift& s : v->viewport_shifts)
            origins.push_back({s.x, s.y});
    return origins;
}

}  // namespace

void corvin::set_smoothing(bool on)
{
    if (smooth_state.on == on)
        return;
    smooth_state.on = on;
    for (auto& h : line_history)
        h.clear();
    smoothing::empty_slots(smooth_slots);
    for (list_notes_t& n : list_notes) {
        n.tracked.clear();
        n.tracked_frame = -1;
    }
    smooth_state.keep_frame = -1;
}

void corvin::clear_logic_frames()
{
    smoothing::forget_history(smooth_slots);
    // The replay records of the smoothed drawing start afresh as well.
    for (logic_frame& f : logic_frames)
        f = logic_frame{};
}

void corvin::capture_logic_frame()
{
    capture_scroll_rows();
    int32_t count = smooth_slots[1].words.empty() ? 0 : smooth_slots[1].object_count;
    if ((list_control[1] & all_list_units) == all_list_units) {
        smoothing::logic_frame next;
        const uint16_t* bank = select_list_bank();
        next.words.assign(bank, bank + list_bank_words);
        next.hash = smoothing::hash_words(next.words);
        next.frame = int32_t(uint32_t(frame_count));
        next.scroll_x = tiles.tile_ram[scroll_x_register];
        next.scroll_y = tiles.tile_ram[scroll_y_register];
        const list_notes_t& notes = list_notes[chosen_bank & 1];
        smoothing::capture_objects(next, notes, listed_origins(video_profile));
        next.hash = smoothing::hash_extras(next.hash, next);
        next.camera = notes.camera;
        next.camera_valid = notes.camera_valid && video_profile && video_profile->capture_tags &&
                            std::any_of(next.objects.begin(), next.objects.end(),
                                        [](const smoothing::frame_object& o) { return o.tag != 0; });
        count = next.object_count;
        if (next.hash != smooth_slots[1].hash) {
            smoothing::camera_settings camera;
            if (video_profile) {
                camera.max_move = video_profile->camera_cut_distance;
                camera.filter = video_profile->forward_camera_blend != 0;
            }
            camera.tracked_hook = bool(gameplay.tracked_objects);
            smoothing::logic_frame& newest = smooth_slots[1];
            smoothing::carry_tracked_objects(next, newest, camera);
            next.median_move = smoothing::median_move(newest, next);
            smoothing::stall_test(next, newest, smooth_slots[0]);
            smoothing::track_camera(next, newest, camera);
            smoothing::track_directions(next, newest);
            smoothing::rotate_slots(smooth_slots, std::move(next));
        }
    }
    store_scroll_rings();
    object_count_3d = count;
    if (count != 0)
        return;
    // A frame without 3D objects has nothing to blend: it is drawn as it is.
    smoothing::empty_slots(smooth_slots);
    if (draw_deferred)
        draw_pending = true;
    else
        redraw();
}

void corvin::redraw() { screen_update(screen, {0, screen.width - 1, 0, screen.height - 1}); }

void corvin::draw_pending_frame()
{
    if (!draw_pending)
        return;
    // Drawn under the number the frame was captured with.
    --frame_count;
    draw_pending = false;
    redraw();
    ++frame_count;
}

// The game's boot flag in work RAM, when its profile names one.
uint8_t* corvin::boot_flag_bytes()
{
    if (!profile || !profile->boot_flag_offset)
        return nullptr;
    const uint32_t offset = *profile->boot_flag_offset;
    return offset < work_ram.size() && work_ram.size() - offset >= 4 ? &work_ram[offset] : nullptr;
}

void corvin::keep_smooth_state()
{
    kept_smooth_state.frame_count = frame_count;
    kept_smooth_state.slots = smooth_slots;
    kept_smooth_state.sky_ring = sky_ring;
    kept_smooth_state.line_ring = line_ring;
    kept_smooth_state.line_history = line_history;
    kept_smooth_state.tile_ram = tiles.tile_ram;
    kept_smooth_state.list_banks = list_banks;
    kept_smooth_state.palette_rgb = palette_rgb;
    kept_smooth_state.wide_decision = wide_decision;
    if (uint8_t* flag = boot_flag_bytes())
        std::copy(flag, flag + 4, kept_smooth_state.boot_flag.begin());
}

void corvin::swap_smooth_state()
{
    std::swap(kept_smooth_state.frame_count, frame_count);
    std::swap(kept_smooth_state.slots, smooth_slots);
    std::swap(kept_smooth_state.sky_ring, sky_ring);
    std::swap(kept_smooth_state.line_ring, line_ring);
    std::swap(kept_smooth_state.line_history, line_history);
    std::swap(kept_smooth_state.wide_decision, wide_decision);
    if (uint8_t* flag = boot_flag_bytes())
        std::swap_ranges(flag, flag + 4, kept_smooth_state.boot_flag.begin());
    if (kept_smooth_state.tile_ram.size() == tiles.tile_ram.size()) {
        std::swap(kept_smooth_state.tile_ram, tiles.tile_ram);
        tiles.mark_all_changed();
    }
    if (kept_smooth_state.palette_rgb.size() == palette_rgb.size())
        std::swap(kept_smooth_state.palette_rgb, palette_rgb);
    for (std::size_t i = 0; i < 2; ++i) {
        if (kept_smooth_state.list_banks[i].size() != list_banks[i].size())
            continue;
        const bool current = current_list == list_banks[i].data();
        std::swap(kept_smooth_state.list_banks[i], list_banks[i]);
        pointers.list_bank[i] = list_banks[i].data();
        if (current)
            current_list = list_banks[i].data();
    }
}
