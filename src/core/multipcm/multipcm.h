#pragma once

// Yamaha MultiPCM sample player: 28 voices playing 8- or 12-bit samples from
// a sample ROM, each with its own pitch, total level that glides between
// settings, pan, an attack/decay/release envelope and two low-frequency
// oscillators (vibrato on the pitch, tremolo on the level). The sound CPU
// programs it through three byte ports; it renders signed 16-bit stereo at
// clock / 224.
//
// `gew_pcm_device` holds the state and the tables; `multipcm_device` is the
// chip's behaviour on top of them.

#include <array>
#include <cstdint>
#include <functional>

class gew_pcm_device {
public:
    // Reads one byte of the sample ROM at a 22-bit sample address. The sound
    // board supplies it (with its bank register); calling it unset throws
    // std::bad_function_call.
    using sample_reader = std::function<uint8_t(uint32_t)>;

    static constexpr int voice_count = 28;
    static constexpr int register_count = 11;
    static constexpr uint32_t default_clock = 10'000'000;
    static constexpr int clock_divider = 224;

    enum class envelope_state { attack, decay1, decay2, release };

    // What register 1 loads from the 12-byte sample header.
    struct sample_info {
        uint32_t start = 0;     // byte address of the first sample
        uint32_t loop = 0;      // loop start, in samples
        uint32_t end = 0;       // end, in samples
        bool twelve_bit = false;
    };

    struct envelope {
        envelope_state state = envelope_state::attack;
        int32_t volume = 0;          // 10-bit level with 16 fraction bits
        uint32_t attack_step = 0;
        uint32_t decay1_step = 0;
        uint32_t decay2_step = 0;
        uint32_t release_step = 0;
        int decay_level = 0;         // decay 1 ends when the level's top 4 bits reach this
    };

    struct lfo {
        uint16_t phase = 0;
        uint32_t step = 0;   // phase increment per output sample
        int depth = 0;       // 0..7, 0 = off
    };

    struct voice {
        std::array<uint8_t, register_count> regs{};  // as last written
        bool playing = false;
        sample_info sample;
        uint32_t position = 0;   // in samples, 20.12 fixed point
        uint32_t step = 0;       // position increment per output sample, 20.12
        int32_t previous = 0;    // the sample the position last moved past
        int pan = 0;             // 0 centre, 1..7 towards the right, 8 silent, 9..15 towards the left
        int32_t tl = 0;          // current total level, 7 bits with 12 fraction bits
        int32_t target_tl = 0;   // 0..127
        int32_t tl_step = 0;     // per output sample while gliding
        envelope env;
        lfo vibrato;
        lfo tremolo;
        int octave = 0;          // register 3's high nibble as written
        int fnumber = 0;         // 10 bits
    };

    virtual ~gew_pcm_device();

    const voice& voice_state(int index) const { return m_voices[index]; }
    float output_rate() const { return m_rate; }
    uint32_t clock() const { return m_clock; }

protected:
    explicit gew_pcm_device(uint32_t clock);

    sample_reader m_read;
    std::array<voice, voice_count> m_voices{};

    uint32_t m_clock;
    float m_rate;  // output samples per second, clock / divider
    int m_selected_voice = 0;  // from port 1; -1 = a code without a voice
    uint8_t m_address = 0;      // register address from port 2

    // Tables (built by multipcm_device::init_tables).
    std::array<uint32_t, 64> m_attack_steps{};
    std::array<uint32_t, 64> m_decay_steps{};
    std::array<uint32_t, 1024> m_pitch{};          // F-number to step at octave 1, times the rate
    std::array<int32_t, 128 * 16> m_pan_left{};    // [TL | pan << 7], 4096 = full
    std::array<int32_t, 128 * 16> m_pan_right{};
    std::array<int32_t, 1024> m_level_to_volume{};  // envelope level to 0..4096
    std::array<int32_t, 256> m_vibrato_wave{};
    std::array<int32_t, 256> m_tremolo_wave{};
    std::array<std::array<int32_t, 256>, 8> m_vibrato_depth{};  // 256 = no change
    std::array<std::array<int32_t, 256>, 8> m_tremolo_depth{};
    std::array<uint32_t, 8> m_lfo_steps{};
};

class multipcm_device : public gew_pcm_device {
public:
    explicit multipcm_device(uint32_t clock = default_clock);

    void set_sample_reader(sample_reader reader) { m_read = std::move(reader); }

    // Port 0: data for the register at the current address of the selected
    // voice; port 1: selects the voice; port 2: sets the register address.
    void write(int port, uint8_t value);
    uint8_t read(int port) const;

    // Stops every voice.
    void reset();

    // Renders `count` output samples into the two buffers.
    void generate(int16_t* left, int16_t* right, int count);

    // Builds the tables and clears every voice.
    void init_tables();

private:
    void write_register(voice& v, int reg, uint8_t value);
    void load_sample(voice& v);
    void update_pitch(voice& v);
    void update_lfos(voice& v);
    void update_rates(voice& v);
    void key_on(voice& v);
    void key_off(voice& v);
    int32_t envelope_step(voice& v);
    int32_t fetch(const voice& v, uint32_t index) const;
    uint8_t rom(uint32_t address) const;
};
