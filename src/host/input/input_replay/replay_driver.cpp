/*
 * Replays a recording on the board without drawing, then hands the machine to the player in the
 * state it reached. Each frame's input is applied before the shell runs it; afterwards the RAM
 * hash, and for a credits preview the ending's marker bytes, must match. Every failure returns
 * before the handover, so manual play starts only from an accepted state. A recorder, if given, is
 * primed with the replayed frames and continues from there.
 */
#include "host/input/input_replay/replay_driver.h"

#include "core/board/corvin.h"
#include "game/framework/cheats.h"

#include <cstdio>
#include <cstdlib>

namespace input_replay {

namespace {

// The title and the cancel request are handled before frames 1, 121, 241 and so on, not on each
// frame.
constexpr std::size_t events_every = 120;

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Puts recorded frame j into the board; empty when it fits the game.
std::string apply_frame(corvin& board, const game::input_frame& frame)
{
    if (std::string_view refused = game::accept_cheats(board.gameplay, frame.cheats); !refused.empty())
        return std::string(refused);
    // A negative value means the channel was absent when recording, so the board is not asked to
    // set it. A value the board cannot take stops the replay.
    for (std::size_t c = 0; c < frame.analog.size(); ++c)
        if (frame.analog[c] >= 0 && !board.set_analog_input(uint32_t(c), uint8_t(frame.analog[c])))
            return "replay uses unavailable analog channel " + std::to_string(c);
    // Undoes frame_of's inversion: a stored 0x01 becomes 0xFE on the active-low port.
    for (std::size_t i = 0; i < game::input_port_count; ++i)
        board.inputs[i] = uint8_t(~frame.buttons[i]);
    return {};
}

}  // namespace

void replay_shell::run_frame(corvin& board)
{
    // The frame's audio is discarded straight away, so the replay's sound does not carry over to
    // manual play.
    board.run_frame();
    board.audio.clear();
}

bool run_input_replay(replay_run& run)
{
    corvin& board = run.board;
    replay_shell& shell = run.shell;
    const std::size_t count = run.replayed.frames.size();

    shell.set_title("NBX: replaying inputs to manual handoff...");
    const uint64_t started = shell.now_ns();
    board.draw_frames = false;  // replayed frames are never shown

    for (std::size_t j = 1; j <= count; ++j) {
        if ((j - 1) % events_every == 0) {
            shell.set_title("NBX: replaying inputs " + std::to_string(j - 1) + "/" + std::to_string(count) +
                            " (Esc cancels)");
            if (shell.cancel_requested()) {
                std::fprintf(stderr, "input replay: cancelled\n");
                return false;
            }
        }
        const std::string error = apply_frame(board, run.replayed.frames[j - 1]);
        if (!error.empty()) {
            std::fprintf(stderr, "input replay frame %zu: %s\n", j, error.c_str());
            return false;
        }
        shell.run_frame(board);
    }

    const uint64_t hash = ram_hash(board);
    // The stored hash describes the state after the recording's last frame, so a limited run has
    // nothing to compare it with.
    if (!run.limited && hash != run.replayed.ram_hash) {
        const std::string text =
            "Input replay diverged before handoff; refusing manual play. Expected RAM hash " +
            hex(run.replayed.ram_hash) + ", got " + hex(hash);
        std::fprintf(stderr, "%s\n", text.c_str());
        shell.show_error(run.game_title, text);
        return false;
    }

    if (run.credits_preview) {
        // A matching hash shows that the replay is faithful, not that the recording got as far as
        // the ending, hence this separate test.
        if (board.read8(ending_scene_address) != ending_scene[0] ||
            board.read8(ending_scene_address + 1) != ending_scene[1]) {
            shell.show_error(run.game_title, "Credits preview: the verified recording did not reach the ending.");
            std::fprintf(stderr, "credits preview: ending sequence missing\n");
            return false;
        }
        shell.start_credits_preview();
    }

    // Nothing was drawn during the replay, so the picture is brought up to date before the player
    // takes over.
    board.draw_frames = true;
    board.update_screen();
    board.clear_logic_frames();
    // The variable only has to exist: even an empty value starts play unpaused.
    const bool paused = std::getenv("CV_REPLAY_PLAY") == nullptr;
    board.inputs = {0xFF, 0xFF, 0xFF};  // nothing pressed until the player's first frame
    shell.hand_over(paused);
    shell.set_title(run.credits_preview ? "NBX: credits preview - P to play, Esc for display settings"
                                        : run.game_title + ": manual handoff paused - P to play");

    std::fprintf(stderr, "input replay: %s %zu frames, RAM hash %016llx in %.1f s; paused for manual control (P to play)\n",
                 run.limited ? "replayed the first" : "verified", count, static_cast<unsigned long long>(hash),
                 double(shell.now_ns() - started) / 1e9);

    // The replayed frames and their starting image go in front, so the saved file replays from the
    // same beginning. After 3000 replayed frames and 200 played ones it holds 3200, and
    // replayed_frames lets the save report 200 as live.
    if (run.recorder) {
        input_recorder& rec = *run.recorder;
        rec.built.frames = run.replayed.frames;
        rec.built.eeprom = run.replayed.eeprom;
        rec.replayed_frames = count;
        rec.recording = true;
        std::fprintf(stderr, "input recording: on; saved to %s when you pause (P), reset or quit\n",
                     rec.path.c_str());
    }
    return true;
}

}  // namespace input_replay
