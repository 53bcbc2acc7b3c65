// The local link between the session's boards: cabinet 0's host makes it
// (the game knows how its cabinets link), the session owns it, steps it in
// place of each board's own frame and rebuilds it whenever the set of
// linked boards changes. The old link always goes before any board it
// stepped, the new one comes after the boards exist.

#include "host/session/cabinets/cabinet_session.h"

#include <cstdio>
#include <span>
#include <vector>

std::unique_ptr<local_cabinet_link> make_session_link(cabinet_session& s, int count)
{
    std::vector<corvin*> players;
    for (int i = 0; i < count && i < session_player_slots; ++i)
        if (s.slots[size_t(i)])
            players.push_back(&s.slots[size_t(i)]->board);
    corvin* monitor = s.slots[live_monitor_slot] ? &s.slots[live_monitor_slot]->board : nullptr;
    // One or two players reach make_local_link through the default group.
    std::unique_ptr<local_cabinet_link> link =
        s.first_host().make_local_link_group(std::span<corvin* const>(players), monitor);
    if (!link)
        std::fprintf(stderr, "two cabinets: %s did not provide a local link implementation\n", s.game_title.c_str());
    return link;
}

bool live_monitor_wanted(const cabinet_session& s)
{
    return s.multiplayer && s.multiplayer->supported && s.players < session_player_slots && s.slots[0] &&
           s.slots[0]->settings.live_monitor != 0;
}

bool update_local_link(cabinet_session& s)
{
    const bool wanted = live_monitor_wanted(s);
    // Turned on in the menu: from now on the setting is the user's choice
    // of this run, also when turned off again.
    if (s.slots[0] && s.slots[0]->settings.live_monitor != 0)
        s.kept_live_monitor = 0;
    const bool present = s.slots[live_monitor_slot] != nullptr;
    const bool keep = s.retired.empty() && wanted == present && s.link && s.link_players == s.players;
    if (!keep) {
        // A retired board outlives the link that answered for it.
        s.link.reset();
        for (auto& cabinet : s.retired)
            destroy_cabinet(s, cabinet);
        s.retired.clear();
    }

    if (wanted && !present) {
        if (!create_cabinet(s, live_monitor_slot)) {
            s.sync_menu_places();
            return false;
        }
        s.slots[live_monitor_slot]->host->sync_shared_settings(s.slots[0]->board);
    } else if (!wanted && present) {
        destroy_cabinet(s, s.slots[live_monitor_slot]);
        s.menu_state.places[live_monitor_slot] = {};
    }
    s.sync_menu_places();

    const bool monitor = s.slots[live_monitor_slot] != nullptr;
    const bool linked = s.players >= 2 || monitor;
    game_host_context& first = *s.slots[0]->context;
    first.link_role = linked ? 1 : 0;
    first.standalone_boot = s.players == 1 && !monitor;

    if (!s.link && linked) {
        s.link = make_session_link(s, s.players);
        if (!s.link)
            return false;
    }
    s.link_players = s.link ? s.players : 0;
    return s.hooks.update_live_monitor_window ? s.hooks.update_live_monitor_window() : true;
}
