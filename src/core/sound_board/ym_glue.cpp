#include "core/sound_board/ym_glue.h"

void cvaudio::ym_glue::ym_set_timer(int tnum, int32_t duration_in_clocks)
{
    if (tnum == ym2612::timer_a || tnum == ym2612::timer_b)
        timer[tnum] = duration_in_clocks < 0 ? -1 : duration_in_clocks;
}

void cvaudio::ym_glue::reset()
{
    chip.reset();  // stops both timers through ym_set_timer
}

ym2612::frame cvaudio::ym_glue::generate()
{
    const ym2612::frame f = chip.generate();
    for (int t = ym2612::timer_a; t <= ym2612::timer_b; ++t) {
        if (timer[t] < 0)
            continue;
        timer[t] -= clocks_per_sample;
        // A timer's durations are whole samples, so it expires on the sample
        // its clocks are used up, keeping the chip's own period.
        if (timer[t] <= 0) {
            timer[t] = -1;
            chip.timer_expired(t);
        }
    }
    return f;
}
