#include "core/board/corvin.h"
#include "core/sound_board/cvaudio.h"

// A frame is 424 scan lines. Each line gives the V60 its slice, then the
// timers, the I/O board, the sound latch and the sound board theirs, in that
// order, so within a line the CPU always runs before the units it talks to.
// Vertical blank starts at line 384, before that line's CPU slice.

void corvin::run_scanline()
{
    if (line == 0) {
        held_inputs = inputs;
        if (gameplay.frame_begin)
            gameplay.frame_begin();
        if (smooth_state.on && smooth_state.keep_frame == int64_t(frame_count))
            keep_smooth_state();
    }

    if (line == vblank_line) {
        if (link_board && !link_external)
            step_link();
        raise_irq(irq_vblank);
        list_vblank(true);
    }

    // The game's divisor rarely divides 5,248 evenly (4.5 gives 1,166.22...):
    // the fraction is carried so that a frame averages the exact share.
    const double x = m_cpu_slice + slice_carry;
    const int n = int(x);
    slice_carry = x - n;
    if (run_hook) {
        run_hook(n);
    } else {
        if (trace_hook || cpu.m_insn_trace)
            cpu.m_insn_trace = trace_hook;
        cpu.run(n);
    }

    step_timers(unit_cycles_per_line);
    step_io_board(unit_cycles_per_line);
    step_sound_latch(unit_cycles_per_line);

    if (sound)
        sound->run(sound_slice_us, audio);

    if (line_hook)
        line_hook(line);

    if (++line < lines_per_frame)
        return;

    line = 0;
    if (gameplay.frame_end)
        gameplay.frame_end();
    // Whatever the game's hooks did to the inputs during the frame is undone:
    // the host's bytes stand for the next frame.
    inputs = held_inputs;
    if (draw_frames) {
        if (smooth_state.on)
            capture_logic_frame();
        else
            draw_at_frame_end();
    }
    ++frame_count;
}

int corvin::run_frame()
{
    do {
        run_scanline();
    } while (line != 0);
    return 0;
}
