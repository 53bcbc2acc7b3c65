#include "core/board/corvin.h"
#include "core/smoothing/camera_tracking.h"
#include "core/smoothing/capture.h"

#include <algorithm>
#include <tuple>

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
    list_walked = false;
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

void corvin::redraw()
{
    // Through the parts collector when the host composes the picture; a
    // picture the collector path did not draw is drawn directly, so that a
    // frame is never left without one.
    if (gpu_compose[0] && render_smooth_parts(double(frame_count), false) != 0)
        return;
    screen_update(screen, {0, screen.width - 1, 0, screen.height - 1});
    picture_ready = true;
    parts_ready = false;
}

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

namespace {

// Exchanges a live memory image with its kept copy word by word: each word
// that differs goes into the live image through `store` (the memory's own
// write, with its change marks), so only what differs is decoded again.
// True when some word differed.
template <class Store>
bool exchange_words(std::vector<uint16_t>& live, std::vector<uint16_t>& kept, Store store)
{
    bool changed = false;
    auto l = live.begin();
    auto k = kept.begin();
    while (true) {
        std::tie(l, k) = std::mismatch(l, live.end(), k);
        if (l == live.end())
            return changed;
        const uint16_t word = *k;
        *k = *l;
        store(uint32_t(l - live.begin()), word);
        changed = true;
        ++l, ++k;
    }
}

// A stage sky's index in the art list, -1 for none.
int32_t sky_index(const std::vector<corvin::sky_art>& arts, const corvin::sky_art* art)
{
    for (std::size_t i = 0; art && i < arts.size(); ++i)
        if (&arts[i] == art)
            return int32_t(i);
    return -1;
}

// Exchanges a live sky pointer with a kept index.
void swap_sky_art(const std::vector<corvin::sky_art>& arts, const corvin::sky_art*& live, int32_t& kept)
{
    const int32_t index = sky_index(arts, live);
    live = kept >= 0 && std::size_t(kept) < arts.size() ? &arts[std::size_t(kept)] : nullptr;
    kept = index;
}

}  // namespace

void corvin::keep_smooth_state()
{
    kept_smooth_t& k = kept_smooth_state;
    k.frame_count = frame_count;
    k.slots = smooth_slots;
    k.sky_ring = sky_ring;
    k.line_ring = line_ring;
    k.line_history = line_history;
    k.tile_ram = tiles.tile_ram;
    // 512 KB that games rarely touch during play: copied again only when
    // a write changed it since the copy.
    if (k.char_ram.size() != tiles.char_ram.size() || k.char_ram_changes != tiles.char_ram_changes) {
        k.char_ram = tiles.char_ram;
        k.char_ram_changes = tiles.char_ram_changes;
    }
    k.list_banks = list_banks;
    k.palette_rgb = palette_rgb;
    k.lights = view.lights;
    k.light_vector = view.light_vector;
    k.specular_on = view.specular_on;
    k.wide_decision = wide_decision;
    if (uint8_t* flag = boot_flag_bytes())
        std::copy(flag, flag + 4, k.boot_flag.begin());
    k.sky_picked = sky_index(sky_arts, sky_picked);
    k.sky_tracked = sky_index(sky_arts, sky_tracked);
    k.sky_position = sky_position;
    k.sky_last_scroll = sky_last_scroll;
    k.cut_frame = cut_frame;
}

void corvin::swap_smooth_state()
{
    kept_smooth_t& k = kept_smooth_state;
    std::swap(k.frame_count, frame_count);
    std::swap(k.slots, smooth_slots);
    std::swap(k.sky_ring, sky_ring);
    std::swap(k.line_ring, line_ring);
    std::swap(k.line_history, line_history);
    std::swap(k.wide_decision, wide_decision);
    std::swap(k.cut_frame, cut_frame);
    if (uint8_t* flag = boot_flag_bytes())
        std::swap_ranges(flag, flag + 4, k.boot_flag.begin());

    // Tile and character RAM change in place, through their writes, so the
    // decoded pages and the layer caches follow only what differs.
    bool tiles_moved = false;
    if (k.tile_ram.size() == tiles.tile_ram.size())
        tiles_moved = exchange_words(tiles.tile_ram, k.tile_ram,
                                     [&](uint32_t i, uint16_t w) { tiles.write_tile_ram(i, w, 0xFFFF); });
    if (k.char_ram.size() == tiles.char_ram.size() && k.char_ram_changes != tiles.char_ram_changes) {
        // Equal counts mean equal images: every change moves the live count.
        const uint64_t live_changes = tiles.char_ram_changes;
        tiles_moved |= exchange_words(tiles.char_ram, k.char_ram,
                                      [&](uint32_t i, uint16_t w) { tiles.write_char_ram(i, w, 0xFFFF); });
        tiles.char_ram_changes = k.char_ram_changes;
        k.char_ram_changes = live_changes;
    }
    // The next picture decodes the marked tiles even under a frame number
    // whose tiles were decoded already.
    if (tiles_moved)
        tiles_frame = -1;
    if (k.palette_rgb.size() == palette_rgb.size() &&
        !std::equal(palette_rgb.begin(), palette_rgb.end(), k.palette_rgb.begin())) {
        // In place: the tile pages keep a pointer to the live colours.
        std::swap_ranges(palette_rgb.begin(), palette_rgb.end(), k.palette_rgb.begin());
        ++palette_changes;
    }

    for (std::size_t i = 0; i < 2; ++i) {
        if (k.list_banks[i].size() != list_banks[i].size())
            continue;
        const bool current = current_list == list_banks[i].data();
        std::swap(k.list_banks[i], list_banks[i]);
        pointers.list_bank[i] = list_banks[i].data();
        if (current)
            current_list = list_banks[i].data();
    }
    std::swap(k.lights, view.lights);
    std::swap(k.light_vector, view.light_vector);
    std::swap(k.specular_on, view.specular_on);
    swap_sky_art(sky_arts, sky_picked, k.sky_picked);
    swap_sky_art(sky_arts, sky_tracked, k.sky_tracked);
    std::swap(k.sky_position, sky_position);
    std::swap(k.sky_last_scroll, sky_last_scroll);
}
