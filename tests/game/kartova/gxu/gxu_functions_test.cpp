// Kartova's geometry-processor functions through a board's high-level FIFOs,
// with the data words laid out by the test, and the op table that puts them
// beside the board's own operations.

#include "game/kartova/gxu/gxu_functions.h"

#include "board_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace kv = game::kv;

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// The data words: a table header at word 100 naming cell lists at word 200
// and polygon records at word 300.
constexpr uint32_t base = 100, lists = 200, polygons = 300;

// A board with 1000 zeroed data words and the function state that works on it. The state holds a
// plain pointer to the board, so the board is declared first and is destroyed last. The
// constructor writes the two header words that lead from the table base to the cell lists (base +
// 16) and the polygon records (base + 32).
struct gxu_fixture {
    std::unique_ptr<corvin> board = board_test::make_board();
    kv::gxu_hle_state s;

    gxu_fixture()
    {
        s.board = board.get();
        board->gxu_collision_data.assign(1000, 0);
        data(base + 16) = lists;
        data(base + 32) = polygons;
        s.table_base = base;
    }
    // The index is not checked here, so a test has to keep its own writes below word 1000; numbers
    // past the data are for the functions under test to handle.
    uint32_t& data(uint32_t i) { return board->gxu_collision_data[i]; }
    void in(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            board->gxu_input.words.push_back(w);
    }
    std::vector<uint32_t> out()
    {
        std::vector<uint32_t> w(board->gxu_output.words.begin(), board->gxu_output.words.end());
        board->gxu_output.words.clear();
        return w;
    }
    // The input FIFO has to be empty afterwards, so a function that pops fewer words than the test
    // passes fails here, with its number in hex. Answers stay in the output FIFO until out() takes
    // them, which lets one test gather several.
    int call(uint32_t function, std::initializer_list<uint32_t> words)
    {
        in(words);
        const int r = kv::gxu_call(s, function);
        EXPECT_TRUE(board->gxu_input.words.empty()) << std::hex << function;
        return r;
    }
    // Polygon t: corners {x, y, z} and centre, attribute word.
    void polygon(uint32_t t, const std::array<std::array<float, 3>, 5>& corners_and_centre, uint32_t attribute = 0)
    {
        // Corner k puts its x, y and z at words 3k to 3k + 2 of a 16-word record: the corners fill
        // words 0-11, the centre words 12-14 and the attribute word 15. Polygon 7 begins at word
        // 300 + 112 = 412.
        for (uint32_t k = 0; k < 5; ++k)
            for (uint32_t j = 0; j < 3; ++j)
                data(polygons + 16 * t + 3 * k + j) = bits(corners_and_centre[k][j]);
        data(polygons + 16 * t + 15) = attribute;
    }
    void cell(uint32_t c, std::initializer_list<uint32_t> polygon_numbers)
    {
        // The count sits at lists + c and the polygon numbers follow it, so lists of neighbouring
        // cells overlap: a polygon in cell 3 is stored at word 204, which is also the count of
        // cell 4. Fill cells in an order that allows for this.
        data(lists + c) = uint32_t(polygon_numbers.size());
        uint32_t i = lists + c + 1;
        for (uint32_t t : polygon_numbers)
            data(i++) = t;
    }
    // The ground-height answer in the shared RAM: 0, height, polygon found.
    std::array<uint32_t, 3> ground(float y, uint32_t c, float x, float z)
    {
        // The filler shows that the function writes all three words itself, including the zeros it
        // gives when it finds no ground.
        board->gxu_ram[0] = board->gxu_ram[1] = board->gxu_ram[2] = 0xDEAD;
        call(0x36, {bits(y), c, bits(x), bits(z)});
        return {board->gxu_ram[0], board->gxu_ram[1], board->gxu_ram[2]};
    }
};

TEST(kartova_gxu_functions, the_table_by_function_number)
{
    const std::pair<uint32_t, uint32_t> arguments[] = {
        {0x0D, 1}, {0x0E, 4}, {0x18, 1}, {0x2C, 1}, {0x2E, 3}, {0x30, 1},
        {0x31, 12}, {0x32, 3}, {0x36, 4}, {0x40, 3}, {0x41, 2}, {0x47, 4},
    };
    for (const auto& [function, count] : arguments) {
        EXPECT_EQ(kv::gxu_argument_count(function), count) << std::hex << function;
        ASSERT_TRUE(kv::gxu_function(function));
        EXPECT_EQ(kv::gxu_function(function)->number, function);
    }
    // A number without a function gives all ones as its count, which cannot be mistaken for a real
    // count, and a null entry from the lookup.
    EXPECT_EQ(kv::gxu_argument_count(0x33), 0xFFFFFFFFu);
    EXPECT_EQ(kv::gxu_function(0x00), nullptr);

    gxu_fixture f;
    // These words go in without call(), since call() expects an empty FIFO. The unknown function
    // leaves both, so function 0x0D then takes the 7 as its table base and the 8 remains.
    f.in({7, 8});
    EXPECT_EQ(kv::gxu_call(f.s, 0x33), 0);
    EXPECT_EQ(f.board->gxu_input.words.size(), 2u);  // nothing popped
    EXPECT_EQ(kv::gxu_call(f.s, 0x0D), 1);
    EXPECT_EQ(f.s.table_base, 7u);
}

TEST(kartova_gxu_functions, polygon_words)
{
    gxu_fixture f;
    // Each word of the record has its own value, so a wrong offset or order shows in the answers.
    for (uint32_t i = 0; i < 16; ++i)
        f.data(polygons + 16 * 5 + i) = 0x5000 + i;
    f.call(0x18, {5});
    std::vector<uint32_t> corners;
    for (uint32_t i = 0; i < 12; ++i)
        corners.push_back(0x5000 + i);
    EXPECT_EQ(f.out(), corners);
    f.call(0x2C, {5});
    EXPECT_EQ(f.out(), (std::vector<uint32_t>{0x500C, 0x500D, 0x500E}));
    f.call(0x30, {0x10005});  // only the low 16 bits name the polygon
    EXPECT_EQ(f.out(), std::vector<uint32_t>{0x500F});
    f.call(0x30, {0xFFFF});  // past the data: 0
    EXPECT_EQ(f.out(), std::vector<uint32_t>{0});

    // A new base moves the table.
    f.data(400 + 32) = polygons + 16;
    // The polygon base is now 316, so polygon 4 begins at 316 + 64 = 380, the same word as polygon
    // 5 did from base 300, and the same attribute comes back.
    f.call(0x0D, {400});
    f.call(0x30, {4});
    EXPECT_EQ(f.out(), std::vector<uint32_t>{0x500F});
}

TEST(kartova_gxu_functions, distances_angles_and_settings)
{
    gxu_fixture f;
    // The centre and radius stay in the state for the calls that follow. The answer is the
    // distance less the radius: 5 - 1 = 4 outside, 0.5 - 1 = -0.5 inside.
    f.call(0x0E, {bits(1), bits(2), bits(3), bits(1)});
    f.call(0x2E, {bits(4), bits(6), bits(3)});  // 5 from the centre
    f.call(0x2E, {bits(1), bits(2), bits(3.5f)});  // inside
    EXPECT_EQ(f.out(), (std::vector<uint32_t>{bits(4.0f), bits(-0.5f)}));

    f.call(0x40, {bits(-1), bits(1), bits(2)});
    // The same rule in two dimensions, with its own stored circle: (2, 5) is 3 and 4 away from
    // (-1, 1), so 5 - 2 = 3.
    f.call(0x41, {bits(2), bits(5)});
    EXPECT_EQ(f.out(), std::vector<uint32_t>{bits(3.0f)});
    EXPECT_EQ(f.s.circle, (std::array<float, 3>{-1, 1, 2}));

    f.call(0x32, {1, 2, 3});
    EXPECT_EQ(f.out(), std::vector<uint32_t>{bits(-1.0f)});

    // The matrix is kept as raw words. The last one is a NaN pattern if read as a float, so it
    // must pass through as an integer to arrive unchanged.
    f.call(0x31, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFFFFFF});
    EXPECT_EQ(f.s.matrix[11], 0xFFFFFFFFu);
    EXPECT_EQ(f.s.matrix[0], 1u);
    EXPECT_TRUE(f.out().empty());

    // A full turn is 0x10000, so 0x4000 is a quarter: 2 sin = 2 and 2 cos = 0, then the same two
    // added to 10 and 20. The comparison is by bits, so the cosine has to be exactly zero; the
    // tiny remainder that std::cos gives for a rounded quarter turn would fail.
    f.call(0x47, {0x4000, bits(2), bits(10), bits(20)});
    EXPECT_EQ(f.out(), (std::vector<uint32_t>{bits(2.0f), bits(0.0f), bits(12.0f), bits(20.0f)}));
    f.call(0x47, {0x1234C000, bits(2), bits(10), bits(20)});  // the low 16 bits: three quarters
    EXPECT_EQ(f.out(), (std::vector<uint32_t>{bits(-2.0f), bits(0.0f), bits(8.0f), bits(20.0f)}));
    f.call(0x47, {0x2000, bits(4), bits(0), bits(0)});
    const float eighth = 4 * float(std::sin(0.25 * 3.141592653589793));
    const std::vector<uint32_t> o = f.out();
    EXPECT_FLOAT_EQ(std::bit_cast<float>(o[0]), eighth);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(o[1]), eighth);
}

// A square of side 2 around (0, 0) on the plane y = 2 + 0.5 x + 0.25 z.
constexpr std::array<std::array<float, 3>, 5> sloped{{
    {-1, 2 - 0.5f - 0.25f, -1}, {1, 2 + 0.5f - 0.25f, -1}, {1, 2 + 0.5f + 0.25f, 1}, {-1, 2 - 0.5f + 0.25f, 1}, {0, 2, 0},
}};
std::array<std::array<float, 3>, 5> flat(float y)
{
    return {{{-1, y, -1}, {1, y, -1}, {1, y, 1}, {-1, y, 1}, {0, y, 0}}};
}

TEST(kartova_gxu_functions, ground_height_on_a_sloped_polygon)
{
    gxu_fixture f;
    f.polygon(7, sloped);
    f.cell(3, {7});
    // At (0.4, 0.2) the plane gives 2 + 0.2 + 0.05 = 2.25. The last point is the polygon's centre
    // itself.
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{{0.4f, 0.2f}, {-0.9f, 0.5f}, {0.25f, -0.75f}, {0, 0}}) {
        const std::array<uint32_t, 3> r = f.ground(0.0f, 3, x, z);
        EXPECT_EQ(r[0], 0u);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(r[1]), 2 + 0.5f * x + 0.25f * z) << x << " " << z;
        EXPECT_EQ(r[2], 0u + 7u);  // entry 0 + polygon 7
    }
    // Outside the polygon, in an empty cell, or in a cell past the data: nothing.
    EXPECT_EQ(f.ground(0.0f, 3, 1.5f, 0.0f), (std::array<uint32_t, 3>{0, 0, 0}));
    // This zero count overwrites word 204, which held cell 3's polygon number, so cell 3 can't be
    // asked again after it.
    f.cell(4, {});
    EXPECT_EQ(f.ground(0.0f, 4, 0.0f, 0.0f), (std::array<uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(f.ground(0.0f, 5000, 0.0f, 0.0f), (std::array<uint32_t, 3>{0, 0, 0}));
    EXPECT_TRUE(f.out().empty());  // the answer goes to the shared RAM only
}

TEST(kartova_gxu_functions, ground_height_nearest_the_current_height)
{
    gxu_fixture f;
    f.polygon(2, flat(2.0f));
    f.polygon(9, flat(10.0f));
    f.polygon(4, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});  // degenerate: never hit
    // The third answer is the entry's place in this list plus the polygon number: polygon 9 is
    // entry 2 and gives 11, polygon 2 is entry 1 and gives 3. The degenerate polygon still takes
    // up entry 0.
    f.cell(6, {4, 2, 9});
    EXPECT_EQ(f.ground(9.0f, 6, 0.5f, 0.5f), (std::array<uint32_t, 3>{0, bits(10.0f), 2 + 9}));
    EXPECT_EQ(f.ground(3.0f, 6, 0.5f, 0.5f), (std::array<uint32_t, 3>{0, bits(2.0f), 1 + 2}));
    EXPECT_EQ(f.ground(6.0f, 6, 0.5f, 0.5f), (std::array<uint32_t, 3>{0, bits(2.0f), 1 + 2}));  // a tie keeps the first
}

TEST(kartova_gxu_functions, a_cell_list_that_runs_past_the_data_ends)
{
    gxu_fixture f;
    f.polygon(0, flat(4.0f));
    // The count itself is the last word, so a search that trusted it would walk four billion
    // entries. The third answer is 0 + 0 here, the same as for no ground; the height 4 tells the
    // two apart.
    f.data(base + 16) = 999;  // the cell lists begin at the last word
    f.data(999) = 0xFFFFFFFF;  // entries past the end all read polygon 0
    EXPECT_EQ(f.ground(0.0f, 0, 0.5f, 0.5f), (std::array<uint32_t, 3>{0, bits(4.0f), 0}));
}

TEST(kartova_gxu_functions, commands_through_the_op_table)
{
    const gxu_op_table<kv::gxu_function_dispatch>& t = kv::gxu_function_op_table();
    EXPECT_EQ(t[0x36].arguments, 4u);
    // Kartova's own functions stand in the table as replacements and the board's operations as
    // member functions, so an entry with neither is an operation this game lacks.
    EXPECT_TRUE(t[0x36].replacement && !t[0x36].function);
    EXPECT_EQ(t[0x00].function, &corvin::gxu_add);
    EXPECT_FALSE(t[0x57].function || t[0x57].replacement);  // another game's operation

    gxu_fixture f;
    kv::gxu_function_dispatch d;
    d.board = f.board.get();
    // The dispatcher runs after each pushed word, so it also sees commands whose arguments have
    // not all arrived and has to wait for the rest. It keeps its own function state, which is why
    // the circle is read from d below and not from f.s.
    f.board->gxu_input.on_push = [&d] { kv::run_gxu_functions(d); };
    const auto command = [](uint32_t op) { return op << 23; };
    // The operation number sits from bit 23 up. The circle of radius 2 around the origin is 5 - 2
    // = 3 away from (3, 4), and the board's add then gives 2 + 3 = 5, in the same output FIFO.
    for (uint32_t w : {command(0x40), bits(0), bits(0), bits(2), command(0x41), bits(3), bits(4), command(0x00),
                       bits(2), bits(3), command(0x57)})
        f.board->gxu_push_input(w);
    EXPECT_EQ(f.out(), (std::vector<uint32_t>{bits(3.0f), bits(5.0f)}));
    EXPECT_EQ(d.circle[2], 2.0f);
    EXPECT_EQ(f.board->gxu_op_counts[0x41], 1u);
    EXPECT_EQ(f.board->gxu_unhandled_ops[0x57], 1u);
}

}  // namespace
