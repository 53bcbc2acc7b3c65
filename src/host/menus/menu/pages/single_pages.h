#pragma once

// The single cabinet's pause menu: the root page (built afresh at every
// opening, titled with nothing so the breadcrumb starts empty), the Game
// page with the play style and the reset, the Sound page, and the small
// callbacks the front end hands to its game host so that the host's pages
// can go back, close the menu, refresh it, show a notice or ask for input.
// The front end's objects all outlive the menu; the pages hold pointers.

#include "host/games/game_host/menu_page.h"

#include <cstdint>
#include <functional>

struct app_settings;
class game_host;
struct game_host_context;
class menu_ui;

namespace platform {
class audio_output;
}

struct single_menu_state {
    menu_ui* menu = nullptr;
    app_settings* settings = nullptr;
    game_host* host = nullptr;
    bool* settings_changed = nullptr;
    bool* running = nullptr;  // the main loop's; Quit clears it
    bool* paused = nullptr;
    uint8_t* pc_play_style = nullptr;       // 1 PC, 0 Arcade
    uint8_t* test_menu_request = nullptr;   // raised for the game's test menu
    // Resets the game; true applies the host's pending machine settings first.
    std::function<void(bool apply_machine_settings)> reset_game;
    std::function<menu_page()> display_page;   // single_display_menu, bound
    std::function<menu_page()> controls_page;  // the controls menu's controls_page, bound by the front end
    // The sound: the program's stream (null when sound did not start), the
    // hidden-run switch that leaves its gain alone, and the board's mixer.
    platform::audio_output* stream = nullptr;
    bool hidden = false;
    std::function<void(float music, float effects)> set_sound_levels;
};

menu_page root_page(const single_menu_state& state);
// Opens the menu on a fresh root page, unless it is open or has no assets.
void open_pause_menu(const single_menu_state& state);
// Builds the Game page and pushes it.
void game_page(const single_menu_state& state);
// The Play style row's step (any step toggles).
void play_style_action(const single_menu_state& state, int step);

menu_page sound_page(const single_menu_state& state);
void open_sound_page(const single_menu_state& state);
void step_volume(const single_menu_state& state, int step);
void step_music_volume(const single_menu_state& state, int step);
void step_effects_volume(const single_menu_state& state, int step);

// Fills the menu callbacks of the host's context: page pushing and
// replacing, its Back row, prompts, refresh, 8-second notices, closing and
// closing with the test-menu request, and the settings-changed mark.
void bind_host_menu(game_host_context& context, const single_menu_state& state);
