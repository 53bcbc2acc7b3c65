#pragma once

// The FM chip on the sound board. The chip keeps no clock of its own: when
// the sound program starts or stops one of its timers it tells the glue how
// many input clocks remain, the glue counts them down by one sample's worth
// after each sample it makes and, when a count runs out, hands the expiry
// back to the chip (which sets its status flag and starts the timer again
// while it stays loaded). The chip's interrupt output is not wired on this
// board: the sound program polls the status byte.

#include "core/sound_board/cvaudio.h"
#include "core/ym2612/ym2612.h"

class cvaudio::ym_glue : public ym2612_interface {
public:
    // 8 MHz / 144 = 55,555 samples a second; a timer counts 144 clocks a sample.
    static constexpr uint32_t sample_rate = ym2612::sample_rate(ym2612::board_clock);
    static constexpr int64_t clocks_per_sample = ym2612::board_clock / sample_rate;

    ym_glue() : chip(this) {}

    void ym_set_timer(int tnum, int32_t duration_in_clocks) override;
    void reset();
    // One output sample, then the running timers count down.
    ym2612::frame generate();

    ym2612 chip;
    int64_t timer[2] = {-1, -1};  // input clocks to expiry, -1 = stopped
};
