// The fighter dump: one JSON line per part of player 1's fighter in the
// chosen frame, read back with the JSON library.

#include "bk_board.h"
#include "game/brawlka/video/fighter_dump.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace game::bk;
using nlohmann::json;

constexpr uint32_t record = 0xFD1000;
constexpr uint32_t torso_part = 0x2D0000, head_part = 0x2D0010;
constexpr uint32_t head_table = 0xFD2000;
constexpr uint32_t torso_word = 0x1000, head_word = 0x2000;

void put_u32(corvin& board, uint32_t address, uint32_t v)
{
    bk_test::put_rom(board, address, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

struct dump_scene {
    bk_test::bk_board b = bk_test::make_bk_board();
    corvin& board = *b.board;
    fighter_dump dump;

    dump_scene()
    {
        dump.out = std::tmpfile();
        dump.owns_out = true;
        dump.frame = 120;
        board.frame_count = 120;
        bk_test::poke(board, 0x4006B0, record, 4);
        put_u32(board, record + 18, torso_part);
        put_u32(board, torso_part + 8, torso_word | 0x800000);
        put_u32(board, record + 114, head_table);
        put_u32(board, head_table + 64, head_part);
        put_u32(board, head_part + 8, head_word);
        put_u32(board, head_table + 68, 0);
        board.view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, -2, 10};
        // Torso in the polygon RAM: header, a quad sharing the header's
        // edge, a triangle sharing the quad's far edge, the end record.
        uint32_t* w = board.polygon_ram.data() + torso_word;
        const float header[6] = {0, 0, 0, 1, 0, 0};
        for (int i = 0; i < 6; ++i)
            w[i] = std::bit_cast<uint32_t>(header[i]);
        put_record(w + 6, 0x1000 | (2u << 8) | 1, {0, 1, 0}, {1, 1, 0});
        put_record(w + 16, (3u << 8) | 2, {0, 2, 0}, {9, 9, 9});
        // Texture word 0x40001 (one step past the object's) names colour 5.
        board.texture_ram[1] = 5;
        board.palette_ram[0x1005] = 0x1234;
    }
    static void put_record(uint32_t* r, uint32_t flags, std::array<float, 3> a, std::array<float, 3> b)
    {
        r[0] = flags;
        for (int i = 0; i < 3; ++i) {
            r[4 + i] = std::bit_cast<uint32_t>(a[std::size_t(i)]);
            r[7 + i] = std::bit_cast<uint32_t>(b[std::size_t(i)]);
        }
    }
    std::vector<json> lines()
    {
        std::fflush(dump.out);
        std::rewind(dump.out);
        std::vector<json> out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, dump.out))
            out.push_back(json::parse(buffer));
        return out;
    }
};

TEST(bk_fighter_dump, request_text)
{
    const dump_request a = parse_dump_request("120:/tmp/dump.jsonl");
    EXPECT_EQ(a.frame, 120u);
    EXPECT_EQ(a.path, "/tmp/dump.jsonl");
    const dump_request b = parse_dump_request("75x");
    EXPECT_EQ(b.frame, 75u);
    EXPECT_EQ(b.path, std::nullopt);
}

TEST(bk_fighter_dump, a_part_line_read_back)
{
    dump_scene d;
    dump_fighter(d.dump, d.board, 0x40000, torso_word | 0x800000, 0);
    const std::vector<json> lines = d.lines();
    ASSERT_EQ(lines.size(), 1u);
    const json& l = lines[0];
    EXPECT_EQ(l["rec"], "fd1000");
    EXPECT_EQ(l["tag"], "18");
    EXPECT_EQ(l["poly"], 0x800000u + torso_word);
    ASSERT_EQ(l["m"].size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(l["m"][i].get<float>(), d.board.view.matrix[i]) << i;
    // Header points 0, 1; the quad's 2, 3; the triangle's first point twice.
    const std::vector<std::array<float, 3>> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {0, 2, 0}};
    ASSERT_EQ(l["p"].size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(l["p"][i].get<std::vector<float>>(), std::vector<float>(points[i].begin(), points[i].end())) << i;
    // Edge link 2 joins the header's edge; link 3 keeps the first corner
    // and takes the new pair's second point.
    ASSERT_EQ(l["q"].size(), 2u);
    EXPECT_EQ(l["q"][0].get<std::vector<int>>(), (std::vector<int>{1, 0, 2, 3, 0x1234}));
    EXPECT_EQ(l["q"][1].get<std::vector<int>>(), (std::vector<int>{3, 2, 4, 5, 0x1234}));
}

TEST(bk_fighter_dump, each_part_once_and_only_in_its_frame)
{
    dump_scene d;
    d.board.frame_count = 119;
    dump_fighter(d.dump, d.board, 0x40000, torso_word | 0x800000, 0);
    EXPECT_TRUE(d.dump.dumped.empty());
    d.board.frame_count = 120;
    dump_fighter(d.dump, d.board, 0x40000, torso_word | 0x800000, 0);
    dump_fighter(d.dump, d.board, 0x40000, torso_word | 0x800000, 0);
    // A head part from the head table, in the polygon ROM (no points there).
    dump_fighter(d.dump, d.board, 0x40000, head_word, 0);
    // Not a part of the fighter: nothing, and not remembered.
    dump_fighter(d.dump, d.board, 0x40000, 0x3000, 0);
    const std::vector<json> lines = d.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["tag"], "h0");
    EXPECT_EQ(lines[1]["poly"], head_word);
    EXPECT_EQ(d.dump.dumped.count(0x3000), 0u);
}

TEST(bk_fighter_dump, texture_outside_the_table_has_no_colour)
{
    dump_scene d;
    dump_fighter(d.dump, d.board, 0x3FFFF, torso_word | 0x800000, 0);
    const std::vector<json> lines = d.lines();
    ASSERT_EQ(lines.size(), 1u);
    // 0x3FFFF + 1 is the first texture word: colour entry 0x1000 | 0.
    EXPECT_EQ(lines[0]["q"][0][4], d.board.palette_ram[0x1000]);
    dump_scene e;
    dump_fighter(e.dump, e.board, 0xFFFFF, torso_word | 0x800000, 0);
    EXPECT_EQ(e.lines()[0]["q"][0][4], 0x7FFF);
}

}  // namespace
