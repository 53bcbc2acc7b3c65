#pragma once

// The parts of a multi-cabinet session's spine that need no window: the
// game's refusal, the fingerprint its LAN peers compare, making and booting
// the first cabinets, the players' records, what the session does when its
// menu opens and closes, the periodic settings writes, and what it writes
// and reports at its end. The windowed session calls these in its order.

#include "host/session/cabinets/cabinet_session.h"

#include <cstdint>
#include <string>

// The build tag the fingerprint ends with: every computer of a LAN room
// must run the same game on the same build.
inline constexpr char session_fingerprint_tag[] = "kv-complete-v0.5.1 2c40f77";
// The periodic saves: every 60 s of the session.
inline constexpr uint64_t session_autosave_ns = 60'000'000'000ull;

// FNV-1a over the main program, the coprocessor tables and data, the
// polygons, the sound program, both sample ROMs and the I/O board's
// program, then the build tag.
uint32_t session_fingerprint(const corvin::regions& regions);

// Whether the game's host offers local multiplayer; false (after the
// message naming the game) when it does not: the session then ends with 2.
bool session_supported(const game_host& host, const std::string& title);

// Makes cabinets 0..count-1, links two of them, hands the others cabinet
// 0's shared settings and boots every board together (again when a host
// changed its EEPROM after the boot; once more in the Arcade play style);
// false after the message.
bool start_session_cabinets(cabinet_session& s, int count);
// Brings up the link and the Live Monitor the settings ask for, booting the
// monitor with the players; false after the message.
bool start_session_link(cabinet_session& s);

// The players' records: player 1 takes cabinet 0's bindings, the others
// their "two-cabinets/<n>/settings.ini" over their defaults (a running
// cabinet's own bindings win); slots the game does not allow get no pad.
void set_up_player_slots(cabinet_session& s);

// The menu opened or closed: the LAN master pauses or resumes its race,
// a local session pauses and its sound with it.
void session_menu_opened(cabinet_session& s);
// The menu closed: the Live Monitor, the hosts' pending settings and the
// requests the pages raised are acted on (a reset when any needs one);
// false when the session cannot go on.
bool session_menu_closed(cabinet_session& s);

// The periodic work of a pass: every 60 s every cabinet's saves are queued,
// and while the menu is closed the settings of every cabinet marked dirty
// are written. Nothing in an automated run.
void session_periodic_saves(cabinet_session& s, uint64_t now_ns);
void write_dirty_settings(cabinet_session& s);

// The end-of-session line: frames, players, the first two cabinets' link
// exchanges and the frames completed early.
std::string session_summary(cabinet_session& s);
// A normal end: the summary, then the saves unless an automated run; the
// session's result (0, or 1 when the saves could not be written).
int end_session(cabinet_session& s);
// The saves of a normal end alone, once the side thread is idle, for a
// session that cannot end in order (its display went away): no summary, no
// start again, nothing released.
void write_session_saves_at_once(cabinet_session& s);
