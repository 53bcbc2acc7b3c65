#pragma once

// What acts on the game as a whole: the frame step after every board frame
// (its sound to the stream and the recording, the picture hold), the game
// reset, the quick restart of a race and the boot.

#include "host/single_cabinet/loop/loop_state.h"

namespace loop {

// The aspect a picture shape gives (0 auto: the window's, held to 4:3 ..
// 32:9, 16:9 before the window has a height; 1..5 fixed), 4:3 whenever
// the game forces it.
float picture_aspect(int shape, int pixel_width, int pixel_height, bool forces_4_3);

class game_session {
public:
    // The fast boot gives the game this many frames to finish booting.
    static constexpr int boot_frames_at_most = 900;

    game_session(loop_parts& parts, loop_state& state, pacer& pacing);

    // After every board frame; `fast` is Tab's fast-forward (no sound).
    bool frame_step(bool fast);
    void reset_game(bool apply_settings, bool rebuild);
    void quick_restart_race(bool from_hold);
    void boot_game();

private:
    void hold_step();
    void record_sound();
    void queue_sound(bool fast);

    loop_parts& m_parts;
    loop_state& m_state;
    pacer& m_pacer;
};

}  // namespace loop
