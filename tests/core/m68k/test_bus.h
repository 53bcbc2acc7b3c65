/*
 * Keeps the 68000's 24-bit address space as 256 pages of 64 KiB, each an empty vector until
 * something needs its bytes. The core reaches it through the callbacks from bus(), which end in
 * the same peek and poke functions that tests call directly. Only writes made through the
 * callbacks are logged, so setting up a program leaves the log empty.
 */
#pragma once

// A 16 MiB big-endian memory for driving the 68000 core in tests, with the
// core's bus callbacks and a log of writes.

#include "core/m68k/m68k.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace m68k_test {

class test_bus {
public:
    static constexpr uint32_t size = 1u << 24;
    static constexpr uint32_t page_size = 0x10000;

    // Pages are made (zero-filled) on first write, so a test pays only for
    // the memory it touches.
    uint8_t peek8(uint32_t a) const
    {
        // Address bits 24-31 are dropped, so 0x01F00010 reads page 0xF0 at offset 0x10. A page not
        // yet made reads as 0 and stays unmade.
        const auto& p = m_pages[(a >> 16) & 0xFF];
        return p.empty() ? 0 : p[a & 0xFFFF];
    }
    // Each byte looks up its own page, so an access may straddle two pages.
    uint16_t peek16(uint32_t a) const { return uint16_t(peek8(a) << 8 | peek8(a + 1)); }
    uint32_t peek32(uint32_t a) const { return uint32_t(peek16(a)) << 16 | peek16(a + 2); }
    void poke8(uint32_t a, uint8_t v) { page(a)[a & 0xFFFF] = v; }
    void poke16(uint32_t a, uint16_t v)
    {
        poke8(a, uint8_t(v >> 8));
        poke8(a + 1, uint8_t(v));
    }
    void poke32(uint32_t a, uint32_t v)
    {
        poke16(a, uint16_t(v >> 16));
        poke16(a + 2, uint16_t(v));
    }
    // The host bytes of the 64 KiB page holding `a` (for read maps).
    uint8_t* page(uint32_t a)
    {
        // Makes the page even if the caller only reads. The pointer stays good under later pokes,
        // but not across restore, which assigns the page vectors anew.
        auto& p = m_pages[(a >> 16) & 0xFF];
        if (p.empty())
            p.assign(page_size, 0);
        return p.data();
    }

    using image = std::array<std::vector<uint8_t>, 256>;
    image save() const { return m_pages; }
    // Replaces memory only; the write log and reset count carry on.
    void restore(const image& i) { m_pages = i; }
    bool same_contents(const test_bus& other) const
    {
        for (uint32_t a = 0; a < size; a += page_size) {
            const auto& x = m_pages[a >> 16];
            const auto& y = other.m_pages[a >> 16];
            // A missing page counts as zeros, so a page written only with zeros equals one never
            // touched.
            for (uint32_t i = 0; i < page_size; ++i)
                if ((x.empty() ? 0 : x[i]) != (y.empty() ? 0 : y[i]))
                    return false;
        }
        return true;
    }

    // Places opcode and extension words from `a` on; returns the address after them.
    uint32_t code(uint32_t a, std::span<const uint16_t> words)
    {
        for (uint16_t w : words) {
            poke16(a, w);
            a += 2;
        }
        return a;
    }
    uint32_t code(uint32_t a, std::initializer_list<uint16_t> words)
    {
        return code(a, std::span<const uint16_t>(words.begin(), words.size()));
    }

    m68k::bus bus()
    {
        m68k::bus b;
        // The callbacks hold this object's address, so it must outlive the core and not be moved.
        b.user = this;
        b.read8 = [](void* u, uint32_t a) -> uint8_t { return static_cast<test_bus*>(u)->peek8(a); };
        b.read16 = [](void* u, uint32_t a) -> uint16_t { return static_cast<test_bus*>(u)->peek16(a); };
        b.read32 = [](void* u, uint32_t a) -> uint32_t { return static_cast<test_bus*>(u)->peek32(a); };
        b.write8 = [](void* u, uint32_t a, uint8_t v) {
            auto* t = static_cast<test_bus*>(u);
            t->writes.push_back({a, v, 1});
            t->poke8(a, v);
        };
        b.write16 = [](void* u, uint32_t a, uint16_t v) {
            auto* t = static_cast<test_bus*>(u);
            t->writes.push_back({a, v, 2});
            t->poke16(a, v);
        };
        b.write32 = [](void* u, uint32_t a, uint32_t v) {
            auto* t = static_cast<test_bus*>(u);
            t->writes.push_back({a, v, 4});
            t->poke32(a, v);
        };
        b.reset_devices = [](void* u) { ++static_cast<test_bus*>(u)->reset_pulses; };
        return b;
    }

    struct write_record {
        uint32_t address;
        uint32_t value;
        int size;
    };
    std::vector<write_record> writes;
    int reset_pulses = 0;

private:
    image m_pages;
};

}  // namespace m68k_test
