// Players joining and leaving a split-screen session: the controller claim
// and the join request, the join itself, a player's retirement, the session
// reset (optionally back to one player), the quick restart of a solo race,
// and the controllers around them.

#include "host/session/cabinets/cabinet_native.h"
#include "host/session/cabinets/cabinet_session.h"
#include "host/session/cabinets/session_steps.h"

#include "host/menus/menu/menu_ui.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double notice_seconds = 4.0;

uint32_t id_of(const pad_slot& pad) { return pad ? pad->id() : 0; }

// The ids of the pads the players hold now: each is tried first for that
// player at the next reassignment.
void refresh_pad_ids(cabinet_session& s)
{
    for (int i = 0; i < s.max_players && i < session_player_slots; ++i)
        s.controls.preferred[size_t(i)] = id_of(s.controls.pads[size_t(i)]);
}

void drop_queued_join(cabinet_session& s)
{
    s.join_queued = false;
    s.controls.queued_join = 0;
}

void clear_player_inputs(cabinet_session& s)
{
    s.for_each_player([](int, session_cabinet& c) { c.input = player_input_state{}; });
}

// The records of player slots [first, last) move one place toward `first`,
// the first one's going to the end.
template <typename A>
void rotate_down(A& records, int first, int last)
{
    std::rotate(records.begin() + first, records.begin() + first + 1, records.begin() + last);
}

// After a join or a reset the sound, pacing and pictures start afresh.
void restart_presentation(cabinet_session& s)
{
    s.redraw_all();
    s.clear_audio();
    s.reset_pacer();
    s.restart_timer();
}

}  // namespace

bool all_at_join_point(const cabinet_session& s)
{
    for (int i = 0; i < s.players && i < session_player_slots; ++i)
        if (const session_cabinet* c = s.slots[size_t(i)].get(); c && !c->host->at_join_point())
            return false;
    return true;
}

bool request_join(cabinet_session& s, uint32_t pad_id)
{
    if (s.lan.active() || !s.split_on_demand() || s.players >= s.max_players || s.join_queued)
        return true;
    s.join_queued = true;
    s.controls.queued_join = pad_id;
    s.first_start_seen = true;
    s.redraw_all();
    std::fprintf(stderr, "two cabinets: player %d join requested; %s\n", s.players + 1,
                 s.multiplayer ? s.multiplayer->join_wait_help : "");
    return true;
}

bool claim_controller(cabinet_session& s, int pad_slot)
{
    if (s.lan.active() || !s.split_on_demand() || pad_slot < 0 || pad_slot >= session_player_slots)
        return true;
    auto& pads = s.controls.pads;
    if (!s.first_start_seen) {
        // The first Start of the session: whoever pressed it is player 1.
        std::swap(pads[size_t(pad_slot)], pads[0]);
        refresh_pad_ids(s);
        s.first_start_seen = true;
        if (s.slots[0])
            s.slots[0]->input = player_input_state{};
        s.join_key_held = false;
        if (s.menu_state.menu)
            s.menu().refresh();
        std::fprintf(stderr, "two cabinets: controller %u claimed player 1; starting solo play\n", id_of(pads[0]));
        return true;
    }
    if (pad_slot < s.players) {
        // A running player's Start reaches the game as a Start key would.
        if (s.slots[size_t(pad_slot)])
            s.slots[size_t(pad_slot)]->input.start_delay = 0;
        return true;
    }
    if (s.players < s.max_players && !s.join_queued) {
        std::swap(pads[size_t(pad_slot)], pads[size_t(s.players)]);
        refresh_pad_ids(s);
        request_join(s, s.controls.preferred[size_t(s.players)]);
    }
    return true;
}

bool rescan_controllers(cabinet_session& s)
{
    if (!s.controls.gamepads)
        return false;
    return assign_cabinet_pads(*s.controls.gamepads, s.controls.pads, s.controls.bindings, false,
                               s.controls.preferred);
}

void close_session_controllers(cabinet_session& s)
{
    for (pad_slot& pad : s.controls.pads)
        pad.reset();
    if (s.hooks.close_test_controllers)
        s.hooks.close_test_controllers();
}

bool join_player(cabinet_session& s)
{
    if (s.hooks.hold_picture && !s.hooks.hold_picture())
        return false;
    if (!save_before_change(s))
        return false;

    const int slot = s.players;
    ++s.players;
    if (!create_cabinet(s, slot))
        return false;
    session_cabinet& joined = *s.slots[size_t(slot)];
    bind_cabinet_menu(s, slot);
    joined.host->sync_shared_settings(s.slots[0]->board);
    copy_player_bindings(joined.settings.players[0], s.controls.bindings[size_t(slot)]);
    if (s.hooks.share_window)
        s.hooks.share_window(slot);
    if (s.hooks.set_up_renderer && !s.hooks.set_up_renderer(slot))
        return false;

    // The monitor would be a fifth board.
    app_settings& first = s.slots[0]->settings;
    if (s.players == session_player_slots && first.live_monitor != 0) {
        first.live_monitor = 0;
        s.mark_settings_dirty(0);
        std::fprintf(stderr, "Live Monitor: disabled for four players\n");
    }

    game_host_context& first_context = *s.slots[0]->context;
    first_context.link_role = 1;
    first_context.standalone_boot = false;
    if (!update_local_link(s))
        return false;
    if (!s.link) {
        std::fprintf(stderr, "two cabinets: linked session was not created\n");
        return false;
    }
    if (!boot_together_twice_if_asked(s, "two cabinets: join boot did not complete\n",
                             "two cabinets: linked join reboot did not complete\n"))
        return false;
    reset_for_arcade_style(s);

    clear_player_inputs(s);
    s.controls.joined[size_t(slot)] = s.controls.queued_join;
    drop_queued_join(s);
    restart_presentation(s);
    if (s.hooks.reset_window_title) {
        if (std::string error; !s.hooks.reset_window_title(error)) {
            std::fprintf(stderr, "two cabinets: session title: %s\n", error.c_str());
            return false;
        }
    }
    s.new_perf_window();
    if (s.players == 2)
        std::fprintf(stderr, "two cabinets: player 2 joined, two cabinets running, split-screen enabled\n");
    else
        std::fprintf(stderr, "local multiplayer: player %d joined, %d cabinets running, split-screen enabled\n",
                     s.players, s.players);
    return true;
}

bool retire_player(cabinet_session& s, int slot)
{
    if (s.players <= 1)
        return true;
    if (!save_before_change(s))
        return false;
    session_cabinet& leaving = *s.slots[size_t(slot)];
    if (!s.link || !s.link->can_retire(leaving.board)) {
        std::fprintf(stderr, "local multiplayer: cannot retire player %d without interrupting the game\n", slot + 1);
        return false;
    }

    // The board keeps running for the race until the link is rebuilt, but
    // nobody plays or hears it.
    s.stored_settings[size_t(slot)] = leaving.settings;
    release_inputs(leaving.board);
    leaving.board.set_sound_levels(0.0f, 0.0f);
    leaving.board.draw_frames = false;
    s.retired.push_back(std::move(s.slots[size_t(slot)]));

    // The cabinets behind move up; the leaving player's records go behind
    // the remaining players.
    const int last = s.players;
    for (int k = slot; k + 1 < last; ++k)
        s.slots[size_t(k)] = std::move(s.slots[size_t(k + 1)]);
    rotate_down(s.stored_settings, slot, last);
    rotate_down(s.controls.bindings, slot, last);
    rotate_down(s.controls.pads, slot, last);
    rotate_down(s.controls.preferred, slot, last);
    rotate_down(s.controls.joined, slot, last);
    rotate_down(s.recompile, slot, last);
    rotate_down(s.menu_state.places, slot, last);
    s.players = last - 1;
    const size_t freed = size_t(s.players);
    s.controls.preferred[freed] = 0;
    s.controls.joined[freed] = 0;
    s.recompile[freed] = false;
    s.menu_state.places[freed] = {};

    // The shared settings live with cabinet 0.
    if (slot == 0)
        s.slots[0]->settings = s.stored_settings[freed];
    s.sync_menu_places();
    // Each cabinet keeps its own folder and saves; its bindings and menu
    // services follow its new slot.
    for (int k = 0; k < s.players; ++k) {
        session_cabinet& c = *s.slots[size_t(k)];
        copy_player_bindings(c.settings.players[0], s.controls.bindings[size_t(k)]);
        bind_cabinet_menu(s, k);
    }

    if (s.menu_state.menu)
        s.menu().close();
    s.menu_state.test_menu_request = -1;
    // A Start still held from before does not start a new join.
    s.first_start_seen = true;
    s.join_key_held = true;
    rescan_controllers(s);
    apply_cabinet_settings(s);
    drop_queued_join(s);

    if (!save_before_change(s))
        return false;
    std::fprintf(stderr, "two cabinets: player %d controller disconnected; %s (%d player(s) remain)\n", slot + 1,
                 s.players == 1 ? "returned to solo play" : "keeping split-screen session", s.players);
    return true;
}

std::vector<int> cabinets_to_recompile(cabinet_session& s)
{
    std::vector<int> slots;
    s.for_each_cabinet([&](int slot, session_cabinet& c) {
        bool asked = c.host->code_patches_changed();
        if (slot < session_player_slots) {
            asked = s.recompile[size_t(slot)] || asked;
            s.recompile[size_t(slot)] = false;
        }
        if (asked)
            slots.push_back(slot);
    });
    return slots;
}

bool reset_cabinets(cabinet_session& s, bool back_to_one_player)
{
    if (!save_before_change(s))
        return false;

    if (back_to_one_player && s.split_on_demand()) {
        s.link.reset();
        for (auto& cabinet : s.retired)
            destroy_cabinet(s, cabinet);
        s.retired.clear();
        for (int k = 1; k < s.players && k < session_player_slots; ++k) {
            destroy_cabinet(s, s.slots[size_t(k)]);
            s.menu_state.places[size_t(k)] = {};
            s.recompile[size_t(k)] = false;
        }
        s.players = 1;
        s.sync_menu_places();
        s.slots[0]->context->link_role = 0;
        s.slots[0]->context->standalone_boot = true;
    }
    s.for_each_player([&](int slot, session_cabinet& c) {
        c.context->link_role = s.players == 1 ? 0 : slot == 0 ? 1 : 2;
        c.context->standalone_boot = s.players == 1;
    });
    if (!update_local_link(s))
        return false;

    for (const int slot : cabinets_to_recompile(s)) {
        session_cabinet& c = *s.slots[size_t(slot)];
        // A cabinet that cannot have new native code goes on interpreted.
        if (!s.interpreted && c.native)
            compile_cabinet(c, slot, true);
    }
    s.for_each_cabinet([&](int slot, session_cabinet& c) {
        if (slot != 0)
            c.host->sync_shared_settings(s.slots[0]->board);
    });

    // A failed joint boot is the result, but the reset finishes its
    // bookkeeping.
    const bool booted = boot_together_twice_if_asked(s, "two cabinets: linked reset did not complete\n",
                                            "two cabinets: linked settings reboot did not complete\n");
    reset_for_arcade_style(s);

    clear_player_inputs(s);
    drop_queued_join(s);
    if (back_to_one_player) {
        s.controls.joined.fill(0);
        s.first_start_seen = false;  // the next Start claims player 1 again
    }
    if (s.split_on_demand() && s.hooks.reset_window_title) {
        if (std::string error; !s.hooks.reset_window_title(error))
            std::fprintf(stderr, "two cabinets: window title: %s\n", error.c_str());
    }
    s.new_perf_window();
    restart_presentation(s);
    std::fprintf(stderr, "two cabinets: reset complete, %d cabinet(s) running\n", s.players);
    return booted;
}

void restart_solo_race(cabinet_session& s, bool notify)
{
    const bool menu_loaded = s.menu_state.menu && s.menu().has_assets();
    const bool menu_open = s.menu_state.menu && s.menu().is_open();
    const bool possible = s.split_on_demand() && s.players == 1 && !s.join_queued && !s.lan.race_set_up() &&
                          !menu_open && s.first_host().quick_restart();
    if (!possible) {
        if (menu_loaded && !menu_open)
            s.menu().show_toast("Quick restart is available during the solo race countdown or race.", notice_seconds);
        return;
    }
    session_cabinet& c = *s.slots[0];
    c.input = player_input_state{};
    if (notify) {
        // The hold that asked for the restart acts no more until released.
        c.input.view_held = 1;
        c.input.view_used = 1;
    }
    c.board.audio.clear();
    restart_presentation(s);
    s.new_perf_window();
    std::fprintf(stderr, "two cabinets: restarted the solo race\n");
    if (notify && menu_loaded)
        s.menu().show_toast("Race restarted", notice_seconds);
}
