/*
 * Works the select screen for the dressed players by rewriting their input ports at frame start,
 * and hands the frame-end and reset hooks to the builder. The cursor byte in RAM picks the button:
 * Left while it is off place 0, Kick once it is there, both timed by the frames since the drive
 * began. In-play bits and player modes decide whether Kick must wait. The forced game flag is set
 * afterwards, whether or not the drive runs.
 */
#include "game/brawlka/frame/frame_hooks.h"

#include "core/board/corvin.h"
#include "game/brawlka/builder/builder.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/state/gameplay_state.h"

#include <optional>

namespace game::bk {

namespace {

constexpr uint8_t released = 0xFF;
constexpr uint8_t kick_bit = 0x02, left_bit = 0x80;
constexpr uint8_t forced_bit = 0x01;

// The select-screen drive: Left for 3 frames of every 8 while the cursor is
// off the first place; Kick for 6 frames at these places of every 40, after
// the wait.
constexpr int64_t left_period = 8, left_frames = 3;
constexpr int64_t kick_period = 40, kick_frames = 6;
constexpr int64_t kick_place[2] = {10, 30};
constexpr int64_t select_wait = 140;

// Keeps the result in 0 to n - 1 for a negative t too, where % alone would give a negative phase:
// modulo(-3, 8) is 5.
int64_t modulo(int64_t t, int64_t n) { return ((t % n) + n) % n; }

// A player's byte, when the RAM is large enough to hold the players'.
std::optional<uint8_t> player_byte(const corvin& board, uint32_t address)
{
    if (ram_size(board) < players_ram_size)
        return std::nullopt;
    return ram_u8(board, address);
}

bool in_play(const corvin& board, int player)
{
    return (player_byte(board, player_state_byte(player)).value_or(0) & player_in_play) != 0;
}

}  // namespace

bool one_player_ready(const gameplay_state& state, bool no_players)
{
    const corvin& board = state.board;
    if (!state.active || !state.logo_seen || ram_size(board) < players_ram_size)
        return false;
    const bool in0 = in_play(board, 0), in1 = in_play(board, 1);
    if (in0 || in1) {
        if (in0 == in1)
            return false;
        return state.player_mode[in0 ? 0 : 1] != 0;
    }
    if (!no_players)
        return false;
    return state.player_mode[0] != 0 || state.player_mode[1] != 0;
}

void begin_frame_players(gameplay_state& state)
{
    corvin& board = state.board;
    if (state.active && state.drive_frame >= 0) {
        const int64_t t = int64_t(board.frame_count) - state.drive_frame;
        for (int p = 0; p < 2; ++p) {
            if (state.player_mode[std::size_t(p)] == 0)
                continue;
            uint8_t& port = board.inputs[std::size_t(p) + 1];
            // A pressed button is a cleared bit, so this drops the player's own input before any
            // Left or Kick goes in.
            port = released;
            if (player_byte(board, player_cursor_byte(p)).value_or(0) != 0 && modulo(t, left_period) < left_frames)
                port &= uint8_t(~left_bit);
        }

        bool skip_wait = one_player_ready(state, false);
        // The wait also goes when either player in play is not dressed.
        if (!skip_wait && ram_size(board) >= players_ram_size) {
            if (in_play(board, 0) && state.player_mode[0] == 0)
                skip_wait = true;
            else if (in_play(board, 1))
                skip_wait = state.player_mode[1] == 0;
        }

        // Counts dressed players, not ports, so a lone dressed player 2 gets place 10.
        int k = 0;
        for (int p = 0; p < 2; ++p) {
            if (state.player_mode[std::size_t(p)] == 0)
                continue;
            const int64_t place = kick_place[k++];
            const int64_t phase = modulo(t, kick_period);
            // An absent cursor never equals 0, so it gives no Kick. With the wait on, t = 150 has
            // phase 30, so the second dressed player can kick before the first, whose phase 10
            // comes at t = 170.
            if (t >= (skip_wait ? 0 : select_wait) && player_byte(board, player_cursor_byte(p)) == uint8_t(0) &&
                phase >= place && phase < place + kick_frames)
                board.inputs[std::size_t(p) + 1] &= uint8_t(~kick_bit);
        }
    }
    if (state.force_e009_bit && ram_size(board) >= flags_ram_size)
        put_ram_u8(board, game_flag_forced, uint8_t(ram_u8(board, game_flag_forced).value_or(0) | forced_bit));
}

void end_of_frame(gameplay_state& state) { builder_end_of_frame(state); }

void reset_builder(gameplay_state& state) { builder_reset(state); }

}  // namespace game::bk
