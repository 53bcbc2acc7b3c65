// The MultiPCM's ports and voice registers.

#include "core/multipcm/multipcm.h"

namespace {

constexpr uint32_t address_mask = 0x3FFFFF;  // 22 address lines to the sample ROM
constexpr int header_bytes = 12;
constexpr int no_voice = -1;

// Port 1's voice codes: every eighth code has no voice behind it.
constexpr int voice_of_code[32] = {
    0,  1,  2,  3,  4,  5,  6,  no_voice, 7,  8,  9,  10, 11, 12, 13, no_voice,
    14, 15, 16, 17, 18, 19, 20, no_voice, 21, 22, 23, 24, 25, 26, 27, no_voice,
};

// Register numbers.
constexpr int reg_pan = 0;
constexpr int reg_sample = 1;
constexpr int reg_pitch_low = 2;   // F-number low bits; bit 0 is the sample number's bit 8
constexpr int reg_pitch_high = 3;  // octave, F-number high bits
constexpr int reg_key = 4;
constexpr int reg_total_level = 5;
constexpr int reg_lfo = 6;         // LFO frequency (bits 3-5), vibrato depth (bits 0-2)
constexpr int reg_ar_d1r = 7;
constexpr int reg_dl_d2r = 8;
constexpr int reg_krs_rr = 9;
constexpr int reg_tremolo = 10;    // tremolo depth (bits 0-2)

constexpr uint8_t key_on_bit = 0x80;
constexpr uint8_t tl_jump_bit = 0x01;
constexpr int release_immediate = 15;  // RR 15 cuts the voice at key off
constexpr int krs_off = 15;

// A total level glides this far per output sample, in 1/4096 of a unit:
// twice as fast when getting louder as when getting quieter.
constexpr int32_t tl_step_louder = -152;
constexpr int32_t tl_step_quieter = 76;

// Key on starts the attack from level 351 of 1023.
constexpr int32_t attack_start_volume = 0x15F0000;

int signed_nibble(int n) { return (n & 8) ? n - 16 : n; }

}  // namespace

gew_pcm_device::gew_pcm_device(uint32_t clock) : m_clock(clock), m_rate(float(clock) / float(clock_divider)) {}

gew_pcm_device::~gew_pcm_device() = default;

multipcm_device::multipcm_device(uint32_t clock) : gew_pcm_device(clock) { init_tables(); }

uint8_t multipcm_device::rom(uint32_t address) const { return m_read(address & address_mask); }

uint8_t multipcm_device::read(int) const { return 0; }

void multipcm_device::reset()
{
    for (voice& v : m_voices)
        v.playing = false;
}

void multipcm_device::write(int port, uint8_t value)
{
    switch (port) {
    case 0:
        // A code without a voice selects nothing: its data goes nowhere.
        if (m_selected_voice != no_voice && m_address < register_count)
            write_register(m_voices[m_selected_voice], m_address, value);
        break;
    case 1:
        m_selected_voice = voice_of_code[value & 0x1F];
        break;
    case 2:
        m_address = value;
        break;
    default:
        break;
    }
}

void multipcm_device::write_register(voice& v, int reg, uint8_t value)
{
    v.regs[reg] = value;
    switch (reg) {
    case reg_pan:
        v.pan = value >> 4;
        break;
    case reg_sample:
        load_sample(v);
        if (v.playing)
            key_on(v);
        break;
    case reg_pitch_low:
    case reg_pitch_high:
        update_pitch(v);
        break;
    case reg_key:
        if (value & key_on_bit) {
            v.playing = true;
            key_on(v);
        } else if (v.playing) {
            key_off(v);
        }
        break;
    case reg_total_level:
        v.target_tl = value >> 1;
        if (value & tl_jump_bit)
            v.tl = v.target_tl << 12;
        else
            v.tl_step = v.target_tl < (v.tl >> 12) ? tl_step_louder : tl_step_quieter;
        break;
    case reg_lfo:
    case reg_tremolo:
        update_lfos(v);
        if (value != 0) {
            const uint32_t step = m_lfo_steps[(v.regs[reg_lfo] >> 3) & 7];
            v.vibrato.step = step;
            v.tremolo.step = step;
        }
        break;
    case reg_ar_d1r:
    case reg_dl_d2r:
    case reg_krs_rr:
        update_rates(v);
        break;
    default:
        break;
    }
}

// Register 1 picks one of 512 samples and takes its addresses, envelope and
// LFO settings from its header in the ROM.
void multipcm_device::load_sample(voice& v)
{
    const uint32_t number = v.regs[reg_sample] | (uint32_t(v.regs[reg_pitch_low] & 1) << 8);
    const uint32_t base = number * header_bytes;
    uint8_t h[header_bytes];
    for (int i = 0; i < header_bytes; ++i)
        h[i] = rom(base + uint32_t(i));

    v.sample.start = (uint32_t(h[0]) << 16 | uint32_t(h[1]) << 8 | h[2]) & address_mask;
    v.sample.twelve_bit = (h[0] & 0x40) != 0;
    v.sample.loop = uint32_t(h[3]) << 8 | h[4];
    v.sample.end = 0x10000 - (uint32_t(h[5]) << 8 | h[6]);

    v.regs[reg_ar_d1r] = h[8];
    v.regs[reg_dl_d2r] = h[9];
    v.regs[reg_krs_rr] = h[10];
    update_rates(v);
    write_register(v, reg_lfo, h[7]);
    write_register(v, reg_tremolo, h[11]);
}

// Step = pitch[F] × 2^d / rate, where d is the octave nibble minus one taken
// as a 4-bit two's complement number: nibbles 1-8 give d = 0..7 (nibble 8 is
// the highest octave), 9-15 give -8..-2 and 0 gives -1.
void multipcm_device::update_pitch(voice& v)
{
    v.octave = v.regs[reg_pitch_high] >> 4;
    v.fnumber = (v.regs[reg_pitch_high] & 0x0F) << 6 | v.regs[reg_pitch_low] >> 2;
    const int d = (v.octave - 1) & 15;
    const uint64_t p = m_pitch[v.fnumber];
    const uint64_t scaled = (d & 8) ? p >> (16 - d) : p << d;
    v.step = uint32_t(double(scaled) / double(m_rate));
}

void multipcm_device::update_lfos(voice& v)
{
    v.vibrato.depth = v.regs[reg_lfo] & 7;
    v.tremolo.depth = v.regs[reg_tremolo] & 7;
}

// Each rate (0..15) indexes the step tables at 4 × rate plus the key rate
// scaling offset, which grows with the pitch so that higher notes decay
// faster. Rate 0 never moves; rate 15 is always the fastest.
void multipcm_device::update_rates(voice& v)
{
    const int ar = v.regs[reg_ar_d1r] >> 4;
    const int d1r = v.regs[reg_ar_d1r] & 15;
    const int dl = v.regs[reg_dl_d2r] >> 4;
    const int d2r = v.regs[reg_dl_d2r] & 15;
    const int krs = v.regs[reg_krs_rr] >> 4;
    const int rr = v.regs[reg_krs_rr] & 15;

    const int offset = krs == krs_off ? 0 : (signed_nibble(v.octave) + krs) * 2 + ((v.fnumber >> 9) & 1);
    const auto pick = [&](const std::array<uint32_t, 64>& table, int rate) {
        if (rate == 0)
            return table[0];
        if (rate == 15)
            return table[63];
        int i = offset + 4 * rate;
        i = i < 0 ? 0 : i > 63 ? 63 : i;
        return table[i];
    };
    v.env.attack_step = pick(m_attack_steps, ar);
    v.env.decay1_step = pick(m_decay_steps, d1r);
    v.env.decay2_step = pick(m_decay_steps, d2r);
    v.env.release_step = pick(m_decay_steps, rr);
    v.env.decay_level = 15 - dl;
}

void multipcm_device::key_on(voice& v)
{
    v.position = 0;
    v.previous = 0;
    v.tl = v.target_tl << 12;
    update_rates(v);
    v.env.state = envelope_state::attack;
    v.env.volume = attack_start_volume;
}

void multipcm_device::key_off(voice& v)
{
    if ((v.regs[reg_krs_rr] & 15) == release_immediate)
        v.playing = false;
    else
        v.env.state = envelope_state::release;
}
