#pragma once

// The two-cabinet mode's pages: its root page, a player's options page, the
// Game page with the shared play style and a player's game page, the Display
// page bundle that changes every cabinet at once with its Live Monitor row,
// and the shared Sound page with a player's own sound page. Every cabinet
// keeps its own settings; the pages show the first cabinet's values and
// write every cabinet's copy. They reach the mode only through
// `cabinet_menu_state`, which the mode fills and keeps alive while its menu
// can show these pages; the flags raised here are acted on by the mode after
// the menu closed.

#include "host/games/game_host/menu_page.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct app_settings;
class game_host;
struct game_host_context;
class menu_ui;

struct cabinet_menu_state {
    static constexpr int place_count = 5;
    static constexpr int monitor_place = 4;  // the Live Monitor's board

    struct place {
        app_settings* settings = nullptr;  // null: an empty place
        game_host* host = nullptr;
        std::string data_folder;
        bool settings_dirty = false;     // its settings.ini is written later
        bool gpu_start_failed = false;   // a GPU failure at its last start is recorded
        bool renderer_changed = false;
    };

    std::array<place, place_count> places;
    int players = 1;  // 1..4, in places 0..players-1
    bool live_monitor_on = false;
    bool offers_live_monitor = false;
    bool remove_player_option = false;
    std::string game_key;  // the registry key of the game ("kv": the racing game)
    uint8_t pc_style = 1;  // the mode's play style: 1 PC, 0 Arcade
    uint8_t* play_style = nullptr;  // the program-wide play-style byte

    // Requests the mode acts on after the menu closed.
    bool running = true;
    bool reset_request = false;
    bool restart_all_request = false;
    bool lan_request = false;
    bool return_to_solo_request = false;
    bool layout_change_request = false;
    bool pending_change = false;
    // A cabinet's GPU start marker could not be removed: the mode ends with
    // a failure at the next event.
    bool abort_request = false;
    int test_menu_request = -1;  // the cabinet whose host asked for its test menu; -1 none

    menu_ui* menu = nullptr;  // the one menu of the window
    std::function<int()> lan_state;  // 0 idle .. 4 playing; empty: no LAN (idle)
    std::function<void()> apply;     // applies every cabinet's settings to its board and sound
    std::function<bool(int place, int choice)> choose_renderer;  // false: cannot
    std::function<void()> reset_renderer_status;
    std::function<void()> reset_picture_refresh;  // every cabinet draws afresh
    std::function<bool(int place)> free_camera;
    std::function<void(int place, bool on)> set_free_camera;
    std::function<bool()> fullscreen;
    std::function<void()> toggle_fullscreen;
    std::function<float()> window_aspect;         // the shape "Fit window" gives
    std::function<std::string()> renderer_text;   // the first cabinet's renderer
    std::function<bool()> colour_pass_runs;       // on the first cabinet's renderer
    std::function<menu_page()> controls_page;
    std::function<menu_page()> courses_page;      // the active course set's
};

// The places a shared setting reaches: all five while the Live Monitor is
// on, else the players'; empty places are skipped.
template <typename F>
void for_each_place(cabinet_menu_state& state, F f)
{
    const int count = state.live_monitor_on ? cabinet_menu_state::place_count : state.players;
    for (int i = 0; i < count && i < cabinet_menu_state::place_count; ++i) {
        if (state.places[size_t(i)].settings)
            f(i, state.places[size_t(i)]);
    }
}

menu_page cabinet_root_page(cabinet_menu_state& state);
menu_page cabinet_game_page(cabinet_menu_state& state);
menu_page player_options_page(cabinet_menu_state& state, int player);
menu_page player_game_page(cabinet_menu_state& state, int player);
// The shared play style's step (any step toggles).
void cabinet_play_style_change(cabinet_menu_state& state);

menu_page cabinet_display_menu(cabinet_menu_state& state);
menu_item live_monitor_row(cabinet_menu_state& state);

menu_page cabinet_sound_page(cabinet_menu_state& state);
// Builds the sound page of one player and pushes it.
void player_sound_page(cabinet_menu_state& state, int player);

// Fills the menu callbacks of one cabinet's host context, all bound to the
// window's one menu: page pushing and replacing, the two-cabinet Back row,
// prompts, refresh, 8-second notices, closing, and closing with that
// cabinet's test-menu request, and the cabinet's settings-dirty mark.
void bind_cabinet_host_menu(game_host_context& context, cabinet_menu_state& state, int cabinet);

// Removes the GPU start marker from a cabinet's data folder, unless another
// program's GPU start there holds it (it stays, as that start's own; the
// row never waits for it); false, with the system's text in `error`, when
// it exists and cannot be removed.
bool clear_gpu_marker(const std::string& data_folder, std::string& error);
