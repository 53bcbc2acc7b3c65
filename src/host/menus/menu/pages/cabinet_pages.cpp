/*
 * Builds the menu's root page, Game page and per-player pages, each as a list of rows that read or
 * change one shared cabinet_menu_state. Rows hold that state by reference, so it must outlive the
 * pages, and its menu pointer must be set before a page is built. A row either pushes a further
 * page, built at the moment of activation, or raises a flag in the state and closes the menu,
 * leaving the work to the mode. With one player the host's own rows sit directly on these pages;
 * with several, each player gets a page of their own. The play style change writes the state and
 * every active player's settings before it raises its requests.
 */
#include "host/menus/menu/pages/cabinet_pages.h"

#include "host/games/game_host/game_host.h"
#include "host/media/renderer_choice/start_marker.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/host_menu.h"
#include "host/menus/menu/pages/page_rows.h"
#include "host/user_data/settings/app_settings.h"

#include <algorithm>
#include <cstdio>

namespace {

// The two LAN states in which the Game page holds nothing but Back; any other value, such as 1 or
// 2, leaves that page complete.
constexpr int lan_in_room = 3;
constexpr int lan_playing = 4;

// An unset callback counts as 0, idle, so a mode without LAN still passes the idle test of the
// Courses row.
int lan_state(const cabinet_menu_state& s) { return s.lan_state ? s.lan_state() : 0; }

game_host* first_host(const cabinet_menu_state& s) { return s.places[0].host; }

// Null both when place 0 has no host and when that host offers no such texts, so callers check the
// result before reading a help text.
const local_multiplayer_info* multiplayer_info(const cabinet_menu_state& s)
{
    return first_host(s) ? first_host(s)->local_multiplayer() : nullptr;
}

const char* game_page_help(const cabinet_menu_state& s)
{
    const local_multiplayer_info* info = multiplayer_info(s);
    return info ? info->game_page_help : "";
}

// Pushes the page `build` makes, when the row is activated.
std::function<void()> pusher(cabinet_menu_state& s, std::function<menu_page()> build)
{
    // The builder is copied into the row, but the page is made only on activation and so shows the
    // state of that moment. An empty builder, such as an unset courses_page, gives a row that does
    // nothing.
    return [&s, build = std::move(build)] {
        if (build)
            s.menu->push_page(build());
    };
}

// Raises a request of the mode and closes the menu: the mode acts on it then.
std::function<void()> set_and_close(cabinet_menu_state& s, bool cabinet_menu_state::*flag)
{
    // The flag goes up before the menu closes, so whatever runs on closing already finds the
    // request.
    return [&s, flag] {
        s.*flag = true;
        s.menu->close();
    };
}

std::string options_title(int player) { return player_label(player) + " options"; }

}  // namespace

menu_page cabinet_root_page(cabinet_menu_state& s)
{
    menu_page page;
    page.rows.push_back(action_row("Resume", "Return to the game.", [&s] { s.menu->close(); }));
    page.rows.push_back(action_row("Display", "Picture, quality, screen filter and colours.",
                                   pusher(s, [&s] { return cabinet_display_menu(s); })));
    page.rows.push_back(action_row("Sound", "Overall volume, music and effects.",
                                   pusher(s, [&s] { return cabinet_sound_page(s); })));
    page.rows.push_back(
        action_row("Controls", "Configure each player's controller and keyboard.", pusher(s, s.controls_page)));
    page.rows.push_back(action_row("Game", game_page_help(s), pusher(s, [&s] { return cabinet_game_page(s); })));
    // Shown only to a single player of this game while LAN is idle; in any other LAN state, from 1
    // to 4, the row is left out.
    if (s.game_key == "kv" && s.players == 1 && lan_state(s) == 0)
        page.rows.push_back(action_row("Courses",
                                       "Choose the course set, and add the Velmor and Ombra courses from your own "
                                       "discs.",
                                       pusher(s, s.courses_page)));
    // A single player gets the host's rows straight on the root page; with more players the same
    // two lists move to the options pages below.
    if (s.players == 1 && first_host(s)) {
        append_rows(page.rows, first_host(s)->root_items_after_controls());
        append_rows(page.rows, first_host(s)->root_items_after_game());
    }
    if (s.players > 1) {
        for (int player = 0; player < s.players && player < cabinet_menu_state::place_count; ++player) {
            game_host* host = s.places[size_t(player)].host;
            // Without this check a player whose host has no rows would get a page holding only
            // Back. The lists are asked for again when the page opens.
            if (!host || (host->root_items_after_controls().empty() && host->root_items_after_game().empty()))
                continue;
            page.rows.push_back(action_row(options_title(player), "This player's game-specific options.",
                                           pusher(s, [&s, player] { return player_options_page(s, player); })));
        }
    }
    if (s.players == 1 && first_host(s) && first_host(s)->supports_lan())
        page.rows.push_back(action_row("LAN", "Create or find a local-network room. No IP addresses required.",
                                       set_and_close(s, &cabinet_menu_state::lan_request)));
    // Both labels raise the same request: with 2 players the row names the one who leaves, with 3
    // or 4 it speaks of solo play.
    if (s.remove_player_option && s.players > 1)
        page.rows.push_back(action_row(s.players == 2 ? "Remove Player 2" : "Return to solo play",
                                       "Save all players' settings and restart in single-player mode. Other "
                                       "players can join again with Start.",
                                       set_and_close(s, &cabinet_menu_state::return_to_solo_request)));
    page.rows.push_back(action_row("Quit", "Save and close the game.", [&s] { s.running = false; }));
    return page;
}

// The player number indexes the places unchecked, so it must be 0 to 4. A place without a host
// gives a page with only the Back row.
menu_page player_options_page(cabinet_menu_state& s, int player)
{
    menu_page page{options_title(player), "", {}};
    if (game_host* host = s.places[size_t(player)].host) {
        append_rows(page.rows, host->root_items_after_controls());
        append_rows(page.rows, host->root_items_after_game());
    }
    page.rows.push_back(make_cabinet_back_row(*s.menu));
    return page;
}

menu_page player_game_page(cabinet_menu_state& s, int player)
{
    menu_page page{player_label(player) + " game", "", {}};
    if (game_host* host = s.places[size_t(player)].host)
        append_rows(page.rows, host->player_menu_items());
    page.rows.push_back(make_cabinet_back_row(*s.menu));
    return page;
}

menu_page cabinet_game_page(cabinet_menu_state& s)
{
    const local_multiplayer_info* info = multiplayer_info(s);
    menu_page page{"Game", s.players > 1 && info ? info->shared_rows_help : "", {}};
    const int lan = lan_state(s);
    // Returning here keeps the play style, the game rows and Reset game out of reach while in a
    // room.
    if (lan == lan_in_room || lan == lan_playing) {
        // The note shows the selected row's help before the page's: Back,
        // the only row, says why the page is empty.
        page.help = "Leave the LAN room before changing game or service settings.";
        menu_item back = make_cabinet_back_row(*s.menu);
        back.help = page.help;
        page.rows.push_back(std::move(back));
        return page;
    }
    game_host* first = first_host(s);
    // Only the first host is asked whether the game has a play style, though a change reaches
    // every active player. The step's direction is ignored, since two values can only toggle.
    if (first && first->has_play_style())
        page.rows.push_back(setting_row(
            "Play style",
            "PC skips the boot screen and uses free play. Arcade shows the boot screen and uses coins. Changing this "
            "restarts all active players together, keeping the local session.",
            [&s] { return std::string(s.pc_style ? "PC" : "Arcade"); }, [&s](int) { cabinet_play_style_change(s); }));
    // The single player's game rows are listed in place. Otherwise each player gets a row opening
    // their own page, and the rows common to all come once, from the first host.
    if (s.players == 1) {
        if (first)
            append_rows(page.rows, first->game_menu_items());
    } else {
        for (int player = 0; player < s.players && player < cabinet_menu_state::place_count; ++player)
            page.rows.push_back(action_row(player_label(player), info ? info->player_rows_help : "",
                                           pusher(s, [&s, player] { return player_game_page(s, player); })));
        if (first)
            append_rows(page.rows, first->shared_menu_items());
    }
    // Raises restart_all_request alone, while a play style change raises reset_request along with
    // it.
    page.rows.push_back(action_row("Reset game", "Restart the active cabinets, keeping all players and their settings.",
                                   set_and_close(s, &cabinet_menu_state::restart_all_request)));
    page.rows.push_back(make_cabinet_back_row(*s.menu));
    return page;
}

// Works in three stages: every host applies its machine settings under the old style, the shared
// style flips, then each place takes over the new one. From pc_style 1 the result is 0, with
// arcade_mode true in each active player's settings.
void cabinet_play_style_change(cabinet_menu_state& s)
{
    // With at most 4 players both loops stop before place 4, the Live Monitor's board.
    const int players = std::min(s.players, cabinet_menu_state::place_count);
    for (int i = 0; i < players; ++i) {
        if (game_host* host = s.places[size_t(i)].host)
            host->apply_machine_settings();
    }
    s.pc_style = s.pc_style ? 0 : 1;
    if (s.play_style)
        *s.play_style = s.pc_style;
    // set_play_style is given no style, so the shared values and this place's settings are stored
    // before it is called.
    for (int i = 0; i < players; ++i) {
        cabinet_menu_state::place& p = s.places[size_t(i)];
        if (p.settings) {
            p.settings->arcade_mode = s.pc_style == 0;
            p.settings_dirty = true;
        }
        if (p.host)
            p.host->set_play_style();
    }
    // Every active player restarts together in the new style, with the
    // settings written.
    s.reset_request = true;
    s.restart_all_request = true;
    s.menu->close();
}

// The callbacks keep the state by reference and the cabinet number by value, so the state must
// outlive the context. The menu pointer is already dereferenced here and must be set beforehand.
void bind_cabinet_host_menu(game_host_context& context, cabinet_menu_state& s, int cabinet)
{
    bind_menu_callbacks(context, *s.menu, [&s] { return make_cabinet_back_row(*s.menu); });
    context.settings_changed = [&s, cabinet] { s.places[size_t(cabinet)].settings_dirty = true; };
    // One number holds the request, so a later cabinet's request replaces an earlier one that was
    // not yet acted on.
    context.close_and_request = [&s, cabinet] {
        s.test_menu_request = cabinet;
        s.menu->close();
    };
}

// A marker kept for another program counts as success and is only reported on stderr; false is
// returned solely when the removal itself fails.
bool clear_gpu_marker(const std::string& data_folder, std::string& error)
{
    const std::string marker = renderer_choice::gpu_start_marker_path(data_folder);
    bool kept = false;
    if (!renderer_choice::remove_marker_between_starts(marker, kept, error))
        return false;
    // Another program is still starting the GPU in this folder: the marker
    // is its own, and it removes it itself.
    if (kept)
        std::fprintf(stderr, "two cabinets: another program is still starting the GPU (%s): its marker stays\n",
                     marker.c_str());
    return true;
}
