// Each cabinet's live input before every session frame with the hot keys
// its player presses, the session menu, and the menu and course-set
// services each cabinet's host is handed.

#include "host/session/cabinets/cabinet_session.h"
#include "host/session/cabinets/session_steps.h"

#include "core/game_api/registry.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/input_devices.h"

#include <cstdio>

namespace {

// The fixed keys' bits of the first port (Test and Service): a LAN race
// never lets a player open the game's own test menu.
constexpr uint8_t fixed_test_bits = port0::test | port0::service;
constexpr int scale_count = 6;
constexpr int shape_count = 6;

class no_keys final : public platform::keyboard {
public:
    bool key_down(uint32_t) const override { return false; }
};

// Nothing pressed, every analog channel the game has at its rest value.
void release_cabinet(corvin& board)
{
    release_inputs(board);
    if (!game::find_game(board.roms.key))
        return;
    const game::cabinet_inputs* inputs = game::cabinet_inputs_of(board.roms.key);
    for (int channel = 0; channel < game::analog_channel_count; ++channel)
        if (!inputs->analog_names[size_t(channel)].empty())
            board.set_analog_input(uint32_t(channel), inputs->analog_rest[size_t(channel)]);
}

}  // namespace

int cabinet_input_step(cabinet_session& s, int slot)
{
    session_cabinet& c = *s.slots[size_t(slot)];
    corvin& board = c.board;
    game_host& host = *c.host;
    const bool menu_open = s.menu_state.menu && s.menu().is_open();
    const bool lan_race = s.lan.race_set_up();
    // A press the menu took (the Escape that closed it, say) may still be
    // down when the input is read next, or once a LAN race's boards are
    // handed back: it is no new press that opens the menu again.
    const uint64_t menu_presses = s.menu_state.menu ? s.menu().presses() : 0;
    if (menu_presses != c.menu_presses_seen) {
        c.menu_presses_seen = menu_presses;
        c.menu_press_held = true;
    }

    // A LAN race goes on while the menu is open, and nobody steers a board
    // still booting.
    if (lan_race && (menu_open || !host.boot_complete(board))) {
        release_cabinet(board);
        c.input = player_input_state{};
        return 0;
    }

    static const no_keys nothing_held;
    const platform::focus_keyboard keys(s.keyboard ? *s.keyboard : nothing_held, s.focus_keys);
    live_input_sources sources{keys};
    sources.pads[0] = slot < session_player_slots ? s.controls.pads[size_t(slot)].get() : nullptr;
    sources.now_ms = s.now_ms();
    sources.pc_play_style = s.menu_state.pc_style != 0;
    std::array<player_input_state, 2> states{c.input, player_input_state{}};
    live_hotkey hot =
        read_live_input(board, sources, states, c.settings.players, host.controls(), host, c.assist);
    if (lan_race) {
        board.inputs[0] |= fixed_test_bits;
        // The View hold starts over every frame: no quick restart in a race
        // shared with other computers.
        states[0].view_down_ms = sources.now_ms;
    }
    c.input = states[0];
    if (c.menu_press_held) {
        if (hot == live_hotkey::open_menu)
            hot = live_hotkey::none;
        c.menu_press_held = menu_press_down(c.input);
    }

    switch (hot) {
    case live_hotkey::open_menu:
        open_session_menu(s);
        std::fprintf(stderr, "two cabinets: opened settings from cabinet %d\n", slot + 1);
        s.menu_hold = !lan_race || (s.lan.running_and_held && s.lan.running_and_held());
        break;
    case live_hotkey::next_scale:
        s.for_each_player([](int, session_cabinet& p) { p.settings.scale = p.settings.scale % scale_count + 1; });
        apply_cabinet_settings(s);
        break;
    case live_hotkey::next_picture_shape:
        set_cabinet_picture_shape(s, (s.slots[0]->settings.picture_shape + 1) % shape_count);
        break;
    case live_hotkey::free_camera:
        // The live input switched this board's camera; every board follows.
        set_free_camera_all(s, board.free_camera.on);
        std::fprintf(stderr, "two cabinets: free camera %s\n", board.free_camera.on ? "on" : "off");
        break;
    case live_hotkey::restart:
        s.quick_restart_request = true;
        break;
    case live_hotkey::none:
        break;
    }
    return int(hot);
}

void open_session_menu(cabinet_session& s)
{
    if (!s.menu_state.menu)
        return;
    menu_ui& menu = s.menu();
    if (!menu.has_assets() || menu.is_open())
        return;
    menu.open(cabinet_root_page(s.menu_state));
    // Only the LAN race's master pauses it; the session resumes it when the
    // menu closes.
    if (s.lan.own_cabinet == 1 && s.lan.set_paused) {
        s.lan.set_paused(true, s.now_ms());
        s.menu_paused_lan = true;
    }
}

void bind_session_menu(cabinet_session& s)
{
    cabinet_menu_state& m = s.menu_state;
    m.offers_live_monitor = s.multiplayer && s.multiplayer->supported;
    m.remove_player_option = s.split_on_demand();
    m.apply = [&s] { apply_cabinet_settings(s); };
    m.reset_picture_refresh = [&s] { s.redraw_all(); };
    m.free_camera = [&s](int place) {
        const session_cabinet* c = s.slots[size_t(place)].get();
        return c && c->board.free_camera.on;
    };
    m.set_free_camera = [&s](int place, bool on) {
        if (session_cabinet* c = s.slots[size_t(place)].get())
            c->board.set_free_camera(on);
    };
    m.lan_state = [&s] { return s.lan.current_state(); };
    m.controls_page = [&s] { return cabinet_controls_page(s.controls); };
    s.controls.reset_input_state = [&s](int player) {
        if (player < s.players && s.slots[size_t(player)])
            s.slots[size_t(player)]->input = player_input_state{};
    };
}

void bind_cabinet_menu(cabinet_session& s, int slot)
{
    session_cabinet& c = *s.slots[size_t(slot)];
    game_host_context& context = *c.context;
    if (s.menu_state.menu)
        bind_cabinet_host_menu(context, s.menu_state, slot);
    // The mark follows the cabinet wherever its slot goes; a retired
    // cabinet's changes are no one's.
    const session_cabinet* self = &c;
    context.settings_changed = [&s, self] {
        if (const int at = s.slot_of(self); at >= 0)
            s.mark_settings_dirty(at);
    };
    context.request_course_pack = nullptr;
    if (slot == 0 && s.menu_state.game_key == "kv")
        context.request_course_pack = [&s](std::string set) { take_host_course_set(s, set); };
}

void take_host_course_set(cabinet_session& s, const std::string& set)
{
    if (s.players != 1 || s.lan.active() || !s.slots[0])
        return;
    app_settings& first = s.slots[0]->settings;
    if (first.course_pack != set) {
        first.course_pack = set;
        s.mark_settings_dirty(0);
    }
    // The session writes its saves and the program starts again with the
    // new set loaded.
    s.restart_program = true;
    s.menu_state.running = false;
}
