/*
 * Computes SHA-1 digests of data given in pieces of any size. Bytes gather in a block buffer, and
 * each full block is folded into a five-word state; finishing pads the message through that same
 * path and reads the digest from the state. A finished object still holds the padded state, so it
 * needs a reset before the next message.
 */
#include "core/common/sha1.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 5> initial_state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// `n` must be 1 to 31: 0 would shift a 32-bit value by 32, which is undefined.
constexpr uint32_t rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

}  // namespace

sha1::sha1() { reset(); }

void sha1::reset()
{
    m_state = initial_state;
    m_used = 0;
    m_length = 0;
}

void sha1::compress(const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // Adding to the old state, not replacing it, chains this block to those before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void sha1::update(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_length += count;
    while (count > 0) {
        // With 60 bytes held and 10 given, 4 complete the block and 6 start the next.
        const std::size_t n = std::min(count, m_block.size() - m_used);
        std::memcpy(m_block.data() + m_used, p, n);
        m_used += n;
        p += n;
        count -= n;
        if (m_used == m_block.size()) {
            compress(m_block.data());
            m_used = 0;
        }
    }
}

sha1::digest sha1::finish()
{
    // Padding: a 1 bit, zeros up to 56 bytes into the block, then the
    // message length in bits, big-endian.
    const uint64_t bits = m_length * 8;
    static const uint8_t one = 0x80;
    static const uint8_t zeros[64] = {};
    // These updates also advance `m_length`, so `bits` had to be taken first.
    update(&one, 1);
    // A 3-byte message has `m_used` at 4 here and gets 52 zeros; a 60-byte one has 61 and gets 59,
    // running into a second block because the length no longer fits.
    update(zeros, (m_used <= 56 ? 56 : 120) - m_used);
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = uint8_t(bits >> (56 - 8 * i));
    update(tail, 8);

    digest out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[std::size_t(4 * i + j)] = uint8_t(m_state[std::size_t(i)] >> (24 - 8 * j));
    return out;
}

std::string sha1::to_hex(const digest& d)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(40);
    for (uint8_t byte : d) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::string sha1::hex_of(const void* bytes, std::size_t count)
{
    sha1 h;
    h.update(bytes, count);
    return to_hex(h.finish());
}
