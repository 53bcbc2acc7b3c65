#pragma once

// Helpers of the low-level geometry processor's tests: small hand-encoded DSP
// programs in the gxu_program region of a board, and a board that runs one.

#include "../mb86233/dsp_asm.h"
#include "board_fixture.h"
#include "core/gxu/gxu_lle.h"
#include "gxu_test_support.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace gxu_test {

inline constexpr uint32_t input_fifo = 256;
inline constexpr uint32_t output_fifo = 1024;

// Register moves through unit 1 with a based address: the base register B1
// holds the data address or port, the field adds nothing.
inline uint32_t from_data(uint32_t reg) { return dsp::load_reg(reg, dsp::based(0)); }
inline uint32_t to_data(uint32_t reg) { return dsp::store_reg(reg, dsp::based(0)); }
inline uint32_t to_port(uint32_t reg) { return dsp::out_reg(reg, dsp::based(0)); }
inline uint32_t from_port(uint32_t reg) { return dsp::regmove(dsp::NOP, 4, reg, dsp::based(0)); }

inline std::vector<uint8_t> program_image(const std::vector<uint32_t>& words, std::size_t bytes = 8192)
{
    std::vector<uint8_t> image(bytes, 0);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            image[4 * i + k] = uint8_t(words[i] >> (8 * k));
    return image;
}

// Copies every input word to the output.
inline const std::vector<uint32_t> echo = {
    dsp::ldi(dsp::B1, input_fifo), from_data(dsp::D),  //
    dsp::ldi(dsp::B1, output_fifo), to_data(dsp::D),   //
    dsp::jmp(0),
};

// Takes three words P, V, Q: writes V to port P, then outputs what port Q
// reads.
inline const std::vector<uint32_t> port_service = {
    dsp::ldi(dsp::B1, input_fifo), from_data(dsp::A), from_data(dsp::D), from_data(dsp::B),
    dsp::copy_reg(dsp::B1, dsp::A), to_port(dsp::D),  //
    dsp::copy_reg(dsp::B1, dsp::B), from_port(dsp::D),  //
    dsp::ldi(dsp::B1, output_fifo), to_data(dsp::D),  //
    dsp::jmp(0),
};

struct lle_board {
    std::unique_ptr<corvin> board;
    corvin::gxu_lle* gxu = nullptr;

    explicit lle_board(const std::vector<uint32_t>& program, std::vector<uint8_t> tables = index_words(0x10000),
                       std::vector<uint8_t> data = {}, std::string_view key = board_test::game8)
    {
        corvin::regions r = board_test::tiny_regions(key);
        r.gxu_program = program_image(program);
        r.copro_tables = std::move(tables);
        r.copro_data = data;
        board = board_test::make_board(std::move(r));
        // The board pads the data region to the ROM set's size; these tests
        // hand the processor regions of their own sizes.
        board->roms.copro_data = std::move(data);
        gxu = board->gxu_low_level.get();
    }
    corvin& b() { return *board; }

    // Port service: write v to port p, read port q.
    uint32_t port(uint32_t p, uint32_t v, uint32_t q)
    {
        send(b(), {p, v, q});
        return receive(b());
    }
};

inline constexpr uint32_t unused_port = 45;

}  // namespace gxu_test
