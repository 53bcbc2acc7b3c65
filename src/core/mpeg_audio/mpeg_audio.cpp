#include "core/mpeg_audio/mpeg_audio.h"

#include <algorithm>

using namespace mpeg_layer2;
using mpeg_bits::bit_reader;

namespace {

constexpr uint32_t sync_word = 0xFFF;  // twelve ones start every frame
constexpr int sync_bits = 12;
constexpr int min_search_bits = 16;    // sync word and the bits after it that tell the kind
// The three bits after the sync word: the ID bit (1 = MPEG-1, 0 = MPEG-2's
// lower sampling rates) and the layer (binary 10 = Layer II).
constexpr uint32_t id_layer_mpeg1_layer2 = 0b110;
constexpr uint32_t id_layer_mpeg2_layer2 = 0b010;
constexpr int crc_bits = 16;
constexpr int frame_length_factor = 144;  // bytes per frame = 144 × bit rate / sampling rate
constexpr int scfsi_bits = 2;
constexpr int scale_factor_bits = 6;
constexpr int granules_per_scale_factor = 4;  // each of the three scale factors covers four granules

// Intensity stereo codes subbands from the bound up once for both channels;
// the mode extension sets the bound.
constexpr int joint_stereo_bound[4] = {4, 8, 12, 16};

int16_t to_pcm16(double x)
{
    // Adds a half step and truncates toward zero (so a negative value lands
    // up to one step above the nearest), then limits to 16 bits. Written
    // without branches so that the frame's conversion runs on vectors.
    double y = x * 32768.0 + 0.5;
    y = y > -32768.0 ? y : -32768.0;
    y = y < 32767.0 ? y : 32767.0;
    return int16_t(int(y));
}

// A grouped code word holds three samples as base-`steps` digits, least
// significant first. A damaged code may give a top digit at or above
// `steps`, which only yields a value somewhat beyond full scale.
template <uint32_t steps>
inline void split_grouped(uint32_t v, uint32_t* code)
{
    code[0] = v % steps;
    v /= steps;
    code[1] = v % steps;
    code[2] = v / steps;
}

}  // namespace

mpeg_audio::mpeg_audio(const uint8_t* data, std::size_t size, unsigned accepted_kinds, bit_order order, unsigned alignment)
    : m_data(data), m_size(data ? size : 0), m_accepted(accepted_kinds), m_order(order), m_alignment(alignment)
{
    reset_synthesis();
}

void mpeg_audio::reset_synthesis()
{
    for (auto& s : m_synth)
        s.reset();
}

bool mpeg_audio::read_header(bit_reader& in, bool mpeg1, header& h) const
{
    h.mpeg1 = mpeg1;
    h.protection = in.read(1) == 0;  // the bit is 0 when a CRC is present
    h.bitrate_index = int(in.read(4));
    h.sampling_index = int(in.read(2));
    h.padding = int(in.read(1));
    in.read(1);  // private bit
    h.mode = int(in.read(2));
    h.mode_extension = int(in.read(2));
    in.read(2);  // copyright, original
    in.read(2);  // emphasis: like common decoders, this one leaves de-emphasis out
    h.channels = h.mode == mode_single_channel ? 1 : 2;
    h.frame_bits = 0;

    if (h.bitrate_index == bitrate_forbidden || h.sampling_index == sampling_reserved)
        return false;
    if (mpeg1) {
        if (!choose_mpeg1_table(h.sampling_index, h.bitrate_index, h.channels, h.table))
            return false;
        h.sample_rate = mpeg1_rates[h.sampling_index];
    } else {
        h.table = table_id::lsf;
        h.sample_rate = mpeg2_rates[h.sampling_index];
    }
    if (h.bitrate_index != bitrate_free_format) {
        // 1,152 samples at the bit rate, in whole bytes, plus the padding byte.
        const int kbps = (mpeg1 ? mpeg1_bitrates : mpeg2_bitrates)[h.bitrate_index];
        h.frame_bits = (uint64_t(frame_length_factor) * kbps * 1000 / uint64_t(h.sample_rate) + uint64_t(h.padding)) * 8;
    }
    return true;
}

void mpeg_audio::read_frame_body(bit_reader& in, const header& h)
{
    if (h.protection)
        in.read(crc_bits);  // read past; a damaged frame decodes to whatever it holds

    const allocation_table& t = allocation(h.table);
    const int sblimit = t.sblimit;
    const int nch = h.channels;
    const int bound = nch == 2 && h.mode == mode_joint_stereo ? std::min(sblimit, joint_stereo_bound[h.mode_extension])
                                                               : sblimit;

    // Bit allocation: the quantisation class of each subband and channel.
    int8_t cls[max_channels][subbands];
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch)
                cls[ch][sb] = t.class_of[sb][in.read(t.nbal[sb])];
        } else {
            cls[0][sb] = cls[1][sb] = t.class_of[sb][in.read(t.nbal[sb])];
        }
    }

    // Scale factor selection: how many of the three scale factors are sent.
    uint8_t scfsi[max_channels][subbands];
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (cls[ch][sb] >= 0)
                scfsi[ch][sb] = uint8_t(in.read(scfsi_bits));

    // Scale factors, folded with the class's requantisation constants into
    // one multiplier and one offset per subband, channel and third of the
    // frame.
    double mul[max_channels][subbands][3];
    double add[max_channels][subbands][3];
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (cls[ch][sb] < 0)
                continue;
            int s[3];
            switch (scfsi[ch][sb]) {
            case 0:  // one for each third
                s[0] = int(in.read(scale_factor_bits));
                s[1] = int(in.read(scale_factor_bits));
                s[2] = int(in.read(scale_factor_bits));
                break;
            case 1:  // the first serves the first two thirds
                s[0] = s[1] = int(in.read(scale_factor_bits));
                s[2] = int(in.read(scale_factor_bits));
                break;
            case 2:  // one for the whole frame
                s[0] = s[1] = s[2] = int(in.read(scale_factor_bits));
                break;
            default:  // the second serves the last two thirds
                s[0] = int(in.read(scale_factor_bits));
                s[1] = s[2] = int(in.read(scale_factor_bits));
                break;
            }
            const quant_class& q = quant(cls[ch][sb]);
            for (int p = 0; p < 3; ++p) {
                const double f = scale_factor(s[p]);
                mul[ch][sb][p] = q.mul * f;
                add[ch][sb][p] = q.add * f;
            }
        }
    }

    // Every granule holds the same number of sample bits; checking them once
    // per granule lets the reads below go unchecked.
    uint64_t granule_bits = 0;
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            if (cls[ch][sb] < 0)
                continue;
            const quant_class& q = quant(cls[ch][sb]);
            granule_bits += q.grouped ? q.code_bits : 3u * q.code_bits;
        }
    }

    // Samples: twelve granules of three per subband; subbands from the bound
    // up carry one set of codes that both channels scale by their own factors.
    for (int gr = 0; gr < granules; ++gr) {
        if (in.remaining() < granule_bits)
            throw limit_hit{};
        const int part = gr / granules_per_scale_factor;
        const int slot = gr * samples_per_granule;
        for (int sb = 0; sb < sblimit; ++sb) {
            uint32_t code[3] = {0, 0, 0};
            for (int ch = 0; ch < nch; ++ch) {
                const int c = cls[ch][sb];
                if (c < 0) {
                    for (int k = 0; k < 3; ++k)
                        m_subband[ch][slot + k][sb] = 0.0;
                    continue;
                }
                const quant_class& q = quant(c);
                if (sb < bound || ch == 0) {
                    if (q.grouped) {
                        const uint32_t v = in.read_unchecked(q.code_bits);
                        switch (q.steps) {
                        case 3: split_grouped<3>(v, code); break;
                        case 5: split_grouped<5>(v, code); break;
                        default: split_grouped<9>(v, code); break;
                        }
                    } else {
                        code[0] = in.read_unchecked(q.code_bits);
                        code[1] = in.read_unchecked(q.code_bits);
                        code[2] = in.read_unchecked(q.code_bits);
                    }
                }
                const double m = mul[ch][sb][part];
                const double a = add[ch][sb][part];
                for (int k = 0; k < 3; ++k)
                    m_subband[ch][slot + k][sb] = double(code[k]) * m + a;
            }
        }
        for (int ch = 0; ch < nch; ++ch)
            for (int k = 0; k < 3; ++k)
                for (int sb = sblimit; sb < subbands; ++sb)
                    m_subband[ch][slot + k][sb] = 0.0;
    }
}

void mpeg_audio::synthesise(const header& h)
{
    const int nch = h.channels;
    for (int ch = 0; ch < nch; ++ch) {
        synthesis& syn = m_synth[ch];
        for (int s = 0; s < slots; ++s) {
            double pcm[subbands];
            syn.run(m_subband[ch][s], pcm);
            double* dst = &m_pcm[std::size_t(s) * subbands * nch + ch];
            for (int j = 0; j < subbands; ++j)
                dst[j * nch] = pcm[j];
        }
    }
}

int mpeg_audio::decode_frame(uint64_t& bit_pos, uint64_t limit_bits, std::span<int16_t, max_output_samples> out,
                             int& samples, int& sample_rate, int& channels)
{
    samples = sample_rate = channels = 0;
    const uint64_t limit = std::min<uint64_t>(limit_bits, uint64_t(m_size) * 8);
    bit_reader in(m_data, m_size, bit_pos, limit, m_order);
    const auto no_frame = [&] {
        std::fill(out.begin(), out.end(), int16_t(0));
        return 0;
    };

    header h{};
    try {
        for (;;) {
            if (in.remaining() < min_search_bits)
                return no_frame();
            uint32_t window = in.read_unchecked(sync_bits);
            while (window != sync_word) {
                if (in.remaining() == 0)
                    return no_frame();
                window = ((window << 1) | in.read_unchecked(1)) & sync_word;
            }
            const uint64_t sync_start = in.pos() - sync_bits;
            if (in.remaining() < 4)
                return no_frame();
            const uint32_t id_layer = in.read_unchecked(3);
            const bool mpeg1 = id_layer == id_layer_mpeg1_layer2 && (m_accepted & mpeg1_layer2);
            const bool mpeg2 = id_layer == id_layer_mpeg2_layer2 && (m_accepted & mpeg2_layer2);
            if ((mpeg1 || mpeg2) && read_header(in, mpeg1, h)) {
                // A real frame's data fits in the length its header gives;
                // twelve ones inside other data that happen to look like a
                // header mostly do not. Reading such a one stops at that
                // length, before it can reach the caller's limit and pass
                // for the end of the stream.
                const uint64_t frame_end = h.frame_bits ? sync_start + h.frame_bits : limit;
                const bool length_binds = frame_end < limit;
                in.set_limit(length_binds ? frame_end : limit);
                try {
                    read_frame_body(in, h);
                    break;
                } catch (const limit_hit&) {
                    if (!length_binds)
                        throw;
                }
                in.set_limit(limit);
            }
            // Not a frame we decode, or ones inside other data: look again
            // from the next bit.
            in.seek(sync_start + 1);
        }
    } catch (const limit_hit&) {
        return no_frame();
    }

    synthesise(h);
    const int total = samples_per_channel * h.channels;
    for (int i = 0; i < total; ++i)
        out[i] = to_pcm16(m_pcm[i]);
    std::fill(out.begin() + total, out.end(), int16_t(0));

    uint64_t pos = in.pos();
    if (m_alignment)
        pos = (pos + m_alignment - 1) / m_alignment * m_alignment;
    bit_pos = pos;
    samples = samples_per_channel;
    sample_rate = h.sample_rate;
    channels = h.channels;
    return 1;
}
