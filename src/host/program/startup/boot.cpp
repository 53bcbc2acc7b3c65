/*
 * Resets the board, clears its boot flag and, in PC play style, runs the game with drawing off
 * until the host reports the boot complete or the frame limit is reached.
 */
#include "host/program/startup/boot.h"

#include "core/board/corvin.h"
#include "core/game_api/records.h"
#include "host/games/game_host/game_host.h"

#include <cstring>

int boot_game(corvin& board, game_host& host, bool pc_play_style)
{
    board.reset();
    const game::profile* profile = board.profile;
    const bool has_boot_flag = profile && profile->boot_flag_offset.has_value();
    if (has_boot_flag && *profile->boot_flag_offset + 4 <= board.work_ram.size())
        std::memset(board.work_ram.data() + *profile->boot_flag_offset, 0, 4);

    int frames = 0;
    if (pc_play_style) {
        board.draw_frames = false;
        // Without a boot flag there is nothing to wait for, so no frame runs and the count stays
        // 0.
        while (frames < fast_boot_frame_limit && has_boot_flag && !host.boot_complete(board)) {
            board.run_frame();
            ++frames;
        }
        host.after_fast_boot();
        board.draw_frames = true;
        board.audio.clear();  // nobody heard the boot
    }
    return frames;
}
