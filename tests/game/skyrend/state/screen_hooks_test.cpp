// The title screen's layers drawn across widened pictures, and the layer
// cache's reuse rule.

#include "game/skyrend/state/screen_hooks.h"
#include "sky_board.h"

#include <gtest/gtest.h>

namespace {

using namespace sky_test;

TEST(skyrend_screen, layer_reuse_redraws_layers_4_and_5)
{
    const struct {
        int layer;
        bool flag;
        int rule;
    } cases[] = {{4, true, 0}, {4, false, 0}, {5, true, 0}, {2, true, 1}, {2, false, 0}, {0, true, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(game::skyrend::layer_reuse_rule(c.layer, c.flag), c.rule) << c.layer << c.flag;
}

struct title_screen : ::testing::Test {
    std::unique_ptr<corvin> board = make_board();
    std::vector<uint16_t>& tiles() { return board->tiles.tile_ram; }

    void SetUp() override
    {
        for (uint32_t row = 0; row < 48; ++row)
            for (uint32_t col = 0; col < 64; ++col)
                tiles()[0x2000 + row * 64 + col] = uint16_t(0x1C80 + (col % 16) * 16 + row % 16);
        tiles()[0x5002] = 0;
        tiles()[0x5006] = 0;
    }
    bool spans(int layer) { return board->gameplay.layer_spans_wide(layer); }
};

TEST_F(title_screen, repeated_pattern_spans_layers_4_and_5_only)
{
    EXPECT_TRUE(spans(4));
    EXPECT_TRUE(spans(5));
    for (int layer : {0, 1, 2, 3, 6, 7})
        EXPECT_FALSE(spans(layer)) << layer;
}

TEST_F(title_screen, any_break_in_the_pattern_keeps_the_layers_narrow)
{
    const struct {
        uint32_t word;
        uint16_t value;
    } breaks[] = {
        {0x2000 + 47 * 64 + 63, 0x1C81},  // the last row's last word differs from its pattern
        {0x2000 + 16, 0x1C81},            // the first row's second repeat
        {0x5002, 1},                      // scrolled
        {0x5006, 0x8000},
        {0x2000, 0x1C81},                      // the first word is not the first title tile
    };
    for (const auto& b : breaks) {
        const uint16_t kept = tiles()[b.word];
        tiles()[b.word] = b.value;
        EXPECT_FALSE(spans(4)) << std::hex << b.word;
        tiles()[b.word] = kept;
    }
    // A repeated pattern with a tile outside the title's range.
    for (uint32_t k = 0; k < 4; ++k)
        tiles()[0x2000 + 64 + 5 + 16 * k] = 0x1DC2;
    EXPECT_FALSE(spans(5));
    EXPECT_TRUE(spans(4) == spans(5));
}

}  // namespace
