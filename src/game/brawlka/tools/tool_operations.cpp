/*
 * Gives tools a way to act on a board without holding its game state. The board-level calls look
 * the state up through state_of, and a null answer ends them with a neutral result. Where a
 * function of the same name takes the state, the shared pointer is held until that call returns,
 * so the state outlives the work. The last two functions are given the state directly and check
 * the RAM size instead.
 */
#include "game/brawlka/tools/tool_operations.h"

#include "core/board/corvin.h"
#include "game/brawlka/frame/frame_hooks.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/patches/cheats.h"
#include "game/brawlka/patches/rom_patches.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/brawlka/strands/strand_log.h"

#include <cstdio>
#include <memory>

namespace game::bk {

bool put_side_picture(corvin& board, std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                      int32_t height)
{
    if (!state_of(board))
        return false;
    // The state serves only as a test here, since the picture goes to the board itself. When the
    // test fails the pixels have not been moved from.
    return board.put_named_picture(name, std::move(pixels), width, height);
}

bool set_guarded_rom_bytes(corvin& board, int32_t value)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    // Passing the state instead of the board selects the other overload, so this does not call
    // itself.
    return s && set_guarded_rom_bytes(*s, value);
}

void cheats_report(corvin& board, uint32_t mask, uint32_t one_hit, uint32_t clock)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        cheats_report(*s, mask, one_hit, clock);
}

bool toggle_program_byte(corvin& board, bool on)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s && toggle_program_byte(*s, on);
}

void apply_rom_patches(corvin& board)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        apply_rom_patches(*s);
}

int prepare_crc_patches(corvin& board)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s ? prepare_crc_patches(*s) : 0;
}

void set_force_e009_bit(corvin& board, uint32_t value)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        set_force_e009_bit(*s, value);
}

uint32_t ranking_change_count(corvin& board)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s ? s->ranking_changes : 0;
}

bool one_player_ready(corvin& board, bool no_players)
{
    const std::shared_ptr<gameplay_state> s = state_of(board);
    return s && one_player_ready(*s, no_players);
}

void log_strands(const gameplay_state& state)
{
    if (ram_size(state.board) < strand_ram_size)
        return;
    std::fputs(scan_strands(state.board).c_str(), stderr);
}

int player_flag(const gameplay_state& state, int player)
{
    if (player < 0 || player > 1 || ram_size(state.board) < players_ram_size)
        return 0;
    // A byte that cannot be read counts as 0, which gives a clear flag.
    return (ram_u8(state.board, player_state_byte(player)).value_or(0) & player_flag_bit) != 0 ? 1 : 0;
}

}  // namespace game::bk
