#pragma once

// Helpers of the geometry processor's tests: words through the main CPU's
// FIFO port, operations run straight on a board, and a test-side game
// replacement that dispatches the high-level command stream the way a game
// module does.

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

namespace gxu_test {

constexpr uint32_t fifo_port = 0xD80000;
constexpr uint32_t ram_port = 0xD20000;
constexpr uint32_t address_port = 0xD00000;

inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
inline float as_float(uint32_t w) { return std::bit_cast<float>(w); }

// One 32-bit word through the FIFO port: low half, then high half.
inline void send(corvin& b, uint32_t word)
{
    b.write_map(fifo_port, word & 0xFFFF, 0xFFFF);
    b.write_map(fifo_port + 2, word >> 16, 0xFFFF);
}
inline void send(corvin& b, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        send(b, w);
}

// One word back through the FIFO port (memory-space reads).
inline uint32_t receive(corvin& b)
{
    const uint32_t lo = b.read_map(fifo_port) & 0xFFFF;
    const uint32_t hi = b.read_map(fifo_port + 2) & 0xFFFF;
    return lo | hi << 16;
}

// Little-endian words equal to their index, so a table lookup names the word
// it came from.
inline std::vector<uint8_t> index_words(uint32_t count)
{
    std::vector<uint8_t> v(std::size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
            v[4 * std::size_t(i) + k] = uint8_t(i >> (8 * k));
    return v;
}

inline void plant(std::vector<uint8_t>& table, uint32_t index, uint32_t word)
{
    for (int k = 0; k < 4; ++k)
        table[4 * std::size_t(index) + k] = uint8_t(word >> (8 * k));
}

// The table ROM both geometry paths are tested on: 65,536 index words, with a
// few words planted where a lookup must land.
inline std::vector<uint8_t> table_rom()
{
    std::vector<uint8_t> t = index_words(0x10000);
    plant(t, 0x4010, 0x2EF01111);  // an arctangent pair one unit too large in its high half
    plant(t, 0x4020, 0x22221111);  // two distinct arctangent halves
    plant(t, 0xA000, bits(1.0f / 1.5f));  // reciprocal mantissa of 1.5 (and 3.0)
    plant(t, 0xC000, bits(-0.5f));        // inverse square root pair of an odd exponent
    plant(t, 0xC001, bits(-0.25f));
    return t;
}

// A high-level board over the given table ROM.
inline std::unique_ptr<corvin> board_with_tables(std::vector<uint8_t> tables)
{
    corvin::regions r = board_test::tiny_regions();
    r.copro_tables = std::move(tables);
    return board_test::make_board(std::move(r));
}

// One table lookup of either path: the operand(s) written and the variant
// read (the register offset, or the read port minus the lookup's first port).
enum class lookup { sine, reciprocal, inverse_sqrt, arctangent };

struct lookup_case {
    const char* name;
    lookup kind;
    std::array<uint32_t, 4> operands;  // sine, reciprocal, inverse_sqrt: [0] only
    uint32_t variant;
    uint32_t expected;
};

inline void PrintTo(const lookup_case& c, std::ostream* os) { *os << c.name; }

// A command word of op `op`.
constexpr uint32_t command(uint32_t op) { return op << gxu_op_shift; }

// Runs one board operation on the given input words and returns what it
// pushed (the output FIFO is emptied first).
inline std::vector<uint32_t> run_op(corvin& b, void (corvin::*op)(), std::vector<uint32_t> input)
{
    b.gxu_input.words.assign(input.begin(), input.end());
    b.gxu_output.words.clear();
    (b.*op)();
    return {b.gxu_output.words.begin(), b.gxu_output.words.end()};
}

inline std::vector<uint32_t> floats(std::initializer_list<float> values)
{
    std::vector<uint32_t> out;
    for (float v : values)
        out.push_back(bits(v));
    return out;
}

// The test's game replacement: the dispatcher state and the five ops of
// the op table that a game carries out. The range test and the random
// values push markers; the count and the skip behave as a game's do.
struct replacement {
    explicit replacement(corvin& b) : board(&b) {}
    corvin* board;
    uint32_t skipped = 0;
    uint32_t to_skip = 0;
    uint32_t count = 0;
    std::vector<uint32_t> bounds;
    int range_tests = 0;

    void range_test()
    {
        for (int i = 0; i < 3; ++i)
            board->gxu_pop_u32();
        ++range_tests;
        board->gxu_push_u32(0x57);
    }
    void store_count()
    {
        for (int i = 0; i < 3; ++i)
            board->gxu_pop_u32();
        count = board->gxu_pop_u32();
    }
    void skip_words()
    {
        board->gxu_pop_u32();
        skipped = 0;
        to_skip = count;
    }
    void random_values() { board->gxu_push_u32(0x64); }
    void set_bounds()
    {
        bounds.clear();
        for (int i = 0; i < 7; ++i)
            bounds.push_back(board->gxu_pop_u32());
    }
    void reset() { skipped = to_skip = count = 0; }
};

inline constexpr gxu_op_table<replacement> op_table = gxu_make_op_table<replacement>(
    {&replacement::range_test, &replacement::store_count, &replacement::skip_words, &replacement::random_values,
     &replacement::set_bounds});

// A high-level board whose input FIFO is dispatched by a test replacement.
struct dispatched_board {
    std::shared_ptr<replacement> game;
    std::unique_ptr<corvin> board;

    dispatched_board()
    {
        board_test::next_gxu_hle = [this](corvin& b) {
            game = std::make_shared<replacement>(b);
            std::shared_ptr<replacement> g = game;
            return game::gxu_hle_hooks{[g, &b] { gxu_dispatch(b, *g, op_table); }, [g] { g->reset(); }};
        };
        board = board_test::make_board(board_test::game_hooks);
        board_test::next_gxu_hle = nullptr;
    }
};

}  // namespace gxu_test
