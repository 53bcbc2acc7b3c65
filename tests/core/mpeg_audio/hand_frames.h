#pragma once

// Layer II frames assembled by hand, bit by bit, for tests that need to know
// exactly what a frame holds and where it ends.

#include <cstdint>
#include <functional>
#include <vector>

namespace mpeg_test {

class bit_writer {
public:
    void put(uint32_t value, int bits)  // bits <= 32
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bits % 8 == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
            ++m_bits;
        }
    }
    void put_zeros(int bits)
    {
        for (int i = 0; i < bits; ++i)
            put(0, 1);
    }
    uint64_t bits() const { return m_bits; }
    // Zero bytes up to `size` bytes in all.
    void pad_to(std::size_t size)
    {
        while (m_bytes.size() < size)
            m_bytes.push_back(0);
        m_bits = uint64_t(m_bytes.size()) * 8;
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_bits = 0;
};

// Header fields of a hand-made frame. The defaults: MPEG-1 Layer II, no CRC,
// 64 kbit/s, 32 kHz, single channel, which selects the 27-subband table.
struct header_fields {
    uint32_t id_layer = 0b110;  // ID 1, layer bits 10
    uint32_t no_crc = 1;
    uint32_t bitrate_index = 4;
    uint32_t sampling_index = 2;
    uint32_t padding = 0;
    uint32_t mode = 3;
    uint32_t mode_extension = 0;
};

inline void put_header(bit_writer& w, const header_fields& h)
{
    w.put(0xFFF, 12);
    w.put(h.id_layer, 3);
    w.put(h.no_crc, 1);
    w.put(h.bitrate_index, 4);
    w.put(h.sampling_index, 2);
    w.put(h.padding, 1);
    w.put(0, 1);  // private
    w.put(h.mode, 2);
    w.put(h.mode_extension, 2);
    w.put(0, 2);  // copyright, original
    w.put(0, 2);  // emphasis
}

// A single-channel 32 kHz 64 kbit/s frame (288 bytes) in which only subband 0
// carries samples: its allocation value (4 bits) selects the class, then one
// scale factor for the whole frame (selection 2) and twelve granules of codes
// from `code` (granule, index of the code in the granule; grouped classes have
// one code a granule, the others three). Returns the bits up to the last
// sample code in `payload_bits`.
struct mono_frame_layout {
    uint32_t allocation = 15;        // 15 = 65,535 steps, 16-bit codes; 1 = 3 steps, grouped 5-bit codes
    int code_bits = 16;
    bool grouped = false;
    uint32_t scale_factor = 0;       // index; 0 = 2.0
    std::function<uint32_t(int granule, int k)> code = [](int, int) { return 0x8000u; };
};

constexpr std::size_t mono_frame_bytes = 288;  // 144 × 64,000 / 32,000

inline std::vector<uint8_t> mono_frame(const mono_frame_layout& s, uint64_t* payload_bits = nullptr,
                                       const header_fields& h = header_fields{})
{
    bit_writer w;
    put_header(w, h);
    // Allocation fields of the 27-subband table for one channel: subbands
    // 0-10 have 4 bits, 11-22 have 3, 23-26 have 2 (88 bits in all).
    w.put(s.allocation, 4);
    w.put_zeros(4 * 10 + 3 * 12 + 2 * 4);
    w.put(2, 2);  // scale factor selection: one for all three parts
    w.put(s.scale_factor, 6);
    for (int gr = 0; gr < 12; ++gr)
        for (int k = 0; k < (s.grouped ? 1 : 3); ++k)
            w.put(s.code(gr, k), s.code_bits);
    if (payload_bits)
        *payload_bits = w.bits();
    w.pad_to(mono_frame_bytes);
    return w.bytes();
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace mpeg_test
