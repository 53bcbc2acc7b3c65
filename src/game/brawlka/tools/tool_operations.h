#pragma once

// What tools and tests call on a board running Brawlka; nothing in the
// emulation calls these. Each board-level operation first makes sure the
// board runs Brawlka and holds its state, and otherwise answers its neutral
// result (0, -1, false, or does nothing): a board running another game is
// never touched. The machine settings in the EEPROM are in
// machine_settings.h.

#include <cstdint>
#include <string_view>
#include <vector>

class corvin;

namespace game::bk {

class gameplay_state;

// Stores a side picture (0x00RRGGBB pixels, moved in) under a screen name
// ("title", "select"); it is shown beside every screen of that name.
bool put_side_picture(corvin& board, std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                      int32_t height);

// The program patches and cheats on the board's state.
bool set_guarded_rom_bytes(corvin& board, int32_t value);
void cheats_report(corvin& board, uint32_t mask, uint32_t one_hit, uint32_t clock);
bool toggle_program_byte(corvin& board, bool on);
void apply_rom_patches(corvin& board);
int prepare_crc_patches(corvin& board);
void set_force_e009_bit(corvin& board, uint32_t value);

// How often the game's ranking table has changed.
uint32_t ranking_change_count(corvin& board);

// The frame-start driver's test of one player alone at the select screen.
bool one_player_ready(corvin& board, bool no_players);

// State-level operations.

// The strand log on standard error, when the RAM holds the game's 64 KiB.
void log_strands(const gameplay_state& state);
// Bit 4 of a player's (0 or 1) state byte; 0 when the RAM is too short.
int player_flag(const gameplay_state& state, int player);

}  // namespace game::bk
