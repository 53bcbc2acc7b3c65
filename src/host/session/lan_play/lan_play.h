#pragma once

// LAN play in a multi-cabinet session: one computer per cabinet, cabinet 0
// of this session being its seat in a linked race over the LAN.
//
// `lan_play` is the LAN state the session keeps beside `cabinet_session`:
// the LAN session and link, the game's fingerprint, the requests the LAN
// page raises, the name editor and what the loop remembers between passes.
// `attach_lan_play` hands the cabinet operations their LAN hooks
// (`cabinet_session::lan`); the loop calls `lan_pass_steps` at the start of
// every pass, or the single steps in that order.

#include "host/session/cabinets/cabinet_session.h"
#include "host/network/lan_race/lan_link.h"
#include "host/network/lan_race/lan_session.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

union SDL_Event;

// The records a board held after one link exchange (see `link_trace_lines`).
struct link_trace_exchange {
    uint64_t number = 0;  // the exchange; 0: none
    unsigned cabinet = 0;
    unsigned count = 0;
    std::array<uint64_t, 4> records{};
};
link_trace_exchange trace_exchange(const corvin::link& link);

// The name editor's state (it lives from `edit_lan_name` to save or cancel).
struct lan_name_editor {
    std::string text;
    bool editing = false;
    bool replace = false;  // the first typed text replaces the whole name
    bool error = false;    // the last typing was refused: saving waits for a good one
    std::string message;
};

// The step the command line's player (`--link-player`) waits to take next,
// kept from pass to pass until it is taken or no longer wanted: a step that
// the readiness check or a menu holds back is still there when they let it
// go ahead.
enum class link_step : uint8_t {
    none,
    host,        // player 1: open a room
    start,       // player 1: start the race once player 2 is ready in its room
    search,      // player 2: search for an open room
    join,        // player 2: join the open room with the lowest id
    race,        // player 2: in player 1's room, the race that player 1 starts
    look_again,  // player 2: alone in the room passed to it, search for player 1's next room
};
struct link_wait {
    link_step step = link_step::none;
    // It goes ahead beneath the LAN page that the end of a race (or a start
    // this computer refused as busy) opened, which nobody chose to open, and
    // so do the steps after it, also after one that failed by itself; any
    // other open menu holds it back. Dropped once that menu closes, a race
    // starts, or the user does anything on the menu: a key, button or click
    // it takes (`menu_ui::presses` no longer `page_presses`), on any page.
    bool beneath_page = false;
    uint64_t page_presses = 0;  // the menu's presses when that page opened
    // The step whose refusal by the readiness check has been told.
    link_step refusal_told = link_step::none;
};

// Where this computer's room came from. The command line's player 2 keeps
// only a room the user made on the page: one that passed to it because its
// host went, or that the end of its race opened again, has nobody to join
// it, as player 1 only hosts.
enum class lan_room_origin : uint8_t {
    none,
    made,      // created on the page (or by player 1's own hosting)
    reopened,  // opened again as a race ended or a start was refused
    joined,    // another's room, joined: this computer's own once its host went
};

struct lan_play {
    lan_session session;
    lan_link link;
    uint32_t fingerprint = 0;

    // Raised by the LAN page, taken by the loop.
    bool reset_request = false;  // "Leave room" / "Cancel": end the race and close LAN
    bool start_request = false;  // the host's "Start linked race"
    bool open_page_request = false;

    lan_name_editor name_editor;
    // The number the default name ends with (0..9999).
    std::function<uint32_t()> random = nullptr;

    // The command line's linked play (`--link-player`): 1 hosts a room and
    // starts once a second ready computer is in it, 2 searches and joins the
    // room with the lowest id that is not playing (rooms found on one search
    // are taken in that order, not in the order they answered); 0 leaves LAN
    // to the page. A room that refuses the join (full, or playing) ends the
    // automatic join: the refusal's word is shown once and the cabinet plays
    // on alone. Player 2 left alone in a room (player 1 left) searches
    // again, so that player 1's next room finds it, and joins it with the
    // menu closed or beneath the LAN page that the end of its race opened;
    // player 1, whose race ended when player 2 left, starts the next race
    // beneath that page, once player 2 is back in its room. A join that
    // fails by itself there (the room gives no answer, or its host goes
    // before the race) is nobody's choice: player 2 looks again and joins
    // the next room beneath the page too. Anything the user does on that
    // menu, or a menu opened by hand, holds either back until it closes. While
    // the readiness check refuses a step (a play style or Live Monitor
    // chosen in the menu on either computer), one line says why, once for
    // each step, and the step waits; once the check passes again, the line
    // that tells what the cabinet waits for comes again and the race starts
    // by itself. A start that crossed the switch and was refused ends as a
    // race does: the room open again and the LAN page over it, beneath
    // which the players go on by themselves.
    int link_player = 0;
    link_wait link_next;  // the step it waits to take
    lan_room_origin room_origin = lan_room_origin::none;
    bool link_joining = false;  // the automatic join is waiting for the room's answer
    bool link_told = false;     // the automatic hosting or search has been told once

    // What the loop remembers between passes.
    int last_participants = 0;
    bool was_held = false;  // the race was paused or counting down at the last pass
    std::string last_notice;
    uint64_t last_page_ms = 0;

    // CV_LINK_TRACE's file: one line for each link exchange of a linked
    // frame (null: no trace), and the last exchange, whose line waits for
    // the next one.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> link_trace{nullptr, &std::fclose};
    link_trace_exchange trace_last;

    int max_players() const { return session.config.max_players == 0 ? 4 : int(session.config.max_players); }
    bool two_player_wording() const { return session.config.max_players == 2; }
};

// Wires the LAN state into the session: the game's LAN configuration and
// fingerprint, and the hooks of `cabinet_session::lan`. With CV_LINK_TRACE
// naming a file, every link exchange of a linked frame writes a line to it
// (see `link_trace_line`). CV_LAN_BROADCAST, when set, is the IPv4 address
// (dotted, such as 127.255.255.255) the room's advertisements go to in place
// of 255.255.255.255; false, after a line saying so, when it is no such
// address (the session then does not start: a test that meant to keep its
// datagrams on the machine must not send them to the network).
bool attach_lan_play(cabinet_session& s, lan_play& lan);

// CV_LAN_BROADCAST's value as an IPv4 address (first octet in the top byte);
// false for anything but four dotted decimal numbers of 0..255.
bool parse_lan_broadcast(const char* text, uint32_t& ipv4);

// The "status" event's LAN line, "" while no LAN context is open or it is
// idle.
std::string lan_status_line(cabinet_session& s, lan_play& lan);

// The trace of a linked race: for every exchange, each cabinet's record as
// that cabinet put it into the exchange, as this board holds it, so that
// the traces of all the race's computers agree line for line while their
// boards are in lock step. After its exchange n a board holds the records
// of exchange n of itself and of the cabinets before it, and of exchange
// n - 1 of those after it (`lan_link`); the line of exchange n is therefore
// written at exchange n + 1, once the later records have come. Lines:
//   "link race: cabinet C of K"                (at a race's first exchange)
//   "link exchange N records H1 .. HK"         (a 64-bit FNV-1a hash of each
//                                               cabinet's 452-byte record)
// The last exchange of a race has no line.
//
// `trace_exchange` takes what a board holds after an exchange;
// `link_trace_lines` gives the lines that `next` completes after `last`.
std::string link_trace_lines(const link_trace_exchange& last, const link_trace_exchange& next);

// ---------------------------------------------------------------------------
// Starting and ending a linked race (lan_race_start.cpp)
// ---------------------------------------------------------------------------

// Checks the start packet and restarts cabinet 0 as this computer's cabinet
// of the linked race; false with the status text.
bool begin_lan_race(cabinet_session& s, lan_play& lan, std::span<const uint8_t> packet);
// Back to a standalone cabinet 0, closing LAN or opening a room again;
// false when that failed.
bool end_lan_race(cabinet_session& s, lan_play& lan, bool close_lan);

// ---------------------------------------------------------------------------
// The LAN page and the player name (lan_page.cpp, lan_name.cpp)
// ---------------------------------------------------------------------------

menu_page lan_page(cabinet_session& s, lan_play& lan);
// PC play, one local player, no Live Monitor, the game at a join point;
// false after the toast that says which.
bool lan_ready(cabinet_session& s);
// The first three of those: "" when they hold, else the toast's text.
std::string lan_play_style_problem(const cabinet_session& s);
void create_lan_room(cabinet_session& s, lan_play& lan);
void find_lan_rooms(cabinet_session& s, lan_play& lan);
void join_lan_room(cabinet_session& s, lan_play& lan, const lan_room_entry& room);
void stop_lan_search(lan_play& lan);
// The member's label on the page: its name and " (you)", " (ready)",
// " (busy)" or " (waiting)".
std::string lan_member_label(const lan_roster_entry& member);

bool ensure_lan_name(cabinet_session& s, lan_play& lan);
void edit_lan_name(cabinet_session& s, lan_play& lan);
// One event of the name's text input; true when the editor is done.
bool lan_name_keys(cabinet_session& s, lan_play& lan, const SDL_Event& event);

// The editor's rules without the session: typed text, Backspace, and the
// check before saving ("" when the text may be saved, else the message).
void lan_name_type(lan_name_editor& editor, std::string_view typed);
void lan_name_backspace(lan_name_editor& editor);
std::string lan_name_save_problem(const lan_name_editor& editor);

// ---------------------------------------------------------------------------
// The LAN steps of a pass of the session loop (lan_steps.cpp)
// ---------------------------------------------------------------------------

// This machine's readiness to the room: 1 while cabinet 0's game is at a
// join point and no linked race runs (and, for the command line's player,
// its readiness check passes).
void lan_step_status(cabinet_session& s, lan_play& lan);
void lan_step_pump(cabinet_session& s, lan_play& lan);
// The page's Leave request; false: the session ends with result 1.
bool lan_step_reset(cabinet_session& s, lan_play& lan);
// The host's Start: the start packet when the room may start, else the
// status text that says why not.
void lan_step_start_request(cabinet_session& s, lan_play& lan);
// A start that arrived; false: the session ends with result 1.
bool lan_step_take_start(cabinet_session& s, lan_play& lan);
// The exchange of a pass, the participants' toast and the notice; false:
// the session ends with result 1.
bool lan_step_exchange_and_notice(cabinet_session& s, lan_play& lan);
// Every 250 ms: the LAN page rebuilt in place when it is on top.
void lan_step_refresh_page(cabinet_session& s, lan_play& lan);
// While the race is paused or counts down the session and its sound are
// paused; each change restarts the pacer and empties the sound stream.
void lan_step_hold(cabinet_session& s, lan_play& lan);
// The command line's linked play, done as a player would on the page.
void lan_step_link_player(cabinet_session& s, lan_play& lan);
// `--link-port N`: the room on port N, the search on port N - 1.
void apply_link_port(lan_config& config, int port);
// All of the above in order; false: the session ends with result 1.
bool lan_pass_steps(cabinet_session& s, lan_play& lan);
// The notice the pass shows (without the status text).
std::string lan_notice(cabinet_session& s, lan_play& lan);
