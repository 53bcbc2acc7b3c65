#pragma once

// Skyrend's automatic players for scenario runs. "boot" and "attract" (and
// the unnamed scenario) leave the controls at rest and check that the
// machine boots with the real geometry program and the advanced I/O board
// and keeps submitting 3D geometry; "complete" and "recording" replay
// recorded play from tests/games/skyrend/recordings.

#include "core/game_api/auto_play.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class corvin;

namespace game::skyrend {

// ====================================================================
//  PLACEHOLDER: the I/O board's handshake answer
// ====================================================================
// The four bytes the I/O board's own program writes to bytes 26-29 of the
// I/O window once it runs. No I/O board program is available here: replace
// them with the bytes your board's BIOS writes.
inline constexpr std::array<uint8_t, 4> io_handshake_placeholder{0x43, 0x56, 0x49, 0x4F};
inline constexpr std::size_t io_handshake_at = 26;

inline constexpr int32_t checkpoint_frame = 700;
inline constexpr int32_t attract_frames = 7200;
inline constexpr int32_t sustained_frames = 100;

class play : public game::auto_play {
public:
    play(bool boot, bool armed) : boot(boot), armed(armed ? 1 : 0) {}

    bool boot;
    uint8_t armed;
    bool passed = false;
    int32_t last_frame = 0;
    int32_t frames_with_3d = 0;
    int32_t late_frames_with_3d = 0;

    game::input_frame scripted_input(int32_t frame) override;
    std::string check(int32_t frame, corvin& board) override;
    std::string verdict() override;
    int32_t frame_budget() const override;
};

// The player of a named scenario ("", "attract", "boot", "complete",
// "recording"); any other name: null. The seed is not used.
std::unique_ptr<game::auto_play> create_auto_play(std::string_view scenario, unsigned seed, bool armed);

}  // namespace game::skyrend
