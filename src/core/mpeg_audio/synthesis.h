#pragma once

// The polyphase synthesis filter bank of MPEG audio: 32 subband samples in,
// 32 PCM samples out, per channel, with 16 slots of history.

#include <array>

namespace mpeg_layer2 {

class synthesis {
public:
    // The window's sums run on the widest vectors the processor has (AVX or
    // SSE2); both give the same bits. `sse2` forces the narrower kind.
    enum class vectors { best, sse2 };

    explicit synthesis(vectors width = vectors::best);

    // Forgets the history: the next slots start from silence.
    void reset();

    // One slot: matrixes the 32 subband samples into the 64 newest values of
    // the history, then windows the history into 32 samples (full scale ±1.0).
    void run(const double* subband, double* pcm);

private:
    // The standard's 1,024-value history V, kept as a ring whose newest value
    // sits at m_offset. Every value is stored twice, 1,024 apart, so that the
    // window's reads never wrap.
    alignas(64) std::array<double, 2048> m_v;
    int m_offset;
    void (*m_window)(const double* v, const double* d, double* pcm);
};

}  // namespace mpeg_layer2
