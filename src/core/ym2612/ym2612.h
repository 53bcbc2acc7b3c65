#pragma once

// Yamaha YM2612 (OPN2) FM sound chip.
//
// Six channels of four operators each, with the chip's phase generator
// (block/F-number, detune, multiple, the channel-3 special mode's separate
// operator frequencies), envelope generator (attack, decay, sustain, release,
// key scaling, SSG-EG), log-sine and exponent tables, the eight algorithms
// with operator-1 feedback, the LFO with amplitude and pitch sensitivities,
// the DAC on channel 6, stereo panning, timers A and B, CSM key-on and the
// status byte.
//
// How the sound board drives it
// -----------------------------
// - Construct it with a `ym2612_interface` (or nullptr for none). A new
//   chip is in its reset state; construction makes no calls on the host.
// - `write(port, data)`: port 0 = address of part I (registers 0x21-0xB6 of
//   channels 1-3 and the global registers), 1 = data for the last address,
//   2 = address of part II (channels 4-6), 3 = data. The 68000 reaches them at
//   0xD00001/3/5/7.
// - `read(port)`: the status byte on every port: bit 0 timer A overflowed,
//   bit 1 timer B overflowed, bit 7 busy (only with busy emulation on, see
//   `set_busy_emulation`; off by default, so the sound program never waits).
// - `generate()`: one output sample. The chip makes one sample per
//   `clocks_per_sample` (144) input clocks: 55,555 Hz at the board's 8 MHz.
//   Each channel sends a 9-bit signed code to the chip's DAC (its
//   carriers cut to 9 bits each and added, see `dac_output`); each side
//   sums the six DAC outputs, taking the output for code 0 from a channel
//   whose pan bit for that side is clear, clamped to 16 bits: one channel
//   at full level swings by +-8,288 around the others' zero, and a silent
//   chip gives +768 (six DAC zero codes).
// - Key-on and key-off take effect at the next `generate()`: the chip
//   looks at each operator's key once a sample (see `write_key`).
// - Timers: the chip keeps no clock of its own. When a timer is started or
//   stopped it calls `ym_set_timer(tnum, clocks)` with the time to expiry in
//   input clocks, or -1 to stop; tnum 0 = timer A, 1 = timer B. The host
//   counts those clocks down and, when they run out, calls
//   `timer_expired(tnum)`, which sets the status flag (when enabled in
//   register 0x27), raises the IRQ line through `ym_update_irq`, keys channel
//   3 on in CSM mode and, while the timer stays loaded, restarts it through
//   `ym_set_timer` again.
// - `reset()` stops both timers through `ym_set_timer(t, -1)`.
//
// The object owns all of its state (two boards never share anything) and the
// whole state is one plain record (`get_state` / `set_state`). Not thread
// safe: one thread drives one chip.

#include <cstdint>

namespace ym2612_tables {
struct roms;
}

class ym2612_interface {
public:
    virtual ~ym2612_interface() = default;
    // Timer tnum (0 = A, 1 = B) expires after duration_in_clocks input clocks;
    // -1 stops it.
    virtual void ym_set_timer(int tnum, int32_t duration_in_clocks)
    {
        (void)tnum;
        (void)duration_in_clocks;
    }
    // The chip's IRQ output changed (asserted while a status flag is set).
    virtual void ym_update_irq(bool asserted) { (void)asserted; }
};

class ym2612 {
public:
    // The input clock is divided by 6 and every operator slot takes one of
    // those cycles: 24 slots (6 channels x 4 operators) make one sample.
    static constexpr uint32_t prescale = 6;
    static constexpr uint32_t slots_per_sample = 24;
    static constexpr uint32_t clocks_per_sample = prescale * slots_per_sample;
    static constexpr uint32_t board_clock = 8'000'000;

    static constexpr int channels = 6;
    static constexpr int timer_a = 0;
    static constexpr int timer_b = 1;
    static constexpr int32_t timer_stopped = -1;

    static constexpr uint8_t status_timer_a = 0x01;
    static constexpr uint8_t status_timer_b = 0x02;
    static constexpr uint8_t status_busy = 0x80;

    // After a data write the chip ignores further writes for 32 internal
    // cycles.
    static constexpr int32_t busy_clocks_after_write = 32 * prescale;

    static constexpr uint32_t sample_rate(uint32_t clock) { return clock / clocks_per_sample; }

    struct frame {
        int16_t left;
        int16_t right;
    };

    enum class eg_phase : uint8_t { attack, decay, sustain, release };

    // One operator. Operators are kept in the order of the algorithm
    // diagrams (operator 1, 2, 3, 4); the register map orders them 1, 3, 2, 4.
    struct op_state {
        // registers
        uint8_t detune = 0;         // DT1, 3 bits, bit 2 = negative
        uint8_t multiple = 0;       // MUL, 0 = x1/2
        uint16_t total_level = 0;   // TL (0.75 dB steps) in envelope steps: register x 8
        uint8_t key_scale = 0;      // RS/KS
        uint8_t attack_rate = 0;    // AR, 5 bits
        uint16_t am_mask = 0;       // AM enable: all ones when on, so the LFO's AM is and-ed in
        uint8_t decay_rate = 0;     // D1R, 5 bits
        uint8_t sustain_rate = 0;   // D2R, 5 bits
        uint8_t sustain_level = 0;  // D1L, 4 bits
        uint8_t release_rate = 0;   // RR, 4 bits
        uint8_t ssg_eg = 0;         // SSG-EG, 4 bits
        // phase generator
        uint16_t fnum = 0;
        uint8_t block = 0;
        uint8_t keycode = 0;
        uint32_t phase = 0;      // 20-bit accumulator, top 10 bits index the sine
        uint32_t increment = 0;  // per sample, PM included
        // envelope generator: attenuation in 0.09375 dB steps, 0x3FF = silent
        uint8_t rates[4] = {0, 0, 0, 0};  // effective rates by eg_phase (update_rates)
        uint16_t attenuation = 0x3FF;
        eg_phase eg = eg_phase::release;
        bool key_reg = false;     // key-on bit of register 0x28
        bool key_csm = false;     // keyed by a CSM timer A overflow (until 0x27 or 0x28 is written)
        bool keyed = false;       // the key state the envelope last saw (taken once a sample)
        bool ssg_invert = false;  // output currently inverted by SSG-EG
        // What the envelope takes off the output before the LFO's AM: the
        // attenuation as heard (SSG-EG inversion applied) plus TL, capped
        // where the output is silent, in log-sine units (x 4). Kept by
        // update_eg_out whenever one of those changes.
        uint16_t eg_out = 0;
    };

    struct channel_state {
        op_state op[4];
        uint16_t fnum = 0;
        uint8_t block = 0;
        uint8_t fnum_latch = 0;  // block/F-number high byte, taken by the low-byte write
        uint8_t algorithm = 0;
        uint8_t feedback = 0;
        uint8_t ams = 0;
        uint8_t pms = 0;
        bool left = true;
        bool right = true;
        int16_t fb[2] = {0, 0};         // operator 1's last two outputs, newest first
        int16_t level = 0;              // the channel's last 14-bit output
        int16_t code = 0;               // the channel's last 9-bit DAC code
    };

    struct state {
        channel_state ch[channels];
        // Channel 3 special mode: separate frequencies for operators 1-3
        // (operator 4 keeps the channel's own).
        uint16_t ch3_fnum[3] = {0, 0, 0};
        uint8_t ch3_block[3] = {0, 0, 0};
        uint8_t ch3_latch[3] = {0, 0, 0};
        uint16_t address = 0;  // bit 8 set = part II
        uint8_t ch3_mode = 0;  // bits 7-6 of register 0x27
        bool lfo_on = false;
        uint8_t lfo_rate = 0;
        uint8_t lfo_step = 0;    // 0-127
        uint8_t lfo_count = 0;   // the divider: a step when it has reached the rate's count
        uint16_t timer_a_value = 0;
        uint8_t timer_b_value = 0;
        uint8_t timer_control = 0;  // low nibble of 0x27: load A/B, enable A/B
        uint8_t status = 0;
        bool irq = false;
        uint8_t dac_data = 0x80;
        bool dac_on = false;
        uint32_t ssg_ops = 0;  // bit ch x 4 + op: SSG-EG needs a look each sample
        uint32_t key_ops = 0;  // bit ch x 4 + op: key inputs written since the last sample
        uint16_t eg_counter = 0;
        uint8_t eg_divider = 0;
        int32_t busy_clocks = 0;
        bool busy_emulation = false;
    };

    explicit ym2612(ym2612_interface* host = nullptr);

    void reset();
    void write(uint32_t port, uint8_t data);
    uint8_t read(uint32_t port) const;
    uint8_t status() const;
    frame generate();
    void timer_expired(int tnum);

    // Busy flag in the status byte for busy_clocks_after_write input clocks
    // after each data write, counted down by generate(). The sound board
    // runs its 68000 ahead of sample generation, so it keeps this off.
    void set_busy_emulation(bool on) { s_.busy_emulation = on; }

    // Input clocks from a start of the timer to its expiry.
    int32_t timer_period(int tnum) const;

    // The 14-bit level channel ch (0-5) produced in the last generate().
    int16_t channel_level(int ch) const { return s_.ch[ch].level; }

    // The 9-bit signed code channel ch sent to the DAC in the last generate().
    int16_t channel_code(int ch) const { return s_.ch[ch].code; }

    // The DAC takes 9-bit signed codes: each carrier's 14-bit output cut
    // to its top 9 bits (dac_shift), added with clipping. Its output for a
    // code, on the 14-bit scale (one code step is dac_step): the ladder
    // lifts every code from 0 up by four steps and lowers the negative ones
    // by three, so between -1 and 0 the output jumps eight steps, and a
    // silent channel sits four steps above zero. A side a channel is not
    // routed to gets the output of code 0 all the same.
    static constexpr int32_t dac_shift = 5;
    static constexpr int32_t dac_step = 32;
    static constexpr int32_t dac_output(int32_t code)
    {
        // Without a branch: the sign of a code is as good as random.
        return (code + 4 - 7 * int32_t(uint32_t(code) >> 31)) * dac_step;
    }
    static constexpr int32_t dac_zero = 4 * dac_step;  // dac_output(0)

    const state& get_state() const { return s_; }
    void set_state(const state& st);

private:
    // registers.cpp
    void clear_state();
    void write_register(uint32_t reg, uint8_t data);
    void write_mode(uint8_t data);
    void write_key(uint8_t data);
    void write_operator(op_state& o, uint32_t reg, uint8_t data);
    void write_channel(int ch, uint32_t reg, uint8_t data);
    void mark_key(int ch, int op) { s_.key_ops |= 1u << (ch * 4 + op); }
    void apply_keys();
    void update_irq();

    // phase.cpp
    void update_frequencies(int ch);
    void update_increment(const channel_state& c, op_state& o) const;
    void refresh_vibrato();

    // envelope.cpp
    static void key_on(op_state& o);
    static void key_off(op_state& o);
    static void update_rates(op_state& o);
    static void update_eg_out(op_state& o);
    void update_all_eg_out();
    void ssg_tick();
    void envelope_tick();
    static void envelope_step(op_state& o, uint32_t rate, uint32_t entry);

    // output.cpp
    void channel_output(channel_state& c, uint32_t am_value);
    void advance_lfo();

    bool ch3_special() const { return s_.ch3_mode != 0; }
    bool csm_mode() const { return s_.ch3_mode == 2; }

    ym2612_interface* host_;
    const ym2612_tables::roms* rom_;
    state s_;
};
