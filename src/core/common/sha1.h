#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// SHA-1 (FIPS 180-4). Used to name things by their contents, not for
// security: a course pack's backdrop art is known by the digest of its
// colour banks.
class sha1 {
public:
    using digest = std::array<uint8_t, 20>;

    sha1();
    void update(const void* bytes, std::size_t count);
    // Ends the message; the object must be reset before it is used again.
    digest finish();
    void reset();

    // The digest of one block of bytes, as 40 lowercase hexadecimal digits.
    static std::string hex_of(const void* bytes, std::size_t count);
    static std::string to_hex(const digest& d);

private:
    void compress(const uint8_t* block);

    std::array<uint32_t, 5> m_state{};
    std::array<uint8_t, 64> m_block{};
    std::size_t m_used = 0;   // bytes waiting in m_block
    uint64_t m_length = 0;    // message length in bytes
};
