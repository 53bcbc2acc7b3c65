/*
 * Resamples a stream linearly: at() only reads, so a slice asks for its frames first and one
 * advance() then moves the phase and drops the samples passed.
 */
#include "core/sound_board/sound_stream.h"

#include <algorithm>
#include <cmath>

void sound_stream::clear()
{
    m_left.clear();
    m_right.clear();
    m_phase = 0.0;
}

void sound_stream::at(int i, double& left, double& right) const
{
    const std::size_t n = m_left.size();
    if (n == 0) {
        left = right = 0.0;
        return;
    }
    const double p = m_phase + i * m_step;
    const double k = std::floor(p);
    const double frac = p - k;
    const std::size_t last = n - 1;
    // Past the end both indices clamp to the last sample, holding its value: with 3 samples,
    // position 4.5 gives k0 = k1 = 2.
    const std::size_t k0 = std::min<std::size_t>(std::size_t(k), last);
    const std::size_t k1 = std::min<std::size_t>(std::size_t(k) + 1, last);
    left = m_left[k0] + (double(m_left[k1]) - m_left[k0]) * frac;
    right = m_right[k0] + (double(m_right[k1]) - m_right[k0]) * frac;
}

void sound_stream::advance(int frames)
{
    m_phase += frames * m_step;
    const std::size_t n = m_left.size();
    if (n == 0)
        return;
    // Keep the last sample: the next slice interpolates from it.
    const std::size_t drop = m_phase < 1.0 ? 0 : std::min<std::size_t>(std::size_t(m_phase), n - 1);
    m_left.erase(m_left.begin(), m_left.begin() + std::ptrdiff_t(drop));
    m_right.erase(m_right.begin(), m_right.begin() + std::ptrdiff_t(drop));
    // With 5 samples, phase 2.75 drops 2 and leaves 0.75; with 2 it drops 1 and keeps 1.75.
    m_phase -= double(drop);
}
