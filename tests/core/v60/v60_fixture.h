#pragma once

// What every V60 test shares: a flat 16 MiB memory seen through `v60_bus`,
// with a log of the addresses the CPU hands the bus, and a CPU wired to it.
//
// The fetch bus and the data bus are two objects over the same memory, so a
// test can tell instruction-stream reads (full 32-bit addresses) from data
// accesses (cut to 24 bits by the data-bus_access functions).

#include "core/v60/v60.h"
#include "flat_bus.h"

#include <cstdint>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace v60_test {

enum class access_kind : uint8_t { read, write, io_read, io_write };

struct bus_access {
    access_kind kind;
    int width;  // 8, 16 or 32
    uint32_t address;
    uint32_t value;
    bool operator==(const bus_access&) const = default;
};

// A v60_bus over a flat_bus that logs every bus_access it is handed (before the
// memory wraps the address). I/O ports are not overridden unless `io_ports`
// is set: then I/O reads return `io_value` and writes are logged.
class logging_bus : public v60_bus {
public:
    explicit logging_bus(test_support::flat_bus& mem) : m_mem(mem) {}

    uint8_t read8(uint32_t a) override { return uint8_t(log(access_kind::read, 8, a, m_mem.read8(a))); }
    uint16_t read16(uint32_t a) override { return uint16_t(log(access_kind::read, 16, a, m_mem.read16(a))); }
    uint32_t read32(uint32_t a) override { return log(access_kind::read, 32, a, m_mem.read32(a)); }
    void write8(uint32_t a, uint8_t v) override
    {
        log(access_kind::write, 8, a, v);
        m_mem.write8(a, v);
    }
    void write16(uint32_t a, uint16_t v) override
    {
        log(access_kind::write, 16, a, v);
        m_mem.write16(a, v);
    }
    void write32(uint32_t a, uint32_t v) override
    {
        log(access_kind::write, 32, a, v);
        m_mem.write32(a, v);
    }

    std::vector<bus_access> log_entries;
    bool logging = false;

private:
    uint32_t log(access_kind k, int width, uint32_t a, uint32_t v)
    {
        if (logging)
            log_entries.push_back({k, width, a, v});
        return v;
    }
    test_support::flat_bus& m_mem;
};

// The CPU on the flat memory. The data bus is the one the board would be;
// the fetch bus is a second view of the same memory.
struct machine {
    static constexpr size_t full_memory = size_t(1) << 24;

    test_support::flat_bus mem;
    logging_bus data{mem};
    logging_bus fetch{mem};
    v60 cpu;

    // A smaller memory (a power of two; addresses wrap) keeps tests that
    // fork, such as death tests, cheap.
    explicit machine(size_t memory_bytes = full_memory) : mem(memory_bytes)
    {
        cpu.attach(data);
        cpu.m_fetch_bus = &fetch;
        cpu.reset();
    }

    // Copies `code` to `address` and points PC at it.
    void load(uint32_t address, const std::vector<uint8_t>& code)
    {
        mem.load(address, code);
        cpu.PC() = address;
    }

    // Runs `n` instructions with v60::step (no cycles, trace or atomic parts).
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            cpu.step();
    }

    // Runs `n` instructions through the run loop, as the board does: from a
    // counter of 0, a budget of 8n cycles is exactly n instructions (fewer
    // when an atomic part runs several at once).
    void run_instructions(int n)
    {
        cpu.m_cycles = 0;
        cpu.run(n * v60::cycles_per_insn);
    }

    void start_logging()
    {
        data.log_entries.clear();
        fetch.log_entries.clear();
        data.logging = fetch.logging = true;
    }
    void stop_logging() { data.logging = fetch.logging = false; }
};

// The text of the fault that stopped the CPU during `action` (through run
// or step, or thrown by a part of the CPU a test calls directly), with a
// newline after it as the log line has one; "" when it did not stop.
template <class F>
std::string fault_of(v60& cpu, F&& action)
{
    try {
        action();
    } catch (const v60_fault& fault) {
        return std::string(fault.what()) + "\n";
    }
    return cpu.fault().empty() ? std::string() : cpu.fault() + "\n";
}

}  // namespace v60_test

// The CPU stops during `statement` with a report `pattern` finds.
#define EXPECT_V60_STOPS(cpu, statement, pattern) \
    EXPECT_THAT(::v60_test::fault_of((cpu), [&] { statement; }), ::testing::ContainsRegex(pattern))
