// Stage skies: the analysis of an art's map, the game's strip tables,
// recognition by column votes and by tracking, and the recolouring of a
// host picture for the game's palette.

#include "../../video/compose_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using compose_test::compose_board;

class stage_skies : public ::testing::Test {
protected:
    row_pool pool{3};
};

constexpr uint32_t sky_page = 2;

// A two-row map whose row 1 holds the given word per column.
std::vector<uint16_t> map_of(const std::function<uint16_t(int)>& column_word)
{
    std::vector<uint16_t> map(512, 0);
    for (int c = 0; c < 256; ++c)
        map[std::size_t(256 + c)] = column_word(c);
    return map;
}

bool add_art(compose_board& b, const std::string& name, std::vector<uint16_t> map)
{
    return b->add_sky_art(name, std::move(map), 2, 0, {}, std::vector<uint32_t>(64 * 16, 0x00112233), 64, 16);
}

// The screen: page column j, row 1, shows `word(j)`; the layer's tag at row
// 192 of the left edge reads the sky page at horizontal position `scroll`.
void show(compose_board& b, int scroll, const std::function<uint16_t(int)>& word)
{
    for (int j = 0; j < 64; ++j)
        b->tiles.tile_ram[sky_page * 4096 + 64 + std::size_t(j)] = word(j);
    const int width = 496 + 2 * b->side_columns;
    b->layer4_ids.assign(std::size_t(width) * 384, 0xFFFFFFFF);
    b->layer4_ids[std::size_t(192) * std::size_t(width) + std::size_t(b->side_columns)] =
        sky_page << 18 | uint32_t(scroll);
}

TEST_F(stage_skies, analysis_finds_the_period_and_the_unique_columns)
{
    struct analysis_case {
        const char* name;
        std::function<uint16_t(int)> word;
        int period;
        std::size_t unique;
    };
    const analysis_case cases[] = {
        {"all_distinct", [](int c) { return uint16_t(c + 1); }, 256, 256},
        {"repeats_every_32", [](int c) { return uint16_t(c % 32 + 1); }, 32, 32},
        {"pairs_but_two", [](int c) { return uint16_t(c >= 254 ? 1000 + c : c / 2 + 1); }, 256, 2},
        {"identical_columns", [](int) { return uint16_t(7); }, 8, 0},
    };
    for (const analysis_case& c : cases) {
        SCOPED_TRACE(c.name);
        corvin::sky_art art;
        art.rows = 2;
        art.map = map_of(c.word);
        corvin::analyse_sky_art(art);
        EXPECT_EQ(art.period, c.period);
        EXPECT_EQ(art.unique_columns.size(), c.unique);
    }
    compose_board b(pool);
    EXPECT_FALSE(add_art(b, "flat", map_of([](int) { return uint16_t(7); }))) << "no unique column";
    EXPECT_TRUE(add_art(b, "sky", map_of([](int c) { return uint16_t(c + 1); })));
    EXPECT_FALSE(add_art(b, "sky", map_of([](int c) { return uint16_t(c + 1); }))) << "name taken";
    EXPECT_FALSE(b->add_sky_art("short", std::vector<uint16_t>(256), 2, 0, {}, {1, 2}, 1, 2)) << "map too short";
}

TEST_F(stage_skies, game_backdrops_are_read_from_strip_tables)
{
    compose_board b(pool);
    std::vector<uint8_t>& image = b->roms.maincpu;
    auto put32 = [&image](uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[a + uint32_t(i)] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&image](uint32_t a, uint32_t v) {
        image[a] = uint8_t(v);
        image[a + 1] = uint8_t(v >> 8);
    };
    // Table at 0x1000: strip 2 has 50 rows (48 count), stride 32; the
    // other strips point at a record of 0 rows.
    constexpr uint32_t table = 0x1000, empty_strip = 0x2000, tall_strip = 0x3000, empty_table = 0x6000;
    for (int s = 0; s < 8; ++s) {
        put32(table + 8 + 4 * uint32_t(s), s == 2 ? tall_strip : empty_strip);
        put32(empty_table + 8 + 4 * uint32_t(s), empty_strip);
    }
    put32(empty_strip + 4, 0);
    put32(tall_strip + 4, 50);
    put32(tall_strip + 8, 32);
    for (uint32_t r = 0; r < 50; ++r)
        for (uint32_t c = 0; c < 32; ++c)
            put16(tall_strip + 12 + 2 * (32 * r + c), r * 100 + c + 1);
    b.video.sky_backdrops = {{"empty", empty_table, 0}, {"tall", table, 0}};
    EXPECT_EQ(b->sky_art_names(), (std::vector<std::string>{"empty", "tall"}));
    b->load_sky_arts();
    ASSERT_EQ(b->sky_arts.size(), 1u) << "an entry of empty strips adds no art";
    const corvin::sky_art& art = b->sky_arts[0];
    EXPECT_EQ(art.name, "tall");
    EXPECT_EQ(art.rows, 48);
    EXPECT_EQ(art.map[std::size_t(47 * 256 + 64 + 5)], 4706u);
    EXPECT_EQ(art.map[std::size_t(47 * 256 + 96)], 0u) << "strip 3 is empty";
    EXPECT_TRUE(art.game_backdrop && art.from_tiles);
}

TEST_F(stage_skies, column_votes_pick_an_art_and_its_position)
{
    auto distinct = [](int c) { return uint16_t(c + 1); };
    struct vote_case {
        const char* name;
        int scroll;
        std::function<uint16_t(int)> screen;  // page column j
        int arts;                             // copies of the same art
        bool picked;
        int position;
    };
    const vote_case cases[] = {
        {"aligned", 0, [](int j) { return uint16_t(j + 10 + 1); }, 1, true, 80},
        {"scrolled", 5, [](int j) { return uint16_t(j + 10 + 1); }, 1, true, 85},
        {"single_vote_picks_nothing", 0, [](int j) { return uint16_t(j == 3 ? 14 : 0); }, 1, false, 0},
        {"two_votes_pick", 0, [](int j) { return uint16_t(j == 3 || j == 9 ? j + 11 : 0); }, 1, true, 80},
        {"tie_between_arts_goes_to_the_first", 0, [](int j) { return uint16_t(j + 11); }, 2, true, 80},
    };
    for (const vote_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.video.sky_art_tag = sky_page;
        for (int i = 0; i < c.arts; ++i)
            ASSERT_TRUE(add_art(b, "art" + std::to_string(i), map_of(distinct)));
        b->sync_redraw = true;  // a picture must be complete at once
        show(b, c.scroll, c.screen);
        b->pick_sky_art();
        EXPECT_EQ(b->sky_picked != nullptr, c.picked);
        if (c.picked) {
            EXPECT_EQ(b->sky_picked, &b->sky_arts[0]);
            EXPECT_EQ(b->sky_position, c.position);
        }
    }
}

TEST_F(stage_skies, tracking_follows_the_scroll_across_its_wrap)
{
    // Only columns 254 and 255 are unique; the rest come in pairs.
    auto word = [](int c) { return uint16_t(c >= 254 ? 1000 + c : c / 2 + 1); };
    compose_board b(pool);
    b.video.sky_art_tag = sky_page;
    ASSERT_TRUE(add_art(b, "sky", map_of(word)));
    b->sync_redraw = true;
    // Scroll 510: page column j sits at x = 8j - 510 (mod 512); show art
    // column 250 + j there, so the votes of 254 and 255 place the picture.
    auto screen_at = [&](int scroll, int first_art_column) {
        show(b, scroll, [&](int j) { return word((first_art_column + j) & 255); });
    };
    screen_at(510, 250);
    b->pick_sky_art();
    ASSERT_NE(b->sky_picked, nullptr);
    // Page column 4 (x = 34) shows art column 254: 8 x 254 - 34.
    EXPECT_EQ(b->sky_position, 1998);
    // Scroll 2: four pixels on. The unique columns are hidden behind
    // others, so there are no votes; the other 59 columns still match,
    // and the tracked art moves by +4, not back by 508.
    show(b, 2, [&](int j) { return j == 4 || j == 5 ? word(0) : word((250 + j) & 255); });
    b->pick_sky_art();
    EXPECT_EQ(b->sky_position, 2002);
    EXPECT_EQ(b->sky_picked, &b->sky_arts[0]);
    EXPECT_EQ(b->sky_last_scroll, 2);
    // A screen that does not match drops the tracked art.
    show(b, 3, [](int) { return uint16_t(9999); });
    b->pick_sky_art();
    EXPECT_EQ(b->sky_picked, nullptr);
    EXPECT_EQ(b->sky_tracked, nullptr);
    // A frame whose left edge is not the sky page changes nothing.
    show(b, 3, [](int) { return uint16_t(0); });
    b->layer4_ids[std::size_t(192) * 496] = 1u << 18;
    b->sky_position = 77;
    b->pick_sky_art();
    EXPECT_EQ(b->sky_position, 77);
}

TEST_F(stage_skies, a_host_picture_is_recoloured_by_the_fitted_transform)
{
    compose_board b(pool);
    // Banks 0-3 as painted, and as the game now shows them: each channel
    // scaled by 0.8 and lifted by 20.
    std::mt19937 rng(11);
    std::vector<uint32_t> reference(16 * 4);
    for (uint32_t& c : reference)
        c = rng() & 0xFFFFFF;
    constexpr uint32_t banks = 4;
    auto transform = [](uint32_t c) {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= uint32_t(std::lround(0.8 * double((c >> shift) & 0xFF) + 20.0)) << shift;
        return out;
    };
    for (uint32_t i = 0; i < 16 * banks; ++i)
        b->palette_rgb[i] = transform(reference[i]);
    std::vector<uint32_t> picture(16 * 8);
    for (uint32_t& p : picture)
        p = rng() & 0xFFFFFF;
    // Map words of banks 0 to 3 ((word >> 7) & 0xFF); the reference palette
    // starts with bank 0.
    std::vector<uint16_t> map(512, 0);
    for (int c = 0; c < 256; ++c) {
        map[std::size_t(c)] = 3 << 7;
        map[std::size_t(256 + c)] = uint16_t(c + 1);
    }
    std::vector<uint32_t> original = picture;
    ASSERT_TRUE(b->add_sky_art("painted", std::move(map), 2, 0, std::move(reference), std::move(picture), 16, 8));
    corvin::sky_art& art = b->sky_arts.back();
    for (int check = 1; check < 6; ++check)
        ASSERT_FALSE(b->refresh_sky_art(art)) << "check " << check << ": the palette must hold still";
    ASSERT_TRUE(b->refresh_sky_art(art));
    for (std::size_t i = 0; i < original.size(); ++i) {
        const uint32_t want = transform(original[i]);
        for (int shift = 0; shift <= 16; shift += 8)
            ASSERT_NEAR(int((art.picture[i] >> shift) & 0xFF), int((want >> shift) & 0xFF), 2) << "pixel " << i;
    }
    // The palette as painted gives the picture back as supplied.
    for (uint32_t i = 0; i < 16 * banks; ++i)
        b->palette_rgb[i] = art.reference_palette[i];
    for (int check = 0; check < 6; ++check)
        b->refresh_sky_art(art);
    EXPECT_EQ(art.picture, original);
}

}  // namespace
