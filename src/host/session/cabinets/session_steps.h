#pragma once

// Steps the cabinet operations share (this room's own).

struct cabinet_session;
struct session_cabinet;
class corvin;

// The board reset with the CPU's native code bound again and the game's
// boot flag cleared, so that the boot can be watched from its start.
void restart_board(cabinet_session& s, session_cabinet& c);

// The game's boot-flag word in work RAM cleared (when the game names one).
void clear_boot_flag(corvin& board);

// The board's three input ports released (all ones: nothing pressed).
void release_inputs(corvin& board);

// Every board booted together and, when a host changed its EEPROM after the
// boot, booted together once more; false after the failing boot's message.
bool boot_together_twice_if_asked(cabinet_session& s, const char* first_failure, const char* second_failure);
