// The slice's sound: the two sample players, the FM chip and the MPEG board
// each make samples at their own rate (44,643, 55,555 and 32,000 Hz), scaled
// by the music and effects gains, and the three streams are resampled
// linearly to 48 kHz and summed into signed 16-bit stereo.

#include "core/multipcm/multipcm.h"
#include "core/sound_board/cvaudio.h"
#include "core/sound_board/mpeg_board.h"
#include "core/sound_board/ym_glue.h"

namespace {

constexpr double us_per_second = 1'000'000.0;
// The players' mix is halved; the FM chip's 14-bit channels, summed, are
// brought down to sit beside them.
constexpr double pcm_mix_scale = 0.5;
constexpr double fm_scale = 0.3;

// The whole part of a count that carries its fraction. Slice lengths make
// counts whose fractions should add up to whole numbers (41 us at 48 kHz is
// 1.968 frames: 1,968 over 1,000 slices), which double rounding would miss
// by a hair; a count within 1e-9 of the next whole number takes it.
int whole(double count)
{
    return int(count + 1e-9);
}

int16_t clamp16(double x)
{
    if (x < -32768.0)
        return -32768;
    if (x > 32767.0)
        return 32767;
    return int16_t(x);  // toward zero
}

}  // namespace

void cvaudio::reset_streams()
{
    m_cycle_carry = m_pcm_carry = m_fm_carry = m_output_carry = 0.0;
    m_mix.clear();
    m_fm_out.clear();
    m_mpeg_out.clear();
    // The FM stream starts with a silent sample (left and right) to
    // interpolate from.
    m_fm_out.push(0.0f, 0.0f);
    m_fm_out.push(0.0f, 0.0f);
}

void cvaudio::render_streams(double t)
{
    const double pcm_rate = double(m_pcm1->output_rate());
    const double samples_pcm = t * pcm_rate / us_per_second + m_pcm_carry;
    const int n_pcm = whole(samples_pcm);
    m_pcm_carry = samples_pcm - n_pcm;
    const double samples_fm = t * double(ym_glue::sample_rate) / us_per_second + m_fm_carry;
    const int n_fm = whole(samples_fm);
    m_fm_carry = samples_fm - n_fm;

    if (n_pcm >= 1) {
        for (int p = 0; p < 2; ++p) {
            m_pcm_left[p].resize(std::size_t(n_pcm));
            m_pcm_right[p].resize(std::size_t(n_pcm));
        }
        m_pcm1->generate(m_pcm_left[0].data(), m_pcm_right[0].data(), n_pcm);
        m_pcm2->generate(m_pcm_left[1].data(), m_pcm_right[1].data(), n_pcm);
        for (int i = 0; i < n_pcm; ++i) {
            const float left = (m_pcm_left[0][std::size_t(i)] * music_gain + m_pcm_left[1][std::size_t(i)] * effects_gain) *
                               float(pcm_mix_scale);
            const float right = (m_pcm_right[0][std::size_t(i)] * music_gain +
                                 m_pcm_right[1][std::size_t(i)] * effects_gain) *
                                float(pcm_mix_scale);
            m_mix.push(left, right);
        }
    }

    const float fm_gain = float(music_gain * fm_scale);
    for (int i = 0; i < n_fm; ++i) {
        const ym2612::frame f = m_fm->generate();
        m_fm_out.push(fm_gain * f.left, fm_gain * f.right);
    }

    if (m_mpeg) {
        m_mpeg_left.clear();
        m_mpeg_right.clear();
        m_mpeg->run(t, m_mpeg_left, m_mpeg_right);
        for (std::size_t i = 0; i < m_mpeg_left.size(); ++i)
            m_mpeg_out.push(m_mpeg_left[i] * music_gain, m_mpeg_right[i] * music_gain);
    }
}

void cvaudio::mix_output(double t, std::vector<int16_t>& out)
{
    const double frames = t * output_rate / us_per_second + m_output_carry;
    const int n_out = whole(frames);
    m_output_carry = frames - n_out;

    for (int i = 0; i < n_out; ++i) {
        double left = 0.0, right = 0.0, l, r;
        m_mix.at(i, l, r);
        left += l;
        right += r;
        m_fm_out.at(i, l, r);
        left += l;
        right += r;
        if (m_mpeg) {
            m_mpeg_out.at(i, l, r);
            left += l;
            right += r;
        }
        out.push_back(clamp16(left));
        out.push_back(clamp16(right));
    }
    m_mix.advance(n_out);
    m_fm_out.advance(n_out);
    if (m_mpeg)
        m_mpeg_out.advance(n_out);
}
