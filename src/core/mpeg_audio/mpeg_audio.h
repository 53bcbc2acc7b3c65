#pragma once

// MPEG audio Layer II decoder for the MPEG sound board: finds the next frame
// in a byte array by its sync word, decodes it and runs the synthesis filter
// bank, one frame of 1,152 samples per channel per call.
//
// Damaged data is never fatal: every read is checked against the caller's
// limit and the array's end, a header that cannot be decoded (a layer or
// version not accepted, the forbidden bit rate, the reserved sampling rate, a
// bit rate the mode has no allocation table for) is passed over as a false
// sync, and a frame that runs past the limit is not decoded at all.

#include "core/mpeg_audio/bit_reader.h"
#include "core/mpeg_audio/layer2_tables.h"
#include "core/mpeg_audio/synthesis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class mpeg_audio {
public:
    // Frame kinds the decoder can be told to accept (a bit set). The MPEG
    // board takes MPEG-1 Layer II only; MPEG-2's Layer II at the lower
    // sampling rates (16, 22.05, 24 kHz) is the same coding with another
    // allocation table.
    enum kind : unsigned {
        mpeg1_layer2 = 1u << 0,
        mpeg2_layer2 = 1u << 1,
    };

    using bit_order = mpeg_bits::bit_order;
    using limit_hit = mpeg_bits::limit_hit;

    static constexpr int samples_per_channel = mpeg_layer2::samples_per_frame;
    static constexpr int max_output_samples = samples_per_channel * mpeg_layer2::max_channels;

    // `data` and `size` describe the stream; the decoder never reads past
    // `size` bytes whatever limit a call gives. `alignment` (in bits, 0 =
    // none) moves the position after each decoded frame up to a multiple of
    // itself.
    mpeg_audio(const uint8_t* data, std::size_t size, unsigned accepted_kinds = mpeg1_layer2,
               bit_order order = bit_order::msb_first, unsigned alignment = 0);

    // Clears both channels' synthesis history.
    void reset_synthesis();

    // Decodes the first acceptable frame at or after `bit_pos`, reading no
    // bit at or beyond `limit_bits`. Returns 1 with the samples interleaved
    // (left, right for two channels) in `out`, and `bit_pos` just past the
    // frame's last sample bit (aligned when an alignment is set). Returns 0
    // when no whole frame lies before the limit; then `bit_pos` is unchanged,
    // `out` holds silence and the three counts are 0.
    int decode_frame(uint64_t& bit_pos, uint64_t limit_bits, std::span<int16_t, max_output_samples> out,
                     int& samples, int& sample_rate, int& channels);

    // The last decoded frame before conversion to 16 bits (full scale ±1.0,
    // interleaved like `out`). Lets a caller mix at higher precision.
    const std::array<double, max_output_samples>& last_frame() const { return m_pcm; }

private:
    struct header {
        bool mpeg1;
        bool protection;  // true when a CRC follows the header
        int bitrate_index;
        int sampling_index;
        int padding;
        int mode;
        int mode_extension;
        int channels;
        int sample_rate;
        uint64_t frame_bits;  // length the header gives, padding included; 0 in free format
        mpeg_layer2::table_id table;
    };

    bool read_header(mpeg_bits::bit_reader& in, bool mpeg1, header& h) const;
    void read_frame_body(mpeg_bits::bit_reader& in, const header& h);
    void synthesise(const header& h);

    const uint8_t* m_data;
    std::size_t m_size;
    unsigned m_accepted;
    bit_order m_order;
    unsigned m_alignment;

    std::array<mpeg_layer2::synthesis, mpeg_layer2::max_channels> m_synth;

    // The frame being decoded: requantised subband samples for every slot
    // ([channel][slot][subband]); decoded whole before any synthesis, so that
    // a frame cut short leaves the synthesis history untouched.
    static constexpr int slots = mpeg_layer2::granules * mpeg_layer2::samples_per_granule;
    alignas(64) double m_subband[mpeg_layer2::max_channels][slots][mpeg_layer2::subbands];
    std::array<double, max_output_samples> m_pcm{};
};
