// Ports, the register map, key-on, timers and the status byte.

#include "core/ym2612/tables.h"
#include "core/ym2612/ym2612.h"

namespace {

// Global registers (part I only).
constexpr uint32_t reg_lfo = 0x22;
constexpr uint32_t reg_timer_a_high = 0x24;
constexpr uint32_t reg_timer_a_low = 0x25;
constexpr uint32_t reg_timer_b = 0x26;
constexpr uint32_t reg_mode = 0x27;
constexpr uint32_t reg_key = 0x28;
constexpr uint32_t reg_dac_data = 0x2A;
constexpr uint32_t reg_dac_enable = 0x2B;

// Register 0x27.
constexpr uint8_t mode_load_a = 0x01;
constexpr uint8_t mode_enable_a = 0x04;
constexpr uint8_t mode_reset_a = 0x10;
constexpr uint8_t mode_reset_b = 0x20;

// SSG-EG register: bit 3 switches the shapes on.
constexpr uint8_t ssg_enable = 0x08;

// The register map's operator slots (address bits 2-3) hold operators 1, 3,
// 2, 4 in that order.
constexpr int slot_to_operator[4] = {0, 2, 1, 3};

// Channel 3 special mode: registers 0xA8/0xAC set operator 3, 0xA9/0xAD
// operator 1 and 0xAA/0xAE operator 2.
constexpr int ch3_register_to_operator[3] = {2, 0, 1};

}  // namespace

namespace {
// Stands in when the chip is used without a host; it has no state.
ym2612_interface no_host;
}  // namespace

// Construction leaves the chip as after a reset but calls nothing on the
// host: a host that owns the chip as a member is not fully built yet.
ym2612::ym2612(ym2612_interface* host) : host_(host ? host : &no_host), rom_(&ym2612_tables::rom())
{
    clear_state();
}

void ym2612::clear_state()
{
    const bool busy_emulation = s_.busy_emulation;
    s_ = state{};
    s_.busy_emulation = busy_emulation;
    // Both pan bits come up set, so a sound program that never writes
    // 0xB4-0xB6 is still heard on both sides.
    for (auto& c : s_.ch)
        c.left = c.right = true;
    for (int ch = 0; ch < channels; ++ch)
        update_frequencies(ch);
    update_all_eg_out();
}

void ym2612::set_state(const state& st)
{
    s_ = st;
    update_all_eg_out();
}

void ym2612::reset()
{
    const bool irq_was = s_.irq;
    clear_state();
    host_->ym_set_timer(timer_a, timer_stopped);
    host_->ym_set_timer(timer_b, timer_stopped);
    if (irq_was)
        host_->ym_update_irq(false);
}

uint8_t ym2612::status() const
{
    uint8_t st = s_.status;
    if (s_.busy_emulation && s_.busy_clocks > 0)
        st |= status_busy;
    return st;
}

// Every port reads the status byte.
uint8_t ym2612::read(uint32_t port) const
{
    (void)port;
    return status();
}

void ym2612::write(uint32_t port, uint8_t data)
{
    port &= 3;
    if ((port & 1) == 0) {
        s_.address = uint16_t(data | ((port & 2) ? 0x100 : 0));
        return;
    }
    // A data write goes to the address last latched, whichever data port
    // carries it.
    write_register(s_.address, data);
    s_.busy_clocks = busy_clocks_after_write;
}

void ym2612::write_register(uint32_t reg, uint8_t data)
{
    const uint32_t part = reg >> 8;
    const uint32_t r = reg & 0xFF;
    if (r < 0x30) {
        if (part != 0)
            return;  // part II has no global registers
        switch (r) {
        case reg_lfo:
            s_.lfo_on = (data & 0x08) != 0;
            s_.lfo_rate = data & 0x07;
            if (!s_.lfo_on) {
                // The chip holds a stopped LFO's counter at 0: no pitch
                // change, but the amplitude modulation's largest
                // attenuation.
                s_.lfo_step = 0;
                s_.lfo_count = 0;
            }
            refresh_vibrato();
            break;
        case reg_timer_a_high:
            s_.timer_a_value = uint16_t((s_.timer_a_value & 0x003) | (uint32_t(data) << 2));
            break;
        case reg_timer_a_low:
            s_.timer_a_value = uint16_t((s_.timer_a_value & 0x3FC) | (data & 0x03));
            break;
        case reg_timer_b:
            s_.timer_b_value = data;
            break;
        case reg_mode:
            write_mode(data);
            break;
        case reg_key:
            write_key(data);
            break;
        case reg_dac_data:
            s_.dac_data = data;
            break;
        case reg_dac_enable:
            s_.dac_on = (data & 0x80) != 0;
            break;
        default:
            break;  // test registers and unused addresses
        }
        return;
    }

    const uint32_t ch_in_part = r & 3;
    if (ch_in_part == 3)
        return;  // no fourth channel in a part
    const int ch = int(ch_in_part + part * 3);
    if (r < 0xA0) {
        const int op = slot_to_operator[(r >> 2) & 3];
        op_state& o = s_.ch[ch].op[op];
        write_operator(o, r & 0xF0, data);
        if ((r & 0xF0) == 0x30)
            update_frequencies(ch);
        else if ((r & 0xF0) >= 0x50 && (r & 0xF0) <= 0x80)
            update_rates(o);
        // SSG-EG's once-a-sample look takes in the operators with SSG-EG on,
        // and one just switched off while inverted, to set it upright.
        if ((r & 0xF0) == 0x90 && ((o.ssg_eg & ssg_enable) || o.ssg_invert))
            s_.ssg_ops |= 1u << (ch * 4 + op);
        return;
    }
    if (r < 0xB8)
        write_channel(ch, r & 0xFC, data);
}

void ym2612::write_operator(op_state& o, uint32_t reg, uint8_t data)
{
    switch (reg) {
    case 0x30:
        o.detune = (data >> 4) & 0x07;
        o.multiple = data & 0x0F;
        break;
    case 0x40:
        o.total_level = uint16_t((data & 0x7F) << 3);
        update_eg_out(o);
        break;
    case 0x50:
        o.key_scale = (data >> 6) & 0x03;
        o.attack_rate = data & 0x1F;
        break;
    case 0x60:
        o.am_mask = (data & 0x80) ? 0xFFFF : 0;
        o.decay_rate = data & 0x1F;
        break;
    case 0x70:
        o.sustain_rate = data & 0x1F;
        break;
    case 0x80:
        o.sustain_level = (data >> 4) & 0x0F;
        o.release_rate = data & 0x0F;
        break;
    case 0x90:
        o.ssg_eg = data & 0x0F;
        break;
    default:
        break;
    }
}

void ym2612::write_channel(int ch, uint32_t reg, uint8_t data)
{
    channel_state& c = s_.ch[ch];
    const int in_part = ch % 3;
    switch (reg) {
    case 0xA0:
        // The low byte takes the block and high bits latched by 0xA4 with it,
        // so a note changes in one step.
        c.fnum = uint16_t(((c.fnum_latch & 0x07) << 8) | data);
        c.block = (c.fnum_latch >> 3) & 0x07;
        update_frequencies(ch);
        break;
    case 0xA4:
        c.fnum_latch = data & 0x3F;
        break;
    case 0xA8:
        if (ch < 3) {
            const int op = ch3_register_to_operator[in_part];
            s_.ch3_fnum[op] = uint16_t(((s_.ch3_latch[op] & 0x07) << 8) | data);
            s_.ch3_block[op] = (s_.ch3_latch[op] >> 3) & 0x07;
            update_frequencies(2);
        }
        break;
    case 0xAC:
        if (ch < 3)
            s_.ch3_latch[ch3_register_to_operator[in_part]] = data & 0x3F;
        break;
    case 0xB0:
        c.feedback = (data >> 3) & 0x07;
        c.algorithm = data & 0x07;
        break;
    case 0xB4:
        c.left = (data & 0x80) != 0;
        c.right = (data & 0x40) != 0;
        c.ams = (data >> 4) & 0x03;
        c.pms = data & 0x07;
        update_frequencies(ch);
        break;
    default:
        break;
    }
}

void ym2612::write_mode(uint8_t data)
{
    const bool was_special = ch3_special();
    s_.ch3_mode = data >> 6;
    if (was_special != ch3_special())
        update_frequencies(2);

    // Any write here ends a CSM key-on: channel 3's operators fall back to
    // their key register bits (and release unless those hold them).
    for (int i = 0; i < 4; ++i) {
        s_.ch[2].op[i].key_csm = false;
        mark_key(2, i);
    }

    if (data & mode_reset_a)
        s_.status &= uint8_t(~status_timer_a);
    if (data & mode_reset_b)
        s_.status &= uint8_t(~status_timer_b);

    // A timer starts counting from its register value when its load bit goes
    // from 0 to 1 and stops when it goes back to 0; rewriting a set bit
    // leaves the running count alone.
    const uint8_t old = s_.timer_control;
    s_.timer_control = data & 0x0F;
    for (int t = timer_a; t <= timer_b; ++t) {
        const uint8_t load = uint8_t(mode_load_a << t);
        if ((data & load) && !(old & load))
            host_->ym_set_timer(t, timer_period(t));
        else if (!(data & load) && (old & load))
            host_->ym_set_timer(t, timer_stopped);
    }
    update_irq();
}

// An operator looks at its key inputs (the register bit and a CSM key-on)
// once a sample, at the start of the sample: writes only record them, and
// generate() applies what they hold then. So a key-off undone within one
// sample never reaches the envelope, and the note sounds on undisturbed;
// a key-on undone within one sample never starts one. The sound board runs
// its 68000 a slice (about two samples) ahead of the chip, so the key
// writes of one slice all count as the next sample's.
void ym2612::write_key(uint8_t data)
{
    const uint32_t sel = data & 0x07;
    if ((sel & 3) == 3)
        return;
    const int ch = int((sel & 3) + ((sel & 4) ? 3 : 0));
    channel_state& c = s_.ch[ch];
    for (int i = 0; i < 4; ++i) {
        c.op[i].key_reg = (data & (0x10 << i)) != 0;
        c.op[i].key_csm = false;  // the written bits replace a CSM key-on
        mark_key(ch, i);
    }
}

void ym2612::apply_keys()
{
    for (uint32_t ops = s_.key_ops; ops != 0; ops &= ops - 1) {
        const int index = __builtin_ctz(ops);
        op_state& o = s_.ch[index >> 2].op[index & 3];
        const bool on = o.key_reg || o.key_csm;
        if (on == o.keyed)
            continue;
        o.keyed = on;
        if (on)
            key_on(o);
        else
            key_off(o);
    }
    s_.key_ops = 0;
}

int32_t ym2612::timer_period(int tnum) const
{
    // Timer A counts once per sample from its 10-bit value to 1024; timer B
    // once per 16 samples from its 8-bit value to 256.
    if (tnum == timer_a)
        return int32_t(clocks_per_sample) * (1024 - int32_t(s_.timer_a_value));
    return int32_t(clocks_per_sample) * 16 * (256 - int32_t(s_.timer_b_value));
}

void ym2612::timer_expired(int tnum)
{
    if (tnum != timer_a && tnum != timer_b)
        return;
    const uint8_t load = uint8_t(mode_load_a << tnum);
    if (!(s_.timer_control & load))
        return;  // stopped meanwhile: a late expiry counts for nothing
    if (s_.timer_control & (mode_enable_a << tnum))
        s_.status |= uint8_t(status_timer_a << tnum);
    // CSM: each timer A overflow keys all four operators of channel 3 on,
    // for speech-like bursts. They stay keyed, through further overflows
    // (which do not restart them), until the next write to the mode
    // register or to channel 3's key bits.
    if (tnum == timer_a && csm_mode()) {
        for (int i = 0; i < 4; ++i) {
            s_.ch[2].op[i].key_csm = true;
            mark_key(2, i);
        }
    }
    host_->ym_set_timer(tnum, timer_period(tnum));
    update_irq();
}

void ym2612::update_irq()
{
    const bool irq = (s_.status & (status_timer_a | status_timer_b)) != 0;
    if (irq != s_.irq) {
        s_.irq = irq;
        host_->ym_update_irq(irq);
    }
}
