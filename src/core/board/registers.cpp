#include "core/board/corvin.h"
#include "core/io_board/io_board.h"
#include "core/sound_board/cvaudio.h"

// The board's small controllers: the interrupt controller, the sound latch
// between the main CPU and the sound board, two timers, the program ROM bank
// and the I/O window.

// ---------------------------------------------------------------------------
// Interrupt controller
// ---------------------------------------------------------------------------
//
// Eight pending bits. A source whose mask bit is set is not latched at all:
// the event is lost, and unmasking later does not bring it back. A latched
// source holds the V60's line until the game acknowledges.

void corvin::raise_irq(int bit)
{
    if (irq_mask & (1u << bit))
        return;
    irq_pending = uint8_t(irq_pending | (1u << bit));
    cpu.set_irq_line(1);
}

int corvin::irq_vector() const
{
    for (int bit = 0; bit < 8; ++bit)
        if (irq_pending & (1u << bit))
            return bit;
    return int(irq_current);
}

int corvin::irq_acknowledge()
{
    irq_current = uint32_t(irq_vector());
    return int(irq_current);
}

void corvin::ack_irq(uint8_t command)
{
    if (command == irq_ack_all) {
        irq_pending = 0;
        cpu.set_irq_line(0);
    } else if (command == irq_ack_current) {
        irq_pending = uint8_t(irq_pending & ~(1u << (irq_current & 7)));
        if (irq_pending == 0)
            cpu.set_irq_line(0);
    }
}

void corvin::set_irq_mask(uint8_t mask)
{
    irq_mask = mask;
    // The sound latch's condition is a level, not an event: a free command
    // slot or a waiting reply raises its interrupt again once unmasked.
    if (sound_pending < 0 || sound_reply >= 0)
        raise_irq(irq_sound);
}

// ---------------------------------------------------------------------------
// Sound latch
// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t sound_status_fixed = 0xFF80;
constexpr uint32_t sound_slot_free = 0x01;
constexpr uint32_t sound_reply_waiting = 0x02;
constexpr uint32_t sound_idle = 0x04;  // slot free and nothing in flight

}  // namespace

void corvin::write_sound_command(uint8_t command)
{
    sound_pending = command;
    if (sound_in_flight < 0) {
        sound_in_flight = command;
        sound_pending = -1;
        sound_hold = sound_latch_hold;
        raise_irq(irq_sound);
    } else if (sound_reply >= 0) {
        raise_irq(irq_sound);
    }
}

uint32_t corvin::sound_status() const
{
    uint32_t status = sound_status_fixed;
    if (sound_pending < 0)
        status |= sound_slot_free;
    if (sound_reply >= 0)
        status |= sound_reply_waiting;
    if (sound_pending < 0 && sound_in_flight < 0)
        status |= sound_idle;
    return status;
}

uint32_t corvin::read_sound_reply()
{
    const uint32_t reply = sound_reply < 0 ? 0 : uint32_t(sound_reply);
    sound_reply = -1;
    return 0xFF00 | reply;
}

void corvin::step_sound_latch(int32_t cycles)
{
    if (sound_in_flight >= 0) {
        sound_hold -= cycles;
        if (sound_hold <= 0) {
            if (sound)
                sound->commands.push_back(uint8_t(sound_in_flight));
            sound_in_flight = -1;
            if (sound_pending >= 0) {
                sound_in_flight = sound_pending;
                sound_hold += sound_latch_hold;
                sound_pending = -1;
                raise_irq(irq_sound);
            }
        }
    }
    if (reply_wait > 0)
        reply_wait -= cycles;
    if (sound && !sound->replies.empty() && sound_reply < 0 && reply_wait <= 0) {
        sound_reply = sound->replies.front();
        sound->replies.pop_front();
        reply_wait = sound_latch_hold;
        raise_irq(irq_sound);
    }
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

uint32_t corvin::read_timer(int index)
{
    if (timer_reload[index] != 0)
        timer_latch[index] = uint16_t(timer_count[index] / timer_unit);
    return timer_latch[index];
}

void corvin::write_timer(int index, uint16_t value)
{
    timer_reload[index] = value;
    timer_count[index] = int64_t(value) * timer_unit;
}

void corvin::step_timers(int32_t cycles)
{
    for (int i = 0; i < 2; ++i) {
        if (timer_reload[i] == 0)
            continue;
        timer_count[i] -= cycles;
        while (timer_count[i] <= 0) {
            raise_irq(irq_timer);
            timer_count[i] += int64_t(timer_reload[i]) * timer_unit;
        }
    }
}

// ---------------------------------------------------------------------------
// Program ROM bank
// ---------------------------------------------------------------------------

void corvin::write_rom_bank(uint32_t value, uint32_t mask)
{
    if (!(mask & 0x00FF))
        return;
    // Low nibble 1 is the select command; bits 4-6 pick one of eight 1 MiB
    // banks above the first 16 MiB of the image.
    if ((value & 0x0F) != 0x01)
        return;
    rom_bank = ((((value >> 4) & 7) | 0x10) << 20);
    cpu.forget_fetch_window();  // code in the banked window changed under the CPU
}

// ---------------------------------------------------------------------------
// I/O window
// ---------------------------------------------------------------------------
//
// With an I/O board the window is memory shared with its Z80. Without one the
// board answers the indexes the game's I/O code polls, so that games run
// without the I/O board's program.

namespace {

constexpr uint32_t io_analog_first = 0;
constexpr uint32_t io_analog_last = 7;
constexpr uint32_t io_inputs_first = 8;
constexpr uint32_t io_inputs_last = 10;
constexpr uint32_t io_open_first = 11;
constexpr uint32_t io_open_last = 14;
constexpr uint32_t io_output = 15;
constexpr uint32_t io_mode_index = 32;
constexpr uint32_t io_ready_index = 33;
constexpr uint8_t io_ready_value = 0x40;
// A mode-3 command keeps the window busy for 1.6 million cycles (100 ms);
// every other command for 160 cycles.
constexpr uint8_t io_long_command = 3;
constexpr int64_t io_long_busy = 1600000;
constexpr int64_t io_short_busy = 160;

}  // namespace

uint8_t corvin::read_io_window(uint32_t index)
{
    index &= io_window_size - 1;
    if (io || io2)
        return io_window[index];
    if (index <= io_analog_last) {
        const bool answered = m_analog_without_io && !m_cabinet->analog_names[index - io_analog_first].empty();
        return answered ? analog[index - io_analog_first] : 0;
    }
    if (index <= io_inputs_last)
        return inputs[index - io_inputs_first];
    if (index >= io_open_first && index <= io_open_last)
        return 0xFF;
    if (index == io_output)
        return output;
    if (index == io_mode_index)
        return io_mode;
    if (index == io_ready_index)
        return io_ready_value;
    return io_window[index];
}

void corvin::write_io_window(uint32_t index, uint8_t value)
{
    index &= io_window_size - 1;
    if (io || io2) {
        io_window[index] = value;
        return;
    }
    if (index == io_output) {
        output = value;
    } else if (index == io_mode_index) {
        io_mode = value;
        io_busy = value == io_long_command ? io_long_busy : io_short_busy;
    } else {
        io_window[index] = value;
    }
}

void corvin::step_io_board(int32_t cycles)
{
    const double microseconds = cycles * 1000000.0 / board_clock_hz;
    if (io) {
        io->inputs = inputs;
        io->analog = analog;
        io->run(microseconds);
        output = io->output;
    } else if (io2) {
        io2->inputs = inputs;
        io2->analog = analog;
        io2->run(microseconds);
        output = io2->output;
    } else if (io_mode != 0) {
        io_busy -= cycles;
        if (io_busy <= 0)
            io_mode = 0;
    }
}

bool corvin::has_analog_input(uint32_t channel) const
{
    if (channel > 7 || m_cabinet->analog_names[channel].empty())
        return false;
    return (io || io2) ? true : m_analog_without_io;
}

int corvin::set_analog_input(uint32_t channel, uint8_t value)
{
    if (!has_analog_input(channel))
        return 0;
    analog[channel] = value;
    if (io)
        io->analog[channel] = value;
    else if (io2)
        io2->analog[channel] = value;
    return 1;
}
