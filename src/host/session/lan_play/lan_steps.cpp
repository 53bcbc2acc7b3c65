// The LAN steps at the start of every pass of the session loop.

#include "host/session/lan_play/lan_play.h"

#include "core/link/link.h"
#include "host/session/cabinets/session_spine.h"
#include "host/network/lan_race/race_packets.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/system/platform/audio_output.h"
#include "host/system/environment/environment.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t page_refresh_ms = 250;
constexpr const char* broadcast_variable = "CV_LAN_BROADCAST";

corvin::link* board_link(cabinet_session& s) { return s.slots[0] ? s.slots[0]->board.link_board.get() : nullptr; }

// A failed step: back to a standalone cabinet with an open room; false when
// even that failed.
bool recover(cabinet_session& s, lan_play& lan) { return end_lan_race(s, lan, false); }

// The words of a step in the line that says why it waits.
const char* link_step_words(link_step step)
{
    switch (step) {
    case link_step::host: return "hosting a room";
    case link_step::start: return "starting the race";
    case link_step::search: return "looking for a room";
    case link_step::join: return "joining a room";
    case link_step::race: return "joining the race";
    case link_step::look_again: return "looking for player 1's next room";
    case link_step::none: break;
    }
    return "waiting";
}

// Whether the readiness check refuses the command line's next step: a play
// style or Live Monitor chosen in the menu since the start. One line says
// so, with the reason, once for each step, and nothing says that the race
// starts; once the check passes again, the line that tells what the
// cabinet waits for comes again.
bool link_player_refused(cabinet_session& s, lan_play& lan)
{
    link_wait& next = lan.link_next;
    const std::string problem = lan_play_style_problem(s);
    if (problem.empty()) {
        if (next.refusal_told != link_step::none)
            lan.link_told = false;
        next.refusal_told = link_step::none;
        return false;
    }
    if (next.refusal_told != next.step) {
        next.refusal_told = next.step;
        s.menu().show_toast(problem, 4);
        std::fprintf(stderr, "LAN: not %s: %s\n", link_step_words(next.step), problem.c_str());
    }
    return true;
}

// The step that the LAN state leaves the command line's player waiting to
// take.
link_step next_link_step(int player, int state, bool own_room, lan_room_origin origin)
{
    if (player == 1) {
        if (state == lan_idle)
            return link_step::host;
        return state == lan_in_room && own_room ? link_step::start : link_step::none;
    }
    if (state == lan_idle)
        return link_step::search;
    if (state == lan_searching || state == lan_joining)
        return link_step::join;
    if (!own_room)
        return link_step::race;
    // A room of its own: player 1's room that passed to it when player 1
    // left (also in the very pass its join was answered), or one its race's
    // end opened, where it would wait for a join that player 1, which only
    // hosts, never makes. A room the user made on the page stays its own.
    return origin == lan_room_origin::made ? link_step::none : link_step::look_again;
}

// Nothing shows that the cabinet waits for another computer: one line
// says what it does and on which port, once (again after a refusal).
void tell_link_player_wait(lan_play& lan)
{
    if (!lan.link_told)
        std::fprintf(stderr,
                     lan.link_player == 1
                         ? "LAN: hosting a room on port %u; the race starts once player 2 has joined\n"
                         : "LAN: looking for an open room on port %u; the race starts once one is found\n",
                     unsigned(lan_room_port(lan.session.config)));
    lan.link_told = true;
}

}  // namespace

link_trace_exchange trace_exchange(const corvin::link& link)
{
    using l = corvin::link;
    link_trace_exchange e;
    e.number = link.exchanges;
    e.cabinet = link.link_ram[l::cabinet_byte];
    e.count = std::min<unsigned>(link.link_ram[l::count_byte], l::max_cabinets);
    for (unsigned i = 0; i < e.count; ++i) {
        uint64_t hash = 0xCBF29CE484222325ull;
        const std::size_t from = l::records_offset + l::record_size * i;
        for (std::size_t b = from; b < from + l::record_size; ++b)
            hash = (hash ^ link.link_ram[b]) * 0x100000001B3ull;
        e.records[i] = hash;
    }
    return e;
}

std::string link_trace_lines(const link_trace_exchange& last, const link_trace_exchange& next)
{
    char text[64];
    std::string lines;
    if (next.number == 1) {
        std::snprintf(text, sizeof text, "link race: cabinet %u of %u\n", next.cabinet, next.count);
        lines = text;
    }
    if (last.number == 0 || next.number != last.number + 1 || next.cabinet != last.cabinet || next.count != last.count)
        return lines;
    std::snprintf(text, sizeof text, "link exchange %llu records", static_cast<unsigned long long>(last.number));
    lines += text;
    for (unsigned i = 0; i < last.count; ++i) {
        // A later cabinet's record of that exchange came with this one.
        const uint64_t record = i + 1 > last.cabinet ? next.records[i] : last.records[i];
        std::snprintf(text, sizeof text, " %016llx", static_cast<unsigned long long>(record));
        lines += text;
    }
    return lines + "\n";
}

bool parse_lan_broadcast(const char* text, uint32_t& ipv4)
{
    // inet_pton takes exactly four dotted decimal numbers of 0..255 (no
    // octal, no hex, no shortened forms, no spaces).
    in_addr address{};
    if (!text || std::strlen(text) > 15 || inet_pton(AF_INET, text, &address) != 1)
        return false;
    ipv4 = ntohl(address.s_addr);
    return true;
}

bool attach_lan_play(cabinet_session& s, lan_play& lan)
{
    if (const char* text = std::getenv(broadcast_variable)) {
        if (!parse_lan_broadcast(text, lan.session.broadcast_ipv4)) {
            std::fprintf(stderr, "LAN: %s must be an IPv4 address such as 127.255.255.255, not \"%.64s\"\n",
                         broadcast_variable, text);
            return false;
        }
    }
    lan.session.config = s.first_host().lan_config();
    lan.fingerprint = session_fingerprint(s.regions);
    if (const char* path = std::getenv(env::var::link_trace); path && *path && !lan.link_trace) {
        lan.link_trace.reset(std::fopen(path, "w"));
        if (!lan.link_trace)
            std::fprintf(stderr, "LAN: cannot write the link trace %s\n", path);
    }

    session_lan& h = s.lan;
    h.state = [&lan] { return lan.session.state(); };
    h.step_board = [&lan](corvin& board) {
        corvin::link* link = board.link_board.get();
        const uint64_t before = link ? link->exchanges : 0;
        lan.link.step_board(link);
        if (lan.link_trace && link && link->exchanges != before) {
            const link_trace_exchange next = trace_exchange(*link);
            const std::string lines = link_trace_lines(lan.trace_last, next);
            lan.trace_last = next;
            std::fputs(lines.c_str(), lan.link_trace.get());
            std::fflush(lan.link_trace.get());
        }
    };
    h.all_ready = [&lan](const corvin& board) { return lan.link.all_ready(board.link_board.get()); };
    h.exchange = [&lan](uint64_t now_ms, corvin& board) {
        return lan.link.exchange(lan.session, now_ms, board.link_board.get());
    };
    h.end_race = [&s, &lan](bool close) { return end_lan_race(s, lan, close); };
    h.running_and_held = [&lan] { return lan.link.held(); };
    h.set_paused = [&lan](bool paused, uint64_t now_ms) { lan.link.set_paused(paused, now_ms); };
    h.status_line = [&s, &lan] { return lan_status_line(s, lan); };
    return true;
}

std::string lan_status_line(cabinet_session& s, lan_play& lan)
{
    if (lan.session.state() == lan_idle || !s.slots[0])
        return "";
    session_cabinet& first = *s.slots[0];
    const cabinet_status st = first.host->link_status(first.board);
    const corvin::link* link = first.board.link_board.get();
    const lan_link& l = lan.link;
    const bool held = l.active() && l.held();
    const int countdown = l.active() && l.phase >= lan_phase_three && l.phase <= lan_phase_one ? 5 - int(l.phase) : 0;
    char line[320];
    std::snprintf(line, sizeof line,
                  "LAN: status cabinet=%d running=%d ticks=%llu phase=%02x participants=%u menu=%d frame=%llu ready=%d "
                  "paused=%d countdown=%d racers=%d\n",
                  int(l.own_cabinet), int(l.active() && l.running),
                  static_cast<unsigned long long>(link ? link->exchanges : 0), unsigned(st.scene),
                  unsigned(st.participants), int(s.menu_state.menu && s.menu().is_open()),
                  static_cast<unsigned long long>(s.frames), int(first.host->at_join_point()), int(held), countdown,
                  l.active() ? l.live_count() : 0);
    return line;
}

void lan_step_status(cabinet_session& s, lan_play& lan)
{
    if (!lan.session.context)
        return;
    // The command line's player is busy while its own readiness check
    // refuses a race (a style or monitor switched in the menu): player 1
    // then sends no start that this computer would have to refuse.
    const bool refused = lan.link_player != 0 && !lan_play_style_problem(s).empty();
    const bool ready = !lan.link.active() && s.first_host().at_join_point() && !refused;
    lan_set_status(lan.session.context, ready ? 1 : 0);
}

void lan_step_pump(cabinet_session& s, lan_play& lan) { lan.session.pump(s.now_ms()); }

bool lan_step_reset(cabinet_session& s, lan_play& lan)
{
    if (!lan.reset_request)
        return true;
    lan.reset_request = false;
    return end_lan_race(s, lan, true);
}

void lan_step_start_request(cabinet_session& s, lan_play& lan)
{
    if (!lan.start_request)
        return;
    lan.start_request = false;
    const std::vector<lan_roster_entry> room = lan.session.roster(false);
    const std::vector<uint8_t> settings = s.first_host().lan_shared_settings();
    bool ready = room.size() >= 2 && int(room.size()) <= lan.max_players() && !settings.empty();
    for (const lan_roster_entry& m : room)
        ready = ready && (m.is_self || m.heard) && m.status == 1;
    if (!ready) {
        lan.session.set_status(lan.two_player_wording()
                                   ? "Two ready players are needed. Finish any local games first."
                                   : "Two to four ready racers are needed. Finish any local races first.");
        return;
    }
    const std::vector<uint8_t> packet = build_lan_start(lan.fingerprint, uint32_t(s.now_ns()), settings);
    lan.session.set_status("");
    if (packet.empty()) {
        lan.session.set_status("Cannot start this LAN session.");
        return;
    }
    lan.session.start(packet);
}

bool lan_step_take_start(cabinet_session& s, lan_play& lan)
{
    if (!lan.session.context)
        return true;
    uint8_t packet[lan_max_settings];
    size_t length = 0;
    if (!lan_take_start(lan.session.context, packet, &length, nullptr))
        return true;
    if (begin_lan_race(s, lan, {packet, length}))
        return true;
    return recover(s, lan);
}

std::string lan_notice(cabinet_session& s, lan_play& lan)
{
    if (!lan.link.active())
        return lan.session.is_playing() ? "LAN room - open LAN in the menu to start or leave" : "";
    if (lan.link.running && lan.link.phase == lan_phase_paused)
        return "LAN: paused by host";
    if (lan.link.running && lan.link.phase >= lan_phase_three)
        return "LAN: resuming in " + std::to_string(5 - int(lan.link.phase)) + "...";
    if (s.first_host().boot_complete(s.slots[0]->board))
        return lan.two_player_wording() ? "LAN linked game - host controls pause"
                                        : "LAN linked race - host controls pause";
    return "LAN: preparing cabinets...";
}

bool lan_step_exchange_and_notice(cabinet_session& s, lan_play& lan)
{
    if (lan.link.active()) {
        if (!lan.link.exchange(lan.session, s.now_ms(), board_link(s)) && !recover(s, lan))
            return false;
        if (lan.link.active()) {
            const int participants = lan.link.live_count();
            if (participants < lan.last_participants && lan.last_participants != 0)
                s.menu().show_toast("A player disconnected. " + std::to_string(participants) + " players remain.", 8);
            lan.last_participants = participants;
        }
    }
    std::string notice = lan_notice(s, lan);
    const bool has_status = !lan.session.status.empty();
    if (has_status)
        notice += (notice.empty() ? "" : "\n") + lan.session.status;
    if (notice != lan.last_notice) {
        lan.last_notice = notice;
        if (lan.link.active())
            std::fprintf(stderr, "%s\n", notice.c_str());
        if (!notice.empty())
            s.menu().show_toast(notice, has_status ? 8 : 4);
    }
    return true;
}

void lan_step_refresh_page(cabinet_session& s, lan_play& lan)
{
    const uint64_t now = s.now_ms();
    if (now - lan.last_page_ms < page_refresh_ms)
        return;
    lan.last_page_ms = now;
    s.menu().refresh_page(lan_page(s, lan));
}

void lan_step_hold(cabinet_session& s, lan_play& lan)
{
    const bool held = lan.link.active() && lan.link.held();
    if (held == lan.was_held)
        return;
    lan.was_held = held;
    s.paused = held;
    if (s.audio)
        s.audio->set_paused(held);
    s.reset_pacer();
    s.clear_audio();
}

void apply_link_port(lan_config& config, int port)
{
    config.room_port = uint16_t(port);
    config.discovery_port = uint16_t(port - 1);
}

void lan_step_link_player(cabinet_session& s, lan_play& lan)
{
    if (lan.link_player == 0)
        return;
    link_wait& next = lan.link_next;
    const int state = lan.session.state();
    const bool own_room = (state == lan_in_room || state == lan_playing) && lan_is_host(lan.session.context);
    next.step = next_link_step(lan.link_player, state, own_room, lan.room_origin);
    // Going ahead beneath the page that nobody opened holds for every step
    // that follows, also after a step that failed by itself (a room that
    // gave no answer, or whose host went away before the race): nobody
    // chose that. Anything the user does on the menu (Back included, on any
    // page), a race, or the menu closed end it, and a menu opened by hand
    // later holds the steps back as any menu does.
    if (lan.link.active() || !s.menu().is_open() || s.menu().presses() != next.page_presses)
        next.beneath_page = false;
    if (lan.link.active() || !s.first_host().at_join_point())
        return;
    // Player 2 left alone looks for player 1's next room whatever menu is
    // open (the join then waits for the menu), once its readiness check
    // lets it: until then it stays in its room, and the look waits.
    if (next.step == link_step::look_again) {
        if (lan.session.roster(false).size() > 1 || link_player_refused(s, lan))
            return;
        std::fprintf(stderr, "LAN: player 1's room has gone; looking for an open room again\n");
        find_lan_rooms(s, lan);
        // A search that could not start says why on the page; it is not
        // tried again every pass.
        if (lan.session.state() != lan_searching)
            next.step = link_step::none;
        return;
    }
    if (s.menu().is_open() && !next.beneath_page)
        return;
    switch (next.step) {
    case link_step::host:
    case link_step::search: {
        // A room that refused this computer would refuse it again: the
        // automatic join ends with the refusal's word, shown once.
        const bool refused = lan.session.status == std::string("LAN: ") + lan_word_room_full ||
                             lan.session.status == std::string("LAN: ") + lan_word_room_playing;
        if (lan.link_joining && refused) {
            lan.link_joining = false;
            lan.link_player = 0;
            next = {};
            std::fprintf(stderr, "LAN: the room refused this computer; playing on alone\n");
            return;
        }
        lan.link_joining = false;
        if (link_player_refused(s, lan))
            return;
        tell_link_player_wait(lan);
        if (lan.link_player == 1)
            create_lan_room(s, lan);
        else
            find_lan_rooms(s, lan);
        return;
    }
    case link_step::join: {
        if (state != lan_searching)
            return;  // the room's answer comes
        lan_room_entry found[8];
        const int n = lan_rooms(lan.session.context, found);
        const lan_room_entry* first = nullptr;
        for (int i = 0; i < n; ++i)
            if (!found[i].playing && (!first || found[i].room_id < first->room_id))
                first = &found[i];
        if (first && !link_player_refused(s, lan)) {
            join_lan_room(s, lan, *first);
            lan.link_joining = lan.session.state() == lan_joining;
        }
        return;
    }
    case link_step::start: {
        // A start that this computer's own readiness check refuses would
        // end in a race that no computer can set up: it waits, the room
        // open, until the check passes again.
        if (link_player_refused(s, lan))
            return;
        tell_link_player_wait(lan);
        const std::vector<lan_roster_entry> room = lan.session.roster(false);
        bool ready = room.size() >= 2;
        for (const lan_roster_entry& m : room)
            ready = ready && m.heard && m.status == 1;
        if (ready)
            lan.start_request = true;
        return;
    }
    case link_step::race:
        // Player 2 in player 1's room says why it holds the race back.
        if (state == lan_in_room)
            link_player_refused(s, lan);
        return;
    case link_step::look_again:
    case link_step::none:
        return;
    }
}

bool lan_pass_steps(cabinet_session& s, lan_play& lan)
{
    // The root page's LAN row asks for the page once the menu has closed.
    if (s.menu_state.lan_request && !s.menu().is_open()) {
        s.menu_state.lan_request = false;
        s.menu().open(cabinet_root_page(s.menu_state));
        s.menu().push_page(lan_page(s, lan));
    }
    lan_step_status(s, lan);
    lan_step_pump(s, lan);
    if (!lan_step_reset(s, lan))
        return false;
    lan_step_link_player(s, lan);
    lan_step_start_request(s, lan);
    if (!lan_step_take_start(s, lan))
        return false;
    if (!lan_step_exchange_and_notice(s, lan))
        return false;
    lan_step_hold(s, lan);
    lan_step_refresh_page(s, lan);
    return true;
}
