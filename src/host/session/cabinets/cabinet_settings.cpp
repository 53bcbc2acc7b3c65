// The picture and sound settings every cabinet of a session shares: the
// session's menu changes them for all cabinets at once, and each change is
// carried to every board here. The overall volume is not the board's: it
// weighs each cabinet in the session's sound mix.

#include "host/session/cabinets/cabinet_session.h"

#include "host/menus/menu/pages/display_page.h"

#include <algorithm>
#include <array>

namespace {

constexpr int max_scale = 6;
// The board never draws above eight times the arcade's resolution.
constexpr int max_drawn_at = 8;

// Along the Antialiasing row: off, Low, 2x, 3x.
constexpr std::array<int, 4> antialiasing_order{1, 0, 2, 3};

int wrap(int value, int count) { return ((value % count) + count) % count; }

int clamp_volume(int value, int step) { return std::clamp(value + 10 * step, 0, 100); }

}  // namespace

int cabinet_drawn_at(int scale, int antialiasing)
{
    scale = std::max(scale, 1);
    const int factor = std::min(antialiasing, max_drawn_at / scale);
    return factor >= 2 ? scale * factor : scale;
}

float cabinet_board_aspect(int shape) { return shape == 0 ? 4.0f / 3.0f : picture_shape_aspect(shape); }

float cabinet_host_aspect(int shape) { return picture_shape_aspect(shape); }

int cycle_cabinet_antialiasing(int current, int step)
{
    const auto at = std::find(antialiasing_order.begin(), antialiasing_order.end(), current);
    const int position = at == antialiasing_order.end() ? 0 : int(at - antialiasing_order.begin());
    return antialiasing_order[size_t(wrap(position + step, int(antialiasing_order.size())))];
}

void apply_cabinet_settings(cabinet_session& s)
{
    const app_settings* first = s.slots[0] ? &s.slots[0]->settings : nullptr;
    s.for_each_cabinet([&](int slot, session_cabinet& c) {
        app_settings& settings = c.settings;
        if (slot == live_monitor_slot && first) {
            settings.scale = first->scale;
            settings.antialiasing = first->antialiasing;
            settings.fps = first->fps;
            settings.screen_filter = first->screen_filter;
            settings.background_filter = first->background_filter;
        }
        corvin& board = c.board;
        board.set_scale(cabinet_drawn_at(settings.scale, settings.antialiasing));
        const bool low = settings.antialiasing == 0;
        if (board.edge_smoothing != low) {
            board.edge_smoothing = low;
            board.reset_gpu3d_checks();
        }
        board.set_smoothing(settings.fps != 30);
        board.set_sky_smoothing(settings.background_filter);
        // Music comes from cabinet 0 alone; the monitor is muted.
        const bool monitor = slot == live_monitor_slot;
        board.set_sound_levels(slot == 0 ? float(settings.music_volume) / 100.0f : 0.0f,
                               monitor ? 0.0f : float(settings.effects_volume) / 100.0f);
        s.mark_settings_dirty(slot);
    });
    s.redraw_all();
    s.clear_audio();
}

void step_cabinet_scale(cabinet_session& s, int step)
{
    s.for_each_player([&](int, session_cabinet& c) { c.settings.scale = std::clamp(c.settings.scale + step, 1, max_scale); });
    apply_cabinet_settings(s);
}

void step_cabinet_antialiasing(cabinet_session& s, int step)
{
    const int value = cycle_cabinet_antialiasing(s.slots[0]->settings.antialiasing, step);
    s.for_each_player([&](int, session_cabinet& c) { c.settings.antialiasing = value; });
    apply_cabinet_settings(s);
}

void step_cabinet_frame_rate(cabinet_session& s, int step)
{
    const int value = next_frame_rate(s.slots[0]->settings.fps, step);
    s.for_each_player([&](int, session_cabinet& c) { c.settings.fps = value; });
    apply_cabinet_settings(s);
}

void step_cabinet_volume(cabinet_session& s, int step)
{
    const int value = clamp_volume(s.slots[0]->settings.volume, step);
    s.for_each_player([&](int, session_cabinet& c) { c.settings.volume = value; });
    apply_cabinet_settings(s);
}

void step_cabinet_music_volume(cabinet_session& s, int step)
{
    const int value = clamp_volume(s.slots[0]->settings.music_volume, step);
    s.for_each_player([&](int, session_cabinet& c) { c.settings.music_volume = value; });
    apply_cabinet_settings(s);
}

void step_cabinet_effects_volume(cabinet_session& s, int step)
{
    const int value = clamp_volume(s.slots[0]->settings.effects_volume, step);
    s.for_each_player([&](int, session_cabinet& c) { c.settings.effects_volume = value; });
    apply_cabinet_settings(s);
}

void set_cabinet_picture_shape(cabinet_session& s, int shape)
{
    s.for_each_cabinet([&](int, session_cabinet& c) {
        // The board takes the shape's aspect when its view is next drawn
        // (shape 0 follows the window).
        c.settings.picture_shape = shape;
        // True: the game must restart to take the new shape.
        if (c.host->picture_shape_changed(cabinet_host_aspect(shape)))
            s.menu_state.reset_request = true;
    });
    apply_cabinet_settings(s);
}

void set_free_camera_all(cabinet_session& s, bool on)
{
    s.for_each_cabinet([&](int, session_cabinet& c) { c.board.set_free_camera(on); });
    s.redraw_all();
}
