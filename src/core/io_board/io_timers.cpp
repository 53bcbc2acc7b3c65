// The advanced board's four counter/timer channels. Each counts the Z80's
// clock through a prescaler of 16 or 256 and a down-counter loaded from its
// time constant; at zero it reloads and, with interrupts enabled, interrupts
// the Z80 with vector base + 2 x channel. Counts are kept as the Z80 cycle
// of the next zero (the deadline) rather than ticked, so an idle channel
// costs nothing between deadlines.

#include "core/io_board/io_board.h"

#include <algorithm>

uint64_t io_board2::channel::prescale() const { return (control & ctc_prescale_256) ? 256 : 16; }

uint64_t io_board2::channel::period() const { return prescale() * constant; }

void io_board2::reset_timers()
{
    for (channel& ch : channels)
        ch = channel{};
    vector_base = 0;
    next_deadline = no_deadline;
}

uint8_t io_board2::read_channel(int c) const
{
    const channel& ch = channels[c];
    if (!ch.running)
        return uint8_t(ch.constant);
    const uint64_t cycle = z80.cycles;
    if (ch.deadline <= cycle)
        return 0;
    // The down-counter's value: prescaler periods still to go, rounded up.
    return uint8_t((ch.deadline - cycle + ch.prescale() - 1) / ch.prescale());
}

void io_board2::write_channel(int c, uint8_t value)
{
    channel& ch = channels[c];
    const uint64_t cycle = z80.cycles;
    if (ch.awaiting_constant) {
        ch.awaiting_constant = false;
        ch.constant = value ? value : 256;
        ch.control &= uint8_t(~ctc_reset);
        // Counter mode and external trigger wait for a pulse this board
        // never delivers.
        ch.running = !(ch.control & (ctc_counter_mode | ctc_external_trigger));
        if (ch.running)
            ch.deadline = cycle + ch.period();
    } else if (value & ctc_control_word) {
        ch.control = value;
        if (value & ctc_constant_follows) {
            ch.awaiting_constant = true;
            ch.running = false;
        } else if (value & ctc_reset) {
            ch.running = false;
        } else if (!(value & (ctc_counter_mode | ctc_external_trigger)) && !ch.running) {
            ch.running = true;
            ch.deadline = cycle + ch.period();
        }
    } else if (c == 0) {
        // Only channel 0 takes the vector; the channel number fills bits 1-2.
        vector_base = value & ctc_vector_mask;
    }
    update_next_deadline();
}

void io_board2::service_timers()
{
    const uint64_t cycle = z80.cycles;
    for (int c = 0; c < int(channels.size()); ++c) {
        channel& ch = channels[c];
        if (!ch.running || ch.deadline > cycle)
            continue;
        // The Z80 has one INT line: a channel reaching zero while an earlier
        // request is still unanswered does not queue a second one.
        if ((ch.control & ctc_interrupt) && !z80.irq_pending())
            z80.request_irq(uint8_t(vector_base + 2 * c));
        // One period on, even if the Z80 ran past several: a long
        // instruction delays the interrupt, it does not multiply it.
        ch.deadline += ch.period();
    }
    update_next_deadline();
}

void io_board2::update_next_deadline()
{
    next_deadline = no_deadline;
    for (const channel& ch : channels)
        if (ch.running)
            next_deadline = std::min(next_deadline, ch.deadline);
}
