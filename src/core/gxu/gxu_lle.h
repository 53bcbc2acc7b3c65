#pragma once

// The geometry processor at instruction level: an MB86233 running the game's
// own DSP program, with the board around it as its bus. The DSP never runs on
// a clock of its own: every main-CPU access to a geometry port first lets it
// run until it waits on its input FIFO (or a time limit passes), so the main
// CPU always sees the results of everything it has sent.
//
// DSP data space:   0-255 bank 0 RAM, 256 the input FIFO (reads), 512-1023
//                   bank 1 RAM, 1024 the output FIFO (writes); the rest is open.
// DSP port space:   8g, 8g+1 (g = 0-3) shared-RAM address latch and data,
//                   32-35 sine, 36-39 arctangent, 40-41 reciprocal, 42-43
//                   inverse square root, 46 copro_data window base, other
//                   ports with bit 15 set the copro_data window.

#include "core/board/corvin.h"
#include "core/mb86233/mb86233.h"

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// Everything a snapshot of the low-level processor holds. In memory only.
struct corvin::gxu_lle_state {
    mb86233_state core;
    std::array<uint32_t, 256> bank0_ram{};
    std::array<uint32_t, 512> bank1_ram{};
    std::vector<uint32_t> shared_ram;
    std::array<uint32_t, 4> ram_latch{};
    uint32_t sine_angle = 0;
    uint32_t recip_operand = 0;
    uint32_t isqrt_operand = 0;
    uint32_t data_window = 0;
    std::array<uint32_t, 4> atan_operand{};
    std::deque<uint32_t> input_fifo;
    std::deque<uint32_t> output_fifo;
    uint64_t input_pushes = 0, input_pops = 0, output_pushes = 0, output_pops = 0;
    uint64_t input_underflows = 0, output_underflows = 0, run_timeouts = 0;
    uint64_t input_max_depth = 0, output_max_depth = 0;
};

class corvin::gxu_lle final : public mb86233_bus {
public:
    using state = corvin::gxu_lle_state;

    static constexpr uint32_t program_words = 2048;
    static constexpr uint32_t bank0_words = 256;
    static constexpr uint32_t bank1_words = 512;
    static constexpr uint32_t shared_ram_words = 8192;

    // DSP data addresses.
    static constexpr uint16_t input_fifo_address = 256;
    static constexpr uint16_t bank1_base = 512;
    static constexpr uint16_t output_fifo_address = 1024;

    // DSP ports.
    static constexpr uint16_t port_sine = 32;
    static constexpr uint16_t port_atan = 36;
    static constexpr uint16_t port_recip = 40;
    static constexpr uint16_t port_isqrt = 42;
    static constexpr uint16_t port_data_window = 46;
    static constexpr uint16_t port_window_bit = 0x8000;

    // A latch with this bit set steps by 4 per data access, else by 1.
    static constexpr uint32_t latch_step4_bit = 1u << 18;

    // The run step: up to this many slices, stopping at the first stall.
    static constexpr int32_t run_slice = 100000;
    static constexpr int run_slices = 64;

    gxu_lle(corvin& owner, const std::vector<uint8_t>& program_image, const std::vector<uint8_t>& data_image);

    // The board reset's part: the core, both FIFOs, counters, shared RAM,
    // latches, operands and window cleared. Program and both banks keep
    // their contents.
    void reset();

    // Runs the DSP until it waits for input or the time limit passes.
    void run_step();

    void snapshot(state& out) const;
    void restore(const state& in);

    uint32_t read_program(uint16_t address) override;
    uint32_t read_data(uint16_t address) override;
    void write_data(uint16_t address, uint32_t value) override;
    uint32_t read_io(uint16_t address) override;
    void write_io(uint16_t address, uint32_t value) override;

    corvin* board;
    std::array<uint32_t, program_words> program{};
    const std::vector<uint8_t>& copro_data;
    std::array<uint32_t, bank0_words> bank0_ram{};
    std::array<uint32_t, bank1_words> bank1_ram{};
    std::vector<uint32_t> shared_ram;
    std::array<uint32_t, 4> ram_latch{};
    uint32_t sine_angle = 0;
    uint32_t recip_operand = 0;
    uint32_t isqrt_operand = 0;
    std::array<uint32_t, 4> atan_operand{};
    uint32_t data_window = 0;
    std::deque<uint32_t> input_fifo;
    std::deque<uint32_t> output_fifo;
    uint64_t input_pushes = 0, input_pops = 0, output_pushes = 0, output_pops = 0;
    uint64_t input_underflows = 0, output_underflows = 0, run_timeouts = 0;
    uint64_t input_max_depth = 0, output_max_depth = 0;
    mb86233 core{this};

private:
    std::span<const uint8_t> tables() const;
    uint32_t read_port(uint16_t port);
    uint32_t window_word(uint16_t port) const;
    void advance_latch(uint32_t& latch) const;
};
