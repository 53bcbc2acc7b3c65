#pragma once

// One of the sound board's streams (the two players' mix, the FM chip, the
// MPEG board) on its way to 48 kHz: the stereo samples made at the stream's
// own rate and not yet consumed, and the resampling phase into them.
//
// Each slice the output asks for its frames at positions phase + i x step
// (step = the stream's rate / 48,000), interpolating linearly between the two
// samples around each position; then the consumed samples are dropped, always
// keeping the last one for the next slice's interpolation. A stream that runs
// short holds its last value and the phase keeps the backlog.

#include <cstddef>
#include <vector>

class sound_stream {
public:
    void set_step(double step) { m_step = step; }
    double step() const { return m_step; }

    void push(float left, float right)
    {
        m_left.push_back(left);
        m_right.push_back(right);
    }
    // Empties the stream and puts its phase back to 0.
    void clear();

    // Output frame i of this slice (0 and 0 from an empty stream).
    void at(int i, double& left, double& right) const;
    // Moves past `frames` output frames.
    void advance(int frames);

    std::size_t size() const { return m_left.size(); }
    double phase() const { return m_phase; }
    // The newest `count` samples, for scaling what was just made.
    float* newest_left(std::size_t count) { return m_left.data() + m_left.size() - count; }
    float* newest_right(std::size_t count) { return m_right.data() + m_right.size() - count; }

private:
    std::vector<float> m_left;
    std::vector<float> m_right;
    double m_phase = 0.0;
    double m_step = 0.0;
};
