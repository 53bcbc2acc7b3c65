/*
 * Feeds a stored recording to a board through the auto_play interface and judges the outcome. The
 * EEPROM image goes in first, then input is handed out by frame number, and the RAM hash is
 * compared once, at the last frame. A match there sets the flag that the final verdict reads. The
 * loader is registered with the game framework by a static initializer.
 */
#include "host/input/input_replay/recorded_play.h"

#include "core/board/corvin.h"
#include "game/framework/recorded_players.h"

#include <cstdio>

namespace input_replay {

recorded_play::recorded_play(recording rec, std::string label)
    : m_recording(std::move(rec)), m_label(std::move(label))
{
}

void recorded_play::begin(corvin& board)
{
    if (m_recording.eeprom.size() == eeprom_size)
        board.load_save_image_bytes(corvin::save_image::eeprom, m_recording.eeprom);
}

game::input_frame recorded_play::scripted_input(int32_t frame)
{
    // Frames count from 1, so frame 1 is element 0. Without the lower bound, frame 0 would wrap to
    // a huge index.
    if (frame < 1 || std::size_t(frame) > m_recording.frames.size())
        return {};
    return m_recording.frames[std::size_t(frame) - 1];
}

std::string recorded_play::check(int32_t frame, corvin& board)
{
    // The recorded hash belongs to the state after the last frame: with 600 frames, only
    // check(600) compares anything.
    if (frame < 1 || std::size_t(frame) != m_recording.frames.size())
        return {};
    if (ram_hash(board) != m_recording.ram_hash)
        return m_label + " recording diverged: RAM hash differs from the recorded run's at its last frame";
    m_reached_last_frame = true;
    return {};
}

std::string recorded_play::verdict()
{
    // Set only by a matching hash in check, so a run that stops early cannot pass unnoticed.
    if (m_reached_last_frame)
        return {};
    return m_label + " recording: the run ended before the recording's last frame";
}

int32_t recorded_play::frame_budget() const { return int32_t(m_recording.frames.size()); }

std::unique_ptr<game::auto_play> load_recorded_play(const char* path, std::string_view game,
                                                    const std::string& label)
{
    recording rec;
    const std::string error = read_file(path, game, rec);
    if (!error.empty()) {
        std::fprintf(stderr, "%s recording scenario (run from the repository's folder): %s\n", label.c_str(),
                     error.c_str());
        return nullptr;
    }
    return std::make_unique<recorded_play>(std::move(rec), label);
}

namespace {

// The game modules' recording scenarios reach this reader through the
// framework.
const bool loader_installed = [] {
    // The constant exists for its initializer's side effect: the loader is registered along with
    // the program's other statics, with no explicit call.
    game::set_recorded_player_loader(&load_recorded_play);
    return true;
}();

}  // namespace

}  // namespace input_replay
