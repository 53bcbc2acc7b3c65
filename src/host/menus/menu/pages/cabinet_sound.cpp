// The two-cabinet Sound page: the three levels are shared by every cabinet
// (the mode's apply step plays the music from the first cabinet only, mixes
// every player's effects and mutes the Live Monitor), and each player's own
// sound rows move to a page of their own.

#include "host/games/game_host/game_host.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/menus/menu/pages/display_page.h"
#include "host/menus/menu/pages/page_rows.h"
#include "host/user_data/settings/app_settings.h"

namespace {

// The level is a pointer to a settings member, so one helper serves all three rows. The first
// cabinet's settings must exist, as both the shown value and each step start from them.
menu_item level_row(cabinet_menu_state& s, const char* label, const char* help, int app_settings::*level)
{
    return setting_row(
        label, help, [&s, level] { return percent_text(s.places[0].settings->*level); },
        [&s, level](int step) {
            // The new level comes from the first cabinet and is written to every place, which
            // evens out differences: with 50 and 80, one step up gives 60 in both. At the ends it
            // holds, so 95 goes to 100.
            const int value = hold_step(s.places[0].settings->*level, 10 * step, 0, 100);
            for_each_place(s, [&](int, cabinet_menu_state::place& p) { p.settings->*level = value; });
            // Runs once, after all copies are written, so that it sees the same level everywhere.
            if (s.apply)
                s.apply();
        });
}

}  // namespace

menu_page cabinet_sound_page(cabinet_menu_state& s)
{
    menu_page page{"Sound", s.live_monitor_on ? "Live Monitor is always muted. Only player audio is mixed." : "", {}};
    page.rows.push_back(level_row(s, "Volume", "Overall game volume.", &app_settings::volume));
    page.rows.push_back(
        level_row(s, "Music", "Music volume; only one cabinet supplies music.", &app_settings::music_volume));
    page.rows.push_back(level_row(s, "Effects and voices", "Volume for effects and voices from all players.",
                                  &app_settings::effects_volume));
    // A single player's sound rows follow the levels directly; with several players, each whose
    // host has such rows gets a row opening a separate page.
    if (s.players == 1) {
        if (game_host* host = s.places[0].host)
            append_rows(page.rows, host->sound_menu_items());
    } else {
        for (int player = 0; player < s.players && player < cabinet_menu_state::place_count; ++player) {
            game_host* host = s.places[size_t(player)].host;
            if (!host || host->sound_menu_items().empty())
                continue;
            page.rows.push_back(action_row(player_label(player), "This player's sound settings.",
                                           [&s, player] { player_sound_page(s, player); }));
        }
    }
    page.rows.push_back(make_cabinet_back_row(*s.menu));
    return page;
}

// Pushes the page itself instead of returning it, so its row calls it directly. The player number
// must be a valid place index.
void player_sound_page(cabinet_menu_state& s, int player)
{
    menu_page page{player_label(player) + " sound", "", {}};
    if (game_host* host = s.places[size_t(player)].host)
        append_rows(page.rows, host->sound_menu_items());
    page.rows.push_back(make_cabinet_back_row(*s.menu));
    s.menu->push_page(std::move(page));
}
