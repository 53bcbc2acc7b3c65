#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace test_support {

// A flat little-endian memory that counts every access by width and
// direction. Addresses wrap at the memory's size (a power of two), so a bus
// of 16 MiB behaves like a 24-bit address space. CPU test fixtures wrap it in
// their CPU's bus interface.
class flat_bus {
public:
    struct counts {
        uint64_t read8 = 0, read16 = 0, read32 = 0;
        uint64_t write8 = 0, write16 = 0, write32 = 0;
        uint64_t reads() const { return read8 + read16 + read32; }
        uint64_t writes() const { return write8 + write16 + write32; }
    };

    // calloc rather than a zero-filled vector: large blocks come straight from
    // the kernel already zeroed, so an untouched 16 MiB costs no page faults.
    explicit flat_bus(size_t size_bytes = size_t(1) << 24)
        : m_mem(static_cast<uint8_t*>(std::calloc(size_bytes, 1))), m_size(size_bytes),
          m_mask(uint32_t(size_bytes - 1))
    {
        if (!m_mem)
            throw std::bad_alloc();
    }

    uint8_t read8(uint32_t a)
    {
        ++m_counts.read8;
        return m_mem[a & m_mask];
    }
    uint16_t read16(uint32_t a)
    {
        ++m_counts.read16;
        return uint16_t(peek8(a) | peek8(a + 1) << 8);
    }
    uint32_t read32(uint32_t a)
    {
        ++m_counts.read32;
        return peek32(a);
    }
    void write8(uint32_t a, uint8_t v)
    {
        ++m_counts.write8;
        m_mem[a & m_mask] = v;
    }
    void write16(uint32_t a, uint16_t v)
    {
        ++m_counts.write16;
        poke8(a, uint8_t(v));
        poke8(a + 1, uint8_t(v >> 8));
    }
    void write32(uint32_t a, uint32_t v)
    {
        ++m_counts.write32;
        poke32(a, v);
    }

    // Uncounted access for setting up and checking a test.
    uint8_t peek8(uint32_t a) const { return m_mem[a & m_mask]; }
    uint16_t peek16(uint32_t a) const { return uint16_t(peek8(a) | peek8(a + 1) << 8); }
    uint32_t peek32(uint32_t a) const { return uint32_t(peek16(a)) | uint32_t(peek16(a + 2)) << 16; }
    void poke8(uint32_t a, uint8_t v) { m_mem[a & m_mask] = v; }
    void poke16(uint32_t a, uint16_t v)
    {
        poke8(a, uint8_t(v));
        poke8(a + 1, uint8_t(v >> 8));
    }
    void poke32(uint32_t a, uint32_t v)
    {
        poke16(a, uint16_t(v));
        poke16(a + 2, uint16_t(v >> 16));
    }
    void load(uint32_t a, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            poke8(a + uint32_t(i), bytes[i]);
    }

    const counts& count() const { return m_counts; }
    void reset_counts() { m_counts = {}; }
    size_t size() const { return m_size; }
    uint8_t* data() { return m_mem.get(); }

private:
    struct free_deleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], free_deleter> m_mem;
    size_t m_size;
    uint32_t m_mask;
    counts m_counts;
};

}  // namespace test_support
