/*
 * Runs the game's geometry commands by passing the board and this object to the shared dispatcher
 * with a table holding five extra operations. Those operations share state: the box is set before
 * points are tested against it, and one count serves both the skip and the random numbers.
 */
#include "game/brawlka/gxu/bk_gxu_hle.h"

#include "core/board/corvin.h"

#include <memory>

namespace game::bk {

namespace {

constexpr gxu_op_table<bk_gxu_hle> op_table = gxu_make_op_table<bk_gxu_hle>({
    .range_test = &bk_gxu_hle::test_area,
    .store_count = &bk_gxu_hle::set_count,
    .skip_words = &bk_gxu_hle::skip_block,
    .random_values = &bk_gxu_hle::push_random,
    .set_bounds = &bk_gxu_hle::set_area,
});

// The DSP program's generator: the C library's classic linear congruence,
// 15 bits taken from the top half.
constexpr uint32_t lcg_multiplier = 1103515245u;
constexpr uint32_t lcg_increment = 12345u;
constexpr uint32_t random_range = 1000;
constexpr double random_scale = 100.0;

}  // namespace

const gxu_op_table<bk_gxu_hle>& bk_gxu_op_table() { return op_table; }

void bk_gxu_hle::run_commands() { gxu_dispatch(board, *this, op_table); }

void bk_gxu_hle::reset()
{
    skipped = 0;
    to_skip = 0;
    count = 0;
}

void bk_gxu_hle::set_area()
{
    for (float& v : area_head)
        v = board.gxu_pop_float();
    // The maximum comes before the minimum on both axes.
    x_max = board.gxu_pop_float();
    x_min = board.gxu_pop_float();
    z_max = board.gxu_pop_float();
    z_min = board.gxu_pop_float();
}

void bk_gxu_hle::test_area()
{
    const float x = board.gxu_pop_float();
    const float y = board.gxu_pop_float();
    const float z = board.gxu_pop_float();
    const corvin::gxu_transform& m = board.gxu_matrix;
    // Single precision, summed in this order, as the DSP does.
    const float tx = ((m[0] * x + m[3] * y) + m[6] * z) + m[9];
    // The transformed y is not worked out, since the box bounds only x and z.
    const float tz = ((m[2] * x + m[5] * y) + m[8] * z) + m[11];
    // A comparison with NaN is false: a NaN coordinate lies inside.
    board.gxu_push_u32(x_min > tx || tx > x_max ? 1 : 0);
    // The reply is three words, x, a constant 1, then z; a 1 for x or z means outside.
    board.gxu_push_u32(1);
    board.gxu_push_u32(z_min > tz || tz > z_max ? 1 : 0);
}

void bk_gxu_hle::set_count()
{
    for (int i = 0; i < 3; ++i)
        board.gxu_pop_u32();
    count = board.gxu_pop_u32();
}

void bk_gxu_hle::skip_block()
{
    board.gxu_pop_u32();
    skipped = 0;
    to_skip = count;
}

void bk_gxu_hle::push_random()
{
    // The count is not used up, so it holds for later commands until set_count or a reset changes
    // it.
    for (uint32_t i = 0; i < count; ++i) {
        random_state = random_state * lcg_multiplier + lcg_increment;
        // From state 1 the next state is 1103527590, whose top half is 16838; modulo 1000 that
        // leaves 838, pushed as 8.38.
        const uint32_t v = ((random_state >> 16) & 0x7FFF) % random_range;
        board.gxu_push_float(float(v / random_scale));
    }
}

}  // namespace game::bk

namespace game {

gxu_hle_hooks create_bk_gxu_hle(corvin& board)
{
    // Both hooks share one object, so a reset clears the same skip and count that the commands
    // use.
    auto replacement = std::make_shared<bk::bk_gxu_hle>(board);
    return {[replacement] { replacement->run_commands(); }, [replacement] { replacement->reset(); }};
}

}  // namespace game
