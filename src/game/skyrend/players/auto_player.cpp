/*
 * Judges an unattended run from what the board shows on each frame, and creates the player for a
 * scenario name. check returns an error text or an empty string, counts the frames with 3D objects
 * and sets passed at checkpoint_frame; verdict later decides from those counters and last_frame.
 * An unarmed player reports no errors and asks for no frames.
 */
#include "game/skyrend/players/auto_player.h"

#include "core/board/corvin.h"
#include "core/io_board/io_board.h"
#include "game/framework/recorded_players.h"

#include <algorithm>

namespace game::skyrend {

game::input_frame play::scripted_input(int32_t)
{
    game::input_frame f;
    f.analog[0] = 0x80;  // stick centred
    f.analog[1] = 0x80;
    f.analog[2] = 1;  // throttle at rest
    return f;
}

std::string play::check(int32_t frame, corvin& board)
{
    if (!armed)
        return {};
    // Recorded before the tests so that verdict knows how far the run came, even when one of them
    // fails.
    last_frame = frame;
    if (!board.io && !board.io2)
        return "Skyrend script requires the Advanced I/O board ROM";
    if (!board.gxu_low_level)
        return "Skyrend script requires the real GXU program";
    if (!board.gxu_unhandled_ops.empty())
        return "Skyrend script encountered an unhandled GXU call";
    if (board.object_count_3d > 0) {
        ++frames_with_3d;
        // Past frame 700 only the late counter matters, which verdict reads for attract runs.
        if (frame > checkpoint_frame) {
            ++late_frames_with_3d;
            return {};
        }
    }
    // The tests below run on this one frame; if check is not called for it, passed stays false and
    // verdict reports a failure.
    if (frame != checkpoint_frame)
        return {};
    const bool handshake = std::equal(io_handshake_placeholder.begin(), io_handshake_placeholder.end(),
                                      board.io_window.begin() + io_handshake_at);
    if (!handshake)
        return "Skyrend boot did not complete the I/O board handshake";
    if (board.io2 && board.io2->z80.cycles != 0 && board.gxu_cycles() != 0 && frames_with_3d >= sustained_frames) {
        passed = true;
        return {};
    }
    return "Skyrend boot did not reach sustained geometry submission";
}

std::string play::verdict()
{
    if (!armed)
        return {};
    // A boot run is done at the checkpoint; an attract run must also reach frame 7200 with at
    // least 100 late 3D frames.
    if (passed && boot && last_frame >= checkpoint_frame)
        return {};
    if (passed && !boot && last_frame >= attract_frames) {
        if (late_frames_with_3d >= sustained_frames)
            return {};
        return "Skyrend attract run did not sustain geometry submission";
    }
    return "Skyrend script ended before its boot/attract checkpoint";
}

int32_t play::frame_budget() const
{
    if (!armed)
        return 0;
    return boot ? checkpoint_frame : attract_frames;
}

std::unique_ptr<game::auto_play> create_auto_play(std::string_view scenario, unsigned, bool armed)
{
    if (scenario.empty() || scenario == "attract")
        return std::make_unique<play>(false, armed);
    if (scenario == "boot")
        return std::make_unique<play>(true, armed);
    // The recorded players are not given the armed flag.
    if (scenario == "complete")
        return game::load_recorded_player("tests/games/skyrend/recordings/manual-complete-game.inputs", "skyrend",
                                    "Skyrend");
    if (scenario == "recording")
        return game::load_recorded_player("tests/games/skyrend/recordings/manual-playthrough.inputs", "skyrend",
                                          "Skyrend");
    return nullptr;
}

}  // namespace game::skyrend
