// The "LAN" page of the session's menu, built afresh from the LAN state
// whenever the session asks, and the actions of its rows.

#include "host/session/lan_play/lan_play.h"

#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/page_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns the current LAN state into a menu page and carries out what its rows ask for. Create and
// find first pass the readiness check, then open the LAN context if there is none; joining needs a
// context that is already open. Starting, leaving and cancelling only raise flags in `lan_play`,
// which the session loop takes on a later step. Failures leave a status text that the next build
// of the page shows as its first row. The rows' actions hold references to the session and LAN
// state, so both must outlive the page.
const char* wording(const lan_play& lan, const char* two_players, const char* racers)
{
    return lan.two_player_wording() ? two_players : racers;
}

menu_item info_row(std::string label, std::string help = "")
{
    menu_item row;
    row.label = std::move(label);
    row.help = std::move(help);
    row.info = true;
    return row;
}

// Reads at most `lan_name_size` bytes, so a name that fills its field needs no terminator.
std::string name_text(const char* name11) { return std::string(name11, strnlen(name11, lan_name_size)); }

// Opens the context for the room or the search; false after the status.
bool open_lan(cabinet_session& s, lan_play& lan)
{
    // The name comes first because opening the session below passes it on.
    if (!ensure_lan_name(s, lan))
        return false;
    if (!lan.session.context) {
        if (!lan.session.open(s.slots[0]->settings.lan_name.c_str())) {
            lan.session.set_status("Cannot open the local network. Check network access permissions.");
            return false;
        }
        lan.session.started = false;
    }
    // Clears the last attempt's message, also when an open context is reused; callers set a new
    // one only after this.
    lan.session.set_status("");
    return true;
}

}  // namespace

std::string lan_member_label(const lan_roster_entry& m)
{
    // The order decides: a member not yet heard shows " (waiting)" even if its status is 1, and
    // this computer shows " (you)" whatever its status.
    const char* suffix = m.is_self                    ? " (you)"
                         : !m.heard                   ? " (waiting)"
                         : m.status == 1              ? " (ready)"
                                                      : " (busy)";
    return name_text(m.name) + suffix;
}

std::string lan_play_style_problem(const cabinet_session& s)
{
    const bool monitor_option = s.slots[0] && s.slots[0]->settings.live_monitor != 0;
    if (s.menu_state.pc_style != 0 && s.players == 1 && !s.slots[live_monitor_slot] && !monitor_option)
        return "";
    // The setting alone picks the text, so with Live Monitor on the longer one appears even if the
    // play style is wrong too.
    return monitor_option ? "LAN needs PC play, one local player and Live Monitor off."
                          : "LAN needs PC play and one local player.";
}

bool lan_ready(cabinet_session& s)
{
    // Tested before the join point, so a refusal shows one toast, not two.
    if (const std::string problem = lan_play_style_problem(s); !problem.empty()) {
        s.menu().show_toast(problem, 4);
        return false;
    }
    if (!s.first_host().at_join_point()) {
        s.menu().show_toast("Finish the current game before joining a LAN room.", 4);
        return false;
    }
    return true;
}

void create_lan_room(cabinet_session& s, lan_play& lan)
{
    // The readiness check runs first, so a refused request opens no context.
    if (!lan_ready(s) || !open_lan(s, lan))
        return;
    if (!lan.session.context) {
        lan.session.set_status("LAN is not open.");
        return;
    }
    lan.session.interrupted = false;
    // The origin changes only on success. `made` is what lets the command line's player 2 keep
    // this room instead of searching again.
    if (!lan_create_room(lan.session.context))
        lan.session.set_status("Cannot create the LAN room.");
    else
        lan.room_origin = lan_room_origin::made;
}

void find_lan_rooms(cabinet_session& s, lan_play& lan)
{
    if (!lan_ready(s) || !open_lan(s, lan))
        return;
    if (!lan.session.context) {
        lan.session.set_status("LAN is not open.");
        return;
    }
    lan_find_rooms(lan.session.context);
    // The state after the call tells whether the search began.
    if (lan_state(lan.session.context) != lan_searching)
        lan.session.set_status("Cannot search for rooms. Check network permissions.");
}

void join_lan_room(cabinet_session& s, lan_play& lan, const lan_room_entry& room)
{
    if (!lan_ready(s))
        return;
    // The row holds a copy of the room and can outlast the search that found it, so the context is
    // tested again.
    if (!lan.session.context) {
        lan.session.set_status("LAN is not open.");
        return;
    }
    // Success here only means the request went out; the state may still be `lan_joining` until the
    // room answers.
    if (!lan_join_room(lan.session.context, &room))
        lan.session.set_status("Cannot join this room. Search again.");
    else
        lan.room_origin = lan_room_origin::joined;
}

void stop_lan_search(lan_play& lan)
{
    // Closes the whole LAN session, not just the search, with the same three steps as
    // `end_lan_race` when it closes LAN.
    lan.session.close();
    lan.session.started = false;
    lan.session.interrupted = false;
}

// Only reads the LAN state, since `lan_step_refresh_page` calls it about every 250 ms; changes
// happen later, when a row's action runs.
menu_page lan_page(cabinet_session& s, lan_play& lan)
{
    menu_page page;
    page.title = "LAN";
    page.help = wording(lan, "Two computers on the same local network; one player on each.",
                        "Two to four computers on the same local network; one racer on each.");
    if (!lan.session.status.empty())
        page.rows.push_back(info_row(lan.session.status));
    if (lan.link.active())
        page.rows.push_back(info_row(lan.link.running ? wording(lan, "Linked game", "Linked race")
                                                      : "Preparing linked cabinets",
                                     "Only the host can pause. Resume counts down 3, 2, 1."));

    const int state = lan.session.state();
    if (state == lan_in_room || state == lan_playing) {
        for (const lan_roster_entry& m : lan.session.roster(false))
            page.rows.push_back(info_row(lan_member_label(m)));
        if (!lan.link.active()) {
            // The row is offered before everyone is ready; `lan_step_start_request` checks the
            // roster and sets a status text if the start must wait.
            if (lan_is_host(lan.session.context))
                page.rows.push_back(action_row(
                    wording(lan, "Start linked game", "Start linked race"),
                    wording(lan, "Two players, both ready. Start the linked session, then press Start to play.",
                            "Two to four racers, all ready. Start the linked session, then use Start to race."),
                    [&lan] { lan.start_request = true; }));
            else
                page.rows.push_back(info_row("Waiting for host to start"));
        }
        // Stays available during a race. `lan_step_reset` takes the flag and calls `end_lan_race`,
        // which may reopen the menu, so that does not happen inside the row's own action.
        page.rows.push_back(action_row("Leave room",
                                       wording(lan, "End the linked game and return to solo play.",
                                               "End the linked race and return to solo play."),
                                       [&lan] { lan.reset_request = true; }));
    } else if (state == lan_joining) {
        page.rows.push_back(info_row("Joining room..."));
        page.rows.push_back(action_row("Cancel", "", [&lan] { lan.reset_request = true; }));
    } else {
        page.rows.push_back(action_row("Create room",
                                       "Other computers on this network can find your room automatically.",
                                       [&s, &lan] { create_lan_room(s, lan); }));
        page.rows.push_back(action_row("Find rooms", "Search this local network. No IP address is needed.",
                                       [&s, &lan] { find_lan_rooms(s, lan); }));
        if (state == lan_searching) {
            lan_room_entry found[8];
            const int n = lan_rooms(lan.session.context, found);
            // A negative count becomes an empty list, which shows the searching row below.
            std::vector<lan_room_entry> rooms(found, found + std::max(n, 0));
            // Sorting by id keeps rows in a steady order across refreshes, whatever order the
            // rooms are listed in.
            std::sort(rooms.begin(), rooms.end(),
                      [](const lan_room_entry& a, const lan_room_entry& b) { return a.room_id < b.room_id; });
            // Each action captures its room by value, as this list is gone once the page is
            // returned.
            for (const lan_room_entry& room : rooms)
                page.rows.push_back(action_row(name_text(room.name), "Join this room.",
                                               [&s, &lan, room] { join_lan_room(s, lan, room); }));
            if (rooms.empty())
                page.rows.push_back(info_row("Searching for rooms..."));
            page.rows.push_back(action_row("Stop searching", "", [&lan] { stop_lan_search(lan); }));
        }
        menu_item name = action_row("Your name",
                                    "Up to 10 letters, numbers, spaces, dots or hyphens. Changing it stops a "
                                    "room search.",
                                    [&s, &lan] { edit_lan_name(s, lan); });
        // Evaluated when the menu asks, so typing shows without a rebuild: while editing, the text
        // "ANN" appears as "ANN|".
        name.value = [&s, &lan] {
            return lan.name_editor.editing ? lan.name_editor.text + "|" : s.slots[0]->settings.lan_name;
        };
        name.error = [&lan] { return lan.name_editor.message; };
        page.rows.push_back(std::move(name));
    }
    page.rows.push_back(make_cabinet_back_row(s.menu()));
    return page;
}
