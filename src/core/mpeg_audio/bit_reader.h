#pragma once

// Reads bit fields from a byte array, each read checked against a limit.

#include <cstdint>
#include <cstring>

namespace mpeg_bits {

// Thrown when a read would pass the limit: the frame being read is cut short.
struct limit_hit {};

// msb_first: a byte's bit 7 comes first, as MPEG streams are stored.
// lsb_first: a byte's bit 0 comes first (a stream written into a memory with
// its data lines reversed). Either way a field's first bit is its most
// significant.
enum class bit_order { msb_first, lsb_first };

class bit_reader {
public:
    // `limit` is in bits from the start of `data`; it must not exceed
    // size × 8 (the decoder clamps it).
    bit_reader(const uint8_t* data, uint64_t size, uint64_t pos, uint64_t limit, bit_order order)
        : m_data(data), m_size(size), m_pos(pos), m_limit(limit), m_lsb(order == bit_order::lsb_first)
    {
    }

    uint64_t pos() const { return m_pos; }
    void seek(uint64_t pos) { m_pos = pos; }
    void set_limit(uint64_t limit) { m_limit = limit; }
    uint64_t remaining() const { return m_pos < m_limit ? m_limit - m_pos : 0; }

    // Reads n bits (1..32), throwing limit_hit when they do not all lie
    // before the limit.
    uint32_t read(int n)
    {
        if (remaining() < uint64_t(n))
            throw limit_hit{};
        return read_unchecked(n);
    }

    // Reads n bits the caller has already checked to lie before the limit.
    uint32_t read_unchecked(int n)
    {
        const uint64_t byte = m_pos >> 3;
        if (m_lsb || byte + 8 > m_size)
            return read_slow(n);
        // Fast path: the field lies within the eight bytes from its first.
        uint64_t word;
        std::memcpy(&word, m_data + byte, 8);
        word = __builtin_bswap64(word);
        const uint32_t value = uint32_t((word << (m_pos & 7)) >> (64 - n));
        m_pos += uint64_t(n);
        return value;
    }

private:
    uint32_t read_slow(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++m_pos) {
            const uint8_t b = m_data[m_pos >> 3];
            const int shift = m_lsb ? int(m_pos & 7) : 7 - int(m_pos & 7);
            value = (value << 1) | ((b >> shift) & 1u);
        }
        return value;
    }

    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_pos;
    uint64_t m_limit;
    bool m_lsb;
};

}  // namespace mpeg_bits
