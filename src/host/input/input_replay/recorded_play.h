#pragma once

// A recording played back as an automatic player: the recorded input of
// each machine frame, from the recording's EEPROM image, and at the end the
// verdict whether the run reproduced the recorded RAM.

#include "host/input/input_replay/recording.h"

#include <memory>
#include <string>
#include <string_view>

namespace input_replay {

class recorded_play final : public game::auto_play {
public:
    // `label` starts every failure text (the scenario owner's prefix, "NBX").
    recorded_play(recording rec, std::string label);

    // Writes the recording's EEPROM image into the board's; none, nothing.
    void begin(corvin& board) override;
    // Recorded frame n (from 1); an idle frame outside the recording.
    game::input_frame scripted_input(int32_t frame) override;
    // After the last frame: whether the RAM hash is the recorded one.
    std::string check(int32_t frame, corvin& board) override;
    std::string verdict() override;
    int32_t frame_budget() const override;

private:
    recording m_recording;
    std::string m_label;
    bool m_reached_last_frame = false;
};

// Builds a player from the recording file at `path`, which must be of the
// game `game`; null after one line on standard error naming the reason.
std::unique_ptr<game::auto_play> load_recorded_play(const char* path, std::string_view game,
                                                    const std::string& label);

}  // namespace input_replay
