// The window-free steps of a multi-cabinet session's start, menu, periodic
// saves and end.

#include "host/session/cabinets/session_spine.h"

#include "host/session/cabinets/session_steps.h"
#include "host/games/game_host/local_cabinet_link.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/audio_output.h"
#include "host/user_data/settings/settings_file.h"

#include <cstdio>

namespace {

// Carries a session from its first cabinets to its final saves, working on the one cabinet_session
// that every step shares. Starting creates the cabinets, links them and boots them together. While
// it runs, opening the menu pauses play, and closing it applies what the pages asked for in a
// fixed order: settings first, then saves, then at most one reset. Settings marked dirty are
// written between menus, and the end prints a summary before it decides whether the saves may be
// touched.
constexpr uint32_t fnv_basis = 0x811C9DC5u;
constexpr uint32_t fnv_prime = 16777619u;

// Takes the running hash as h, so successive calls hash several images as one stream of bytes; an
// empty image leaves h unchanged.
uint32_t fnv1a(uint32_t h, const uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        h = (h ^ bytes[i]) * fnv_prime;
    return h;
}

bool menu_open(const cabinet_session& s) { return s.menu_state.menu && s.menu_state.menu->is_open(); }

}  // namespace

uint32_t session_fingerprint(const corvin::regions& r)
{
    // The GXU program, the second I/O board and the MPEG board's images
    // are left out: a peer may lack them and still race.
    uint32_t h = fnv_basis;
    // The order of this list is part of the result: moving an image changes the fingerprint even
    // when every byte is the same.
    for (const std::vector<uint8_t>* image :
         {&r.maincpu, &r.copro_tables, &r.copro_data, &r.polygons, &r.sndcpu, &r.pcm1, &r.pcm2, &r.ioboard})
        h = fnv1a(h, image->data(), image->size());
    // The view ends before the array's terminating zero, so only the tag's visible characters are
    // hashed.
    const std::string_view tag = session_fingerprint_tag;
    return fnv1a(h, reinterpret_cast<const uint8_t*>(tag.data()), tag.size());
}

bool session_supported(const game_host& host, const std::string& title)
{
    // A host that returns no record is refused just like one whose record says unsupported.
    const local_multiplayer_info* info = host.local_multiplayer();
    if (info && info->supported)
        return true;
    std::fprintf(stderr, "two cabinets: local multiplayer is not supported by %s\n", title.c_str());
    return false;
}

bool start_session_cabinets(cabinet_session& s, int count)
{
    s.players = count;
    for (int slot = 0; slot < count; ++slot)
        if (!create_cabinet(s, slot))
            return false;
    // A single cabinet gets no link, and step_session_frame then runs its board directly. The link
    // is made only after both cabinets exist.
    if (count == 2) {
        s.link = make_session_link(s, count);
        if (!s.link)
            return false;
        s.link_players = count;
    }
    // Done before the joint boot, so that the other cabinets already hold cabinet 0's shared
    // settings when their boards start.
    s.for_each_cabinet([&](int slot, session_cabinet& c) {
        if (slot != 0)
            c.host->sync_shared_settings(s.slots[0]->board);
    });
    if (!boot_together_twice_if_asked(s, "two cabinets: initial boot did not complete\n",
                                      "two cabinets: linked boot did not complete\n"))
        return false;
    reset_for_arcade_style(s);
    return true;
}

bool start_session_link(cabinet_session& s)
{
    if (!update_local_link(s))
        return false;
    // The joint boot restarts every board, the players' included, so it runs only when a monitor
    // cabinet exists.
    if (s.slots[live_monitor_slot] && !boot_cabinets_together(s)) {
        std::fprintf(stderr, "Live Monitor: initial linked boot failed\n");
        return false;
    }
    return true;
}

void set_up_player_slots(cabinet_session& s)
{
    // The layout the players' defaults and files are read with.
    const std::unique_ptr<game_host> layout_host = s.make_host();
    // A reference into layout_host, which therefore has to live until the loop is done.
    const control_layout& layout = layout_host->controls();
    for (int slot = 0; slot < session_player_slots; ++slot) {
        player_bindings& bindings = s.controls.bindings[size_t(slot)];
        app_settings& kept = s.stored_settings[size_t(slot)];
        const session_cabinet* running = s.slots[size_t(slot)].get();
        // A slot beyond the game's limit gets blank bindings and no pad, and its settings file is
        // not read.
        if (slot >= s.max_players) {
            bindings = player_bindings{};
            bindings.pad = "none";
            continue;
        }
        if (slot == 0) {
            if (running)
                bindings = running->settings.players[0];
            continue;
        }
        // Defaults go in first and the file is read over them. Clearing the keys of slots 2 and 3
        // also comes before the read, so keys stored in the file can still take effect.
        kept = app_settings{};
        default_player_bindings(kept.players[0], slot, layout);
        if (slot >= 2)
            kept.players[0].keys.fill(0);  // players 3 and 4 have no keys of their own
        read_settings_file(kept, (cabinet_folder_for(s.data_folder, slot) + "/settings.ini").c_str(), layout,
                           layout_host.get());
        bindings = running ? running->settings.players[0] : kept.players[0];
    }
}

void session_menu_opened(cabinet_session& s)
{
    // A LAN race does not set the local pause here. Only cabinet 1 asks for a pause, and
    // menu_paused_lan both prevents a second request and tells the closing menu that there is one
    // to lift.
    if (s.lan.race_set_up()) {
        if (s.lan.own_cabinet == 1 && s.lan.set_paused && !s.menu_paused_lan) {
            s.lan.set_paused(true, s.now_ms());
            s.menu_paused_lan = true;
        }
        return;
    }
    s.paused = true;
    if (s.audio)
        s.audio->set_paused(true);
}

bool session_menu_closed(cabinet_session& s)
{
    // The race goes on: the master counts it down again.
    if (s.menu_paused_lan && s.lan.set_paused)
        s.lan.set_paused(false, s.now_ms());
    s.menu_paused_lan = false;
    // Asked after the resume above, so a race that is still held keeps this session and its sound
    // paused.
    s.paused = s.lan.race_set_up() && s.lan.running_and_held && s.lan.running_and_held();
    if (s.audio)
        s.audio->set_paused(s.paused);

    // 1: the Live Monitor switched on or off needs the session made again;
    // only its place changed, its window follows.
    bool rebuild = s.monitor_rebuild_request;
    s.monitor_rebuild_request = false;
    if (s.menu_state.layout_change_request) {
        s.menu_state.layout_change_request = false;
        const bool wanted = s.slots[0] && s.slots[0]->settings.live_monitor != 0;
        // Compares the setting with whether the monitor cabinet exists. Wanted but absent, or
        // present but unwanted, forces a rebuild; when both agree, only the window is updated.
        if (wanted != (s.slots[live_monitor_slot] != nullptr))
            rebuild = true;
        else if (s.hooks.update_live_monitor_window && !s.hooks.update_live_monitor_window())
            return false;
    }
    // 2.
    if (s.after_boot_request) {
        s.after_boot_request = false;
        s.for_each_cabinet([](int, session_cabinet& c) { c.host->after_boot(); });
    }
    // 3-4: settings the hosts kept for a restart, and cabinet 0's shared
    // settings taken by the others.
    s.for_each_player([&](int slot, session_cabinet& c) {
        // Any nonzero result asks for a rebuild, and 2 also marks the slot for recompiling. The
        // call stands on its own line so that an earlier rebuild request cannot skip a host.
        const int pending = c.host->apply_pending_settings();
        rebuild = rebuild || pending != 0;
        if (pending == 2)
            s.recompile[size_t(slot)] = true;
    });
    // Runs after the pending settings are applied, so the others compare themselves with cabinet
    // 0's new values.
    s.for_each_cabinet([&](int slot, session_cabinet& c) {
        if (slot != 0 && c.host->sync_shared_settings(s.slots[0]->board))
            rebuild = true;
    });
    // 5.
    bool dirty = false;
    for (int slot = 0; slot < session_slot_count; ++slot)
        dirty = dirty || (s.slots[size_t(slot)] && s.settings_dirty(slot));
    // Saved ahead of the reset below, so the menu's changes are written before the cabinets are
    // remade. A timed run, with quit_after at 0 or more, skips this.
    if (dirty && s.quit_after < 0 && !write_session_saves(s))
        return false;
    // 6.
    cabinet_menu_state& m = s.menu_state;
    // Copied first because the requests are cleared before the reset that needs the answer.
    const bool to_solo = m.return_to_solo_request;
    if (m.reset_request || m.restart_all_request || rebuild || to_solo) {
        m.reset_request = m.restart_all_request = m.return_to_solo_request = false;
        if (!reset_cabinets(s, to_solo))
            return false;
        if (to_solo) {
            std::fprintf(stderr, "two cabinets: player 2 removed from menu; returned to solo play\n");
            s.join_key_held = true;
        }
    }
    // 7-8: the player whose own page asked for the game's test menu gets
    // it; every player's input starts afresh.
    if (m.test_menu_request >= 0 && m.test_menu_request < s.players && s.slots[size_t(m.test_menu_request)])
        s.slots[size_t(m.test_menu_request)]->assist.enter_requested = true;
    m.test_menu_request = -1;
    s.for_each_player([&](int slot, session_cabinet& c) {
        c.input = player_input_state{};
        m.places[size_t(slot)].settings_dirty = false;
    });
    s.reset_pacer();
    s.redraw_all();
    // Together with the pacer's reset, this keeps the time spent in the menu from counting as
    // elapsed play.
    s.last_pacing_ns = s.now_ns();
    return true;
}

void write_dirty_settings(cabinet_session& s)
{
    for (int slot = 0; slot < s.visited_slots(); ++slot) {
        session_cabinet* c = s.slots[size_t(slot)].get();
        if (!c || !s.settings_dirty(slot))
            continue;
        // Player slots store the bindings now in use by the session; a cabinet outside them, such
        // as the monitor, keeps those in its own settings.
        if (slot < s.players && slot < session_player_slots)
            copy_player_bindings(c->settings.players[0], s.controls.bindings[size_t(slot)]);
        if (!write_settings_or_keep(cabinet_settings_to_store(s, slot, c->settings), cabinet_settings_path(s, slot),
                                    *c->host))
            std::fprintf(stderr, "two cabinets: could not save the settings of %s\n", c->cabinet_folder.c_str());
        // Cleared after a failed write too, so the message is not repeated on every pass.
        s.menu_state.places[size_t(slot)].settings_dirty = false;
    }
}

void session_periodic_saves(cabinet_session& s, uint64_t now_ns)
{
    if (s.quit_after >= 0)
        return;
    if (now_ns >= s.autosave_due_ns) {
        if (s.saver)
            queue_cabinet_saves(s);
        // Counted from this pass rather than from the missed due time, so a long delay leads to
        // one save and not a series.
        s.autosave_due_ns = now_ns + session_autosave_ns;
    }
    // An open menu may still be changing settings; session_menu_closed saves those itself.
    if (!menu_open(s))
        write_dirty_settings(s);
}

std::string session_summary(cabinet_session& s)
{
    auto exchanges = [&](unsigned slot) {
        // A session without a link reports zero exchanges for both cabinets.
        return static_cast<unsigned long long>(s.link ? s.link->cabinet_state(slot).exchanges : 0);
    };
    char line[256];
    std::snprintf(line, sizeof line,
                  "two cabinets: %llu frames, %d cabinet(s) running, %llu/%llu link exchanges, %llu ahead frames "
                  "(%llu LAN, %llu early)\n",
                  static_cast<unsigned long long>(s.frames), s.players, exchanges(0), exchanges(1),
                  static_cast<unsigned long long>(s.ahead_frames), static_cast<unsigned long long>(s.ahead_lan_frames),
                  static_cast<unsigned long long>(s.ahead_pictures));
    return line;
}

namespace {

// A timed test run keeps the saves untouched, unless the program starts
// again after it.
bool end_writes_saves(const cabinet_session& s) { return !s.automated_run || s.restart_program; }

}  // namespace

int end_session(cabinet_session& s)
{
    std::fputs(session_summary(s).c_str(), stderr);
    // A requested program restart makes end_writes_saves true, so this early return cannot skip
    // it.
    if (!end_writes_saves(s))
        return 0;
    // Failed saves end with 1 before the restart hook is reached, so the program is not started
    // again without them.
    if (!write_session_saves(s))
        return 1;
    if (s.restart_program && s.hooks.start_program_again)
        s.hooks.start_program_again();
    return 0;
}

void write_session_saves_at_once(cabinet_session& s)
{
    // The side thread may be in the middle of a frame, and the boards must not change while they
    // are being saved.
    wait_side_job_idle(s);
    if (end_writes_saves(s))
        write_session_saves(s);
}
