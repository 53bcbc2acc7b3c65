#pragma once

// An array bus for the MB86233: the whole 16-bit program, data and port
// spaces as plain arrays, a FIFO at one data address that stalls the core
// when empty (as the board's input FIFO does), and a log of every access.

#include "core/mb86233/mb86233.h"

#include <array>
#include <deque>
#include <vector>

namespace dsp {

struct bus_access {
    enum space_t { program, data, io, ext } space;
    bool write;
    uint16_t address;
    uint32_t value;
    bool operator==(const bus_access&) const = default;
};

class test_bus : public mb86233_bus {
public:
    static constexpr uint16_t default_fifo_address = 256;

    std::vector<uint32_t> program = std::vector<uint32_t>(0x10000, 0);
    std::vector<uint32_t> data = std::vector<uint32_t>(0x10000, 0);
    std::vector<uint32_t> io = std::vector<uint32_t>(0x10000, 0);
    std::array<uint32_t, 16> ext{};
    std::deque<uint32_t> fifo;
    uint16_t fifo_address = default_fifo_address;
    std::vector<bus_access> log;  // data, io and ext accesses (not instruction fetches)
    mb86233* core = nullptr;

    void load(uint16_t at, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            program[at++] = w;
    }

    uint32_t read_program(uint16_t address) override { return program[address]; }
    uint32_t read_data(uint16_t address) override
    {
        uint32_t v;
        if (address == fifo_address) {
            if (fifo.empty()) {
                core->stall_request = true;
                core->stalled = true;
                v = 0;
            } else {
                v = fifo.front();
                fifo.pop_front();
            }
        } else {
            v = data[address];
        }
        log.push_back({bus_access::data, false, address, v});
        return v;
    }
    void write_data(uint16_t address, uint32_t value) override
    {
        data[address] = value;
        log.push_back({bus_access::data, true, address, value});
    }
    uint32_t read_io(uint16_t address) override
    {
        log.push_back({bus_access::io, false, address, io[address]});
        return io[address];
    }
    void write_io(uint16_t address, uint32_t value) override
    {
        io[address] = value;
        log.push_back({bus_access::io, true, address, value});
    }
    uint32_t read_ext_reg(uint8_t index) override
    {
        log.push_back({bus_access::ext, false, index, ext[index & 15]});
        return ext[index & 15];
    }
    void write_ext_reg(uint8_t index, uint32_t value) override
    {
        ext[index & 15] = value;
        log.push_back({bus_access::ext, true, index, value});
    }

    std::vector<bus_access> writes_to(bus_access::space_t space) const
    {
        std::vector<bus_access> out;
        for (const auto& a : log)
            if (a.write && a.space == space)
                out.push_back(a);
        return out;
    }
};

// A core on its own test bus, reset.
struct machine {
    test_bus bus;
    mb86233 core{&bus};
    machine()
    {
        bus.core = &core;
        core.reset();
    }
};

}  // namespace dsp
